// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusUdpMasterProtocol.h>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>

#include <kelvane/ip/IpAddressList.h>
#include <kelvane/ip/IpSocket.h>
#include <kelvane/ip/MbapDatagramFraming.h>
#include <kelvane/util/Deadline.h>

namespace {

// A failed receive: ConnectError where the host reported the port unreachable.
MbusResult failureResult(const IpSocket::Io& io)
{
    return io.error == ECONNRESET ? ConnectError : IoError;
}

} // namespace

MbusUdpMasterProtocol::MbusUdpMasterProtocol()
{
    framing = std::make_unique<MbapDatagramFraming>(frameBuffer, FrameSize, transactionId);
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
    const int family = peerAddresses->size() > 0 ? peerAddresses->family(0) : AF_INET;
    if (!link->open(family, SOCK_DGRAM, IPPROTO_UDP))
        return OpenError;
    link->setIntOption(SOL_SOCKET, SO_SNDBUF, FrameSize);
    link->setIntOption(SOL_SOCKET, SO_RCVBUF, FrameSize);
    return Success;
}

bool MbusUdpMasterProtocol::isRetryable(MbusResult result) const
{
    return result == ReplyTimeout;
}

MbusResult MbusUdpMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    return runExchange(slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
}

MbusResult MbusUdpMasterProtocol::dropStaleInput()
{
    // A late reply or anything else waiting: none of it can answer the next request.
    discardPendingBytes();
    return Success;
}

MbusResult MbusUdpMasterProtocol::sendRequest(const uint8_t* frame, int length)
{
    const int sent = sendTraced(frame, length, replyTimeoutMs, peer(), peerSize());
    if (sent == length)
        return Success;
    return sent == 0 ? SendTimeout : IoError;
}

MbusResult MbusUdpMasterProtocol::receiveReply(int /*replyLen*/, int* frameLen)
{
    IpFraming& frames = *framing;
    uint8_t* frame = frames.frame();
    int received = 0;
    const MbusResult result = receivePeerDatagram(frame, frames.capacity(), replyTimeoutMs, &received);
    if (result != Success)
        return result;
    // An answer to an earlier request is still the reply here, and fails its check.
    traceBytes(frames.isOtherTransaction(received) ? MbusTraceDiscarded : MbusTraceReceived, frame, received);
    *frameLen = received;
    return Success;
}

MbusResult MbusUdpMasterProtocol::receivePeerDatagram(uint8_t* buffer, int size, int timeoutMs, int* received)
{
    // Datagrams from other senders do not restart the clock: the time-out counts from here.
    Deadline end;
    end.start(static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs));
    int waitMs = timeoutMs;
    for (;;) {
        const IpSocket::Io waited = link->waitReadable(waitMs);
        if (waited.status == IpSocket::TimedOut)
            return ReplyTimeout;
        if (waited.status != IpSocket::Done)
            return failureResult(waited);
        sockaddr_storage sender{};
        const IpSocket::Io got = link->receiveFromNow(buffer, size, &sender);
        if (got.status == IpSocket::Failed)
            return failureResult(got);
        if (got.status != IpSocket::TimedOut) {
            if (isPeer(sender)) {
                *received = got.count;
                return got.status == IpSocket::Done ? Success : failureResult(got);
            }
            traceBytes(MbusTraceDiscarded, buffer, got.count);
        }
        if (end.isExpired())
            return ReplyTimeout;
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
    return sendTraced(bytes, count, timeoutMs, peer(), peerSize());
}

int MbusUdpMasterProtocol::receiveDatagram(uint8_t* buffer, int timeoutMs)
{
    int received = 0;
    const MbusResult result = receivePeerDatagram(buffer, FrameSize, timeoutMs, &received);
    if (result == Success)
        return received;
    return result == ReplyTimeout ? 0 : -1;
}
