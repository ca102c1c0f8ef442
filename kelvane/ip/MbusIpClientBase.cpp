// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusIpClientBase.h>

#include <cstring>

#include <kelvane/framing/Framing.h>
#include <kelvane/ip/IpAddressList.h>
#include <kelvane/ip/IpLink.h>
#include <kelvane/ip/TcpLink.h>

namespace {

// Stale input is read a largest MBAP frame at a time.
constexpr int DiscardChunk = 260;

// Failures after which the rest of a reply, or a late one, may still come.
bool leavesInputUnsettled(MbusResult result)
{
    return result != IllegalArgument && result < ExceptionResponse;
}

// Failures that show bytes of the reply arrived.
bool sawReplyBytes(MbusResult result)
{
    return result == ChecksumError || result == InvalidFrame || result == InvalidReply || result == InvalidMbapId;
}

} // namespace

MbusIpClientBase::MbusIpClientBase()
    : MbusIpClientBase(std::make_unique<TcpLink>())
{
}

MbusIpClientBase::MbusIpClientBase(std::unique_ptr<IpLink> ownLink)
    : link(std::move(ownLink))
    , peerAddresses(std::make_unique<IpAddressList>())
{
    link->setDiscardSink(traceDiscarded, this);
}

MbusIpClientBase::~MbusIpClientBase()
{
    // In a destructor the call binds to this class's closeLink anyway; say so.
    MbusIpClientBase::closeLink();
}

void MbusIpClientBase::traceDiscarded(void* context, const uint8_t* bytes, int count)
{
    static_cast<MbusIpClientBase*>(context)->traceBytes(MbusTraceDiscarded, bytes, count);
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
    if (!peerAddresses->resolve(host, port, linkSocketType()))
        return ConnectError;
    return connectLink();
}

MbusResult MbusIpClientBase::connectLink()
{
    if (isOpen())
        closeLink();
    surplusCount = 0;
    drainPending = false;
    resyncWait = false;
    link->setTimeout(replyTimeoutMs);
    linkTimeoutMs = replyTimeoutMs;
    return link->connect(*peerAddresses, replyTimeoutMs);
}

MbusResult MbusIpClientBase::exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    return runExchange(slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
}

MbusResult MbusIpClientBase::runExchange(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    Framing& frames = *framing;
    if (!isValidExchange(requestLen, replyLen))
        return IllegalArgument;
    ++requestCount;
    if (surplusCount > 0)
        traceSurplus();
    const int requestSize = frames.encodeRequest(slave, functionCode, requestData, requestLen);
    keepRequestGap();
    if (linkTimeoutMs != replyTimeoutMs) {
        link->setTimeout(replyTimeoutMs);
        linkTimeoutMs = replyTimeoutMs;
    }
    MbusResult result = drainPending ? resynchronise() : Success;
    if (result == Success)
        result = link->send(frames.frame(), requestSize);
    if (result == Success)
        traceBytes(MbusTraceSent, frames.frame(), requestSize);
    int frameLen = 0;
    if (result == Success)
        result = receiveReply(replyLen, &frameLen);
    int dataLen = 0;
    if (result == Success)
        result = frames.checkReply(frameLen, slave, functionCode, replyLen, &dataLen);
    if (result != Success) {
        if (actualLen != nullptr)
            *actualLen = 0;
        noteFailure(result);
        return result;
    }
    // The framing has cut dataLen to replyLen already.
    if (dataLen > 0)
        std::memmove(replyData, frames.replyData(), static_cast<size_t>(dataLen));
    if (actualLen != nullptr)
        *actualLen = dataLen;
    ++successCount;
    return Success;
}

MbusResult MbusIpClientBase::receiveReply(int replyLen, int* frameLen)
{
    Framing& frames = *framing;
    uint8_t* frame = frames.frame();
    int available = 0;
    // All the buffer takes is asked for: a whole reply comes in one receive,
    // and what comes behind it shows that the stream needs a clean-up.
    MbusResult result = link->receive(frame, frames.minReplySize(), frames.capacity(), &available);
    int total = 0;
    if (result == Success)
        result = frames.replySize(replyLen, available, &total);
    if (result == Success && (total > available || frames.isOtherTransaction()))
        result = receiveRest(replyLen, &available, &total);
    if (result != Success) {
        traceBytes(MbusTraceReceived, frame, available);
        return result;
    }
    traceBytes(MbusTraceReceived, frame, total);
    surplusOffset = total;
    surplusCount = available - total;
    if (surplusCount > 0)
        drainPending = true;
    *frameLen = total;
    return Success;
}

MbusResult MbusIpClientBase::receiveRest(int replyLen, int* available, int* total)
{
    Framing& frames = *framing;
    uint8_t* frame = frames.frame();
    MbusResult result = Success;
    while (result == Success) {
        if (*total <= *available) {
            if (!frames.isOtherTransaction())
                break;
            result = skipOtherTransaction(*total, available);
        } else {
            // A reply that tells its own length may need more rounds.
            int more = 0;
            result = link->receiveMore(frame + *available, *total - *available, frames.capacity() - *available, &more);
            *available += more;
        }
        if (result == Success)
            result = frames.replySize(replyLen, *available, total);
    }
    return result;
}

MbusResult MbusIpClientBase::skipOtherTransaction(int frameLen, int* available)
{
    // A late reply to an earlier request: the one asked for may still follow.
    uint8_t* frame = framing->frame();
    traceBytes(MbusTraceDiscarded, frame, frameLen);
    const int rest = *available - frameLen;
    std::memmove(frame, frame + frameLen, static_cast<size_t>(rest));
    *available = rest;
    const int head = framing->minReplySize();
    if (rest >= head)
        return Success;
    int more = 0;
    const MbusResult result = link->receiveMore(frame + rest, head - rest, framing->capacity() - rest, &more);
    *available += more;
    return result;
}

void MbusIpClientBase::traceSurplus()
{
    traceBytes(MbusTraceDiscarded, framing->frame() + surplusOffset, surplusCount);
    surplusCount = 0;
}

int MbusIpClientBase::takeSurplus(uint8_t* buffer, int maxCount)
{
    const int n = surplusCount < maxCount ? surplusCount : maxCount;
    if (n > 0)
        std::memcpy(buffer, framing->frame() + surplusOffset, static_cast<size_t>(n));
    surplusCount = 0;
    return n;
}

void MbusIpClientBase::noteFailure(MbusResult result)
{
    if (!leavesInputUnsettled(result))
        return;
    drainPending = true;
    if (framing->hasTransactionId())
        return;
    // Without a transaction identifier only time tells a late reply from the next one.
    resyncWait = true;
    resyncSawBytes = sawReplyBytes(result);
    resyncDeadline.start(static_cast<uint64_t>(replyTimeoutMs));
}

MbusResult MbusIpClientBase::resynchronise()
{
    drainPending = false;
    bool cameNow = false;
    if (!resyncWait)
        return discardWaiting(0, &cameNow);
    resyncWait = false;
    bool sawBytes = resyncSawBytes;
    for (;;) {
        const int left = static_cast<int>(resyncDeadline.remainingMs());
        if (left <= 0)
            return discardWaiting(0, &cameNow);
        // Once bytes were seen, a quiet spell ends it; before, the whole window.
        const int waitMs = sawBytes && ResyncQuietMs < left ? ResyncQuietMs : left;
        cameNow = false;
        const MbusResult result = discardWaiting(waitMs, &cameNow);
        if (result != Success || !cameNow)
            return result;
        sawBytes = true;
    }
}

MbusResult MbusIpClientBase::discardWaiting(int waitMs, bool* sawBytes)
{
    // One receive per chunk; the first may wait for bytes to come.
    if (waitMs > 0 && link->waitReadable(waitMs) != Success)
        return Success;
    uint8_t scratch[DiscardChunk];
    for (;;) {
        int received = 0;
        const MbusResult result = link->receiveNow(scratch, sizeof scratch, &received);
        if (result != Success)
            return result;
        if (received == 0)
            return Success;
        traceBytes(MbusTraceDiscarded, scratch, received);
        *sawBytes = true;
    }
}
