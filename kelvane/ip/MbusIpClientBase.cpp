// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusIpClientBase.h>

#include <cstring>

#include <kelvane/ip/IpAddressList.h>
#include <kelvane/ip/IpFraming.h>
#include <kelvane/ip/IpSocket.h>

namespace {

// Stale input is read a largest MBAP frame at a time.
constexpr int DiscardChunk = 260;

} // namespace

MbusIpClientBase::MbusIpClientBase()
    : link(std::make_unique<IpSocket>())
    , peerAddresses(std::make_unique<IpAddressList>())
{
}

MbusIpClientBase::~MbusIpClientBase()
{
    // In a destructor the call binds to this class's closeLink anyway; say so.
    MbusIpClientBase::closeLink();
}

bool MbusIpClientBase::isOpen() const
{
    return link->isOpen();
}

void MbusIpClientBase::closeLink()
{
    // Give the peer the chance to see our end of stream and close first.
    link->close(closeTimeoutMs);
}

MbusResult MbusIpClientBase::setIpPort(uint16_t newPort)
{
    if (isOpen())
        return IllegalState;
    port = newPort;
    return Success;
}

MbusResult MbusIpClientBase::setCloseTimeout(int ms)
{
    if (ms < 1 || ms > 100000)
        return IllegalArgument;
    if (isOpen())
        return IllegalState;
    closeTimeoutMs = ms;
    return Success;
}

MbusResult MbusIpClientBase::openHost(const char* host)
{
    if (host == nullptr)
        return IllegalArgument;
    if (isOpen())
        return IllegalState;
    peerIndex = 0;
    if (!peerAddresses->resolve(host, port, linkSocketType()))
        return ConnectError;
    return connectLink();
}

MbusResult MbusIpClientBase::transact(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    if (!isOpen())
        return IllegalState;
    MbusResult result = beforeAttempts();
    if (result != Success)
        return result;
    for (int retriesLeft = retryCount;; --retriesLeft) {
        result = exchangeFrame(slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
        if (!isRetryable(result))
            return result;
        const MbusResult recovered = recoverFrom(result, retriesLeft <= 0);
        if (recovered != Success)
            return recovered;
        if (retriesLeft <= 0)
            return result;
    }
}

MbusResult MbusIpClientBase::beforeAttempts()
{
    return Success;
}

MbusResult MbusIpClientBase::recoverFrom(MbusResult /*result*/, bool /*lastAttempt*/)
{
    return Success;
}

MbusResult MbusIpClientBase::runExchange(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    IpFraming& frames = *framing;
    if (!isValidExchange(requestLen, replyLen))
        return IllegalArgument;
    ++requestCount;
    if (actualLen != nullptr)
        *actualLen = 0;
    const bool discardFirst = frames.discardsBeforeBuild();
    MbusResult result = discardFirst ? dropStaleInput() : Success;
    if (result != Success)
        return result;
    const int requestSize = frames.encodeRequest(slave, functionCode, requestData, requestLen);
    keepRequestGap();
    if (!discardFirst) {
        result = dropStaleInput();
        if (result != Success)
            return result;
    }
    result = sendRequest(frames.frame(), requestSize);
    if (result != Success)
        return result;
    int frameLen = 0;
    result = receiveReply(replyLen, &frameLen);
    if (result == Success)
        result = frames.checkReply(frameLen, slave, functionCode);
    if (result != Success)
        return result;
    return deliver(frames.replyData(), frames.replyDataSize(frameLen, replyLen), replyData, replyLen, actualLen);
}

bool MbusIpClientBase::discardPendingBytes()
{
    uint8_t scratch[DiscardChunk];
    // One non-blocking receive per chunk instead of poll + receive: when nothing
    // is waiting, which is the rule, this costs a single system call.
    for (;;) {
        const IpSocket::Io got = link->receiveNow(scratch, sizeof scratch);
        if (got.status != IpSocket::Done)
            return got.status == IpSocket::TimedOut;
        traceBytes(MbusTraceDiscarded, scratch, got.count);
    }
}

int MbusIpClientBase::sendTraced(const uint8_t* bytes, int count, int timeoutMs, const sockaddr* to, socklen_t toSize)
{
    const IpSocket::Io sent = link->send(bytes, count, timeoutMs, to, toSize);
    if (sent.status == IpSocket::Done)
        traceBytes(MbusTraceSent, bytes, count);
    return IpSocket::byteCount(sent);
}

const sockaddr* MbusIpClientBase::peer() const
{
    return peerAddresses->address(peerIndex);
}

socklen_t MbusIpClientBase::peerSize() const
{
    return peerAddresses->addressSize(peerIndex);
}

void MbusIpClientBase::keepRequestGap()
{
    // Without a gap the deadline would be restarted at "now + 0"; skipping that saves
    // a clock read, and the flag remembers that the deadline has passed already.
    if (requestGapMs <= 0) {
        gapPassed = true;
        return;
    }
    if (!gapPassed)
        gapDeadline.waitUntil();
    gapPassed = false;
    gapDeadline.start(static_cast<uint64_t>(requestGapMs));
}

bool MbusIpClientBase::isValidExchange(int requestLen, int replyLen)
{
    return requestLen >= 0 && requestLen <= PduDataSize && replyLen >= 0 && replyLen <= PduDataSize;
}

MbusResult MbusIpClientBase::deliver(
    const uint8_t* data, int available, uint8_t* replyData, int replyLen, int* actualLen)
{
    const int n = available < replyLen ? available : replyLen;
    if (n > 0)
        std::memmove(replyData, data, static_cast<size_t>(n));
    if (actualLen != nullptr)
        *actualLen = n;
    ++successCount;
    return Success;
}
