// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusUdpMasterProtocol.h>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>

#include <kelvane/util/Deadline.h>

MbusUdpMasterProtocol::MbusUdpMasterProtocol()
    : datagramFraming(frameBuffer, FrameSize, transactionId)
{
}

MbusUdpMasterProtocol::~MbusUdpMasterProtocol() = default;

int MbusUdpMasterProtocol::linkSocketType() const
{
    return SOCK_DGRAM;
}

MbusResult MbusUdpMasterProtocol::connectLink()
{
    if (isOpen())
        closeLink();
    peerIndex = 0;
    const int family = peerAddresses.size() > 0 ? peerAddresses.family(0) : AF_INET;
    if (!link.open(family, SOCK_DGRAM, IPPROTO_UDP))
        return OpenError;
    link.setIntOption(SOL_SOCKET, SO_SNDBUF, FrameSize);
    link.setIntOption(SOL_SOCKET, SO_RCVBUF, FrameSize);
    return Success;
}

bool MbusUdpMasterProtocol::isRetryable(MbusResult result) const
{
    return result == ReplyTimeout;
}

MbusResult MbusUdpMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    return runExchange(datagramFraming, slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
}

MbusResult MbusUdpMasterProtocol::dropStaleInput()
{
    // A late reply or anything else waiting: none of it can answer the next request.
    discardPendingBytes();
    return Success;
}

MbusResult MbusUdpMasterProtocol::sendRequest(const uint8_t* frame, int length)
{
    const IpSocket::Io sent = sendTraced(frame, length, replyTimeoutMs, peer(), peerSize());
    if (sent.status == IpSocket::Done)
        return Success;
    return sent.status == IpSocket::TimedOut ? SendTimeout : IoError;
}

MbusResult MbusUdpMasterProtocol::receiveReply(IpFraming& framing, int /*replyLen*/, int* frameLen)
{
    uint8_t* frame = framing.frame();
    const IpSocket::Io got = receivePeerDatagram(frame, framing.capacity(), replyTimeoutMs);
    if (got.status == IpSocket::TimedOut)
        return ReplyTimeout;
    if (got.status != IpSocket::Done)
        return got.error == ECONNRESET ? ConnectError : IoError;
    // An answer to an earlier request is still the reply here, and fails its check.
    traceBytes(framing.isOtherTransaction(got.count) ? MbusTraceDiscarded : MbusTraceReceived, frame, got.count);
    *frameLen = got.count;
    return Success;
}

IpSocket::Io MbusUdpMasterProtocol::receivePeerDatagram(uint8_t* buffer, int size, int timeoutMs)
{
    // Datagrams from other senders do not restart the clock: the time-out counts from here.
    Deadline end;
    end.start(static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs));
    int waitMs = timeoutMs;
    for (;;) {
        const IpSocket::Io waited = link.waitReadable(waitMs);
        if (waited.status != IpSocket::Done)
            return waited;
        sockaddr_storage sender{};
        const IpSocket::Io got = link.receiveFromNow(buffer, size, &sender);
        if (got.status == IpSocket::Failed)
            return got;
        if (got.status != IpSocket::TimedOut) {
            if (isPeer(sender))
                return got;
            traceBytes(MbusTraceDiscarded, buffer, got.count);
        }
        if (end.isExpired())
            return IpSocket::Io{IpSocket::TimedOut, 0, 0};
        waitMs = static_cast<int>(end.remainingMs()) + 1;
    }
}

bool MbusUdpMasterProtocol::isPeer(const sockaddr_storage& sender) const
{
    const sockaddr* own = peer();
    if (sender.ss_family != own->sa_family)
        return false;
    if (sender.ss_family == AF_INET6) {
        const sockaddr_in6& a = reinterpret_cast<const sockaddr_in6&>(sender);
        const sockaddr_in6* b = reinterpret_cast<const sockaddr_in6*>(own);
        return a.sin6_port == b->sin6_port && std::memcmp(&a.sin6_addr, &b->sin6_addr, sizeof a.sin6_addr) == 0;
    }
    const sockaddr_in& a = reinterpret_cast<const sockaddr_in&>(sender);
    const sockaddr_in* b = reinterpret_cast<const sockaddr_in*>(own);
    return a.sin_port == b->sin_port && a.sin_addr.s_addr == b->sin_addr.s_addr;
}

void MbusUdpMasterProtocol::discardPendingDatagrams()
{
    discardPendingBytes();
}

int MbusUdpMasterProtocol::sendDatagram(const uint8_t* bytes, int count, int timeoutMs)
{
    return byteCount(sendTraced(bytes, count, timeoutMs, peer(), peerSize()));
}

int MbusUdpMasterProtocol::receiveDatagram(uint8_t* buffer, int timeoutMs)
{
    return byteCount(receivePeerDatagram(buffer, FrameSize, timeoutMs));
}
