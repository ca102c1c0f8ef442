// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusTlsMasterProtocol.h>

#include <kelvane/ip/IpAddressList.h>
#include <kelvane/ip/IpFraming.h>
#include <kelvane/ip/TlsLink.h>

namespace {

// Stale input is read a largest MBAP frame at a time.
constexpr int DiscardChunk = 260;

} // namespace

MbusTlsMasterProtocol::MbusTlsMasterProtocol()
    : tls(std::make_unique<TlsLink>())
{
    port = 802;
}

MbusTlsMasterProtocol::~MbusTlsMasterProtocol()
{
    MbusTlsMasterProtocol::closeLink();
}

MbusResult MbusTlsMasterProtocol::setTlsFiles(const char* caFile, const char* certFile, const char* keyFile)
{
    if (isOpen())
        return IllegalState;
    tls->setFiles(caFile, certFile, keyFile);
    return Success;
}

MbusResult MbusTlsMasterProtocol::setTlsServerName(const char* name)
{
    if (isOpen())
        return IllegalState;
    serverNameSet = name != nullptr && name[0] != '\0';
    tls->setPeerName(name);
    return Success;
}

MbusResult MbusTlsMasterProtocol::openHost(const char* host)
{
    if (host == nullptr)
        return IllegalArgument;
    if (isOpen())
        return IllegalState;
    const MbusResult prepared = tls->prepare();
    if (prepared != Success)
        return prepared;
    if (!serverNameSet)
        tls->setPeerName(host);
    return MbusTcpMasterProtocol::openHost(host);
}

bool MbusTlsMasterProtocol::isOpen() const
{
    return tls->isOpen();
}

void MbusTlsMasterProtocol::closeLink()
{
    tls->close(closeTimeoutMs);
}

MbusResult MbusTlsMasterProtocol::connectLink()
{
    reconnectPending = 0;
    closeLink();
    const MbusResult result = tls->connect(*peerAddresses, replyTimeoutMs);
    if (result != Success)
        return result;
    peerIndex = tls->peerIndex();
    appliedTimeoutMs = -1;
    applyTimeout();
    return Success;
}

void MbusTlsMasterProtocol::applyTimeout()
{
    if (appliedTimeoutMs == replyTimeoutMs)
        return;
    tls->setTimeout(replyTimeoutMs);
    appliedTimeoutMs = replyTimeoutMs;
}

MbusResult MbusTlsMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    applyTimeout();
    const MbusResult result = runExchange(slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
    // The session makes the new connection cheap; the slave's next request gets it.
    if (result == ConnectionClosed)
        reconnectPending = 1;
    return result;
}

MbusResult MbusTlsMasterProtocol::dropStaleInput()
{
    uint8_t scratch[DiscardChunk];
    for (;;) {
        int received = 0;
        const MbusResult result = tls->receiveNow(scratch, sizeof scratch, &received);
        if (result != Success)
            return ConnectionClosed;
        if (received == 0)
            return Success;
        traceBytes(MbusTraceDiscarded, scratch, received);
    }
}

MbusResult MbusTlsMasterProtocol::sendRequest(const uint8_t* frame, int length)
{
    const MbusResult result = tls->send(frame, length);
    if (result == Success)
        traceBytes(MbusTraceSent, frame, length);
    return result;
}

MbusResult MbusTlsMasterProtocol::receiveReply(int replyLen, int* frameLen)
{
    IpFraming& frames = *framing;
    uint8_t* frame = frames.frame();
    int available = 0;
    MbusResult result = receiveTraced(frame, frames.minReplySize(), frames.firstReadSize(replyLen), &available);
    int total = 0;
    // As on MODBUS/TCP: a reply that tells its own length may need more rounds.
    while (result == Success) {
        result = frames.replySize(replyLen, available, &total);
        if (result != Success || total <= available)
            break;
        const int rest = total - available;
        int received = 0;
        result = receiveTraced(frame + available, rest, rest, &received);
        available += received;
    }
    if (result != Success)
        return result;
    *frameLen = total;
    return Success;
}

MbusResult MbusTlsMasterProtocol::receiveTraced(uint8_t* buffer, int minCount, int maxCount, int* received)
{
    const MbusResult result = tls->receive(buffer, minCount, maxCount, received);
    if (result == Success)
        traceBytes(MbusTraceReceived, buffer, *received);
    return result;
}

int MbusTlsMasterProtocol::fullHandshakes() const
{
    return tls->fullHandshakes();
}

int MbusTlsMasterProtocol::resumedHandshakes() const
{
    return tls->resumedHandshakes();
}
