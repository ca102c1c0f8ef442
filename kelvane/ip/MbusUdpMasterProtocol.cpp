// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusUdpMasterProtocol.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>

#include <kelvane/codec/MbapCodec.h>
#include <kelvane/ip/SocketWait.h>
#include <kelvane/util/Deadline.h>

namespace {

void setIntOption(int fd, int level, int name, int value)
{
    setsockopt(fd, level, name, &value, sizeof value);
}

bool isWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool isSameSender(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

} // namespace

MbusUdpMasterProtocol::MbusUdpMasterProtocol() = default;

MbusUdpMasterProtocol::~MbusUdpMasterProtocol() = default;

MbusResult MbusUdpMasterProtocol::connectLink()
{
    if (isOpen())
        closeLink();
    socketFd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (socketFd == -1)
        return OpenError;
    setIntOption(socketFd, SOL_SOCKET, SO_SNDBUF, FrameSize);
    setIntOption(socketFd, SOL_SOCKET, SO_RCVBUF, FrameSize);
    return Success;
}

MbusResult MbusUdpMasterProtocol::transact(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    int remaining = retryCount;
    if (!isOpen())
        return IllegalState;
    for (;;) {
        const MbusResult r =
            exchangeFrame(slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
        if (r != ReplyTimeout || remaining == 0)
            return r;
        --remaining;
    }
}

MbusResult MbusUdpMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    if (!isValidExchange(requestLen, replyLen))
        return IllegalArgument;
    ++requestCount;
    if (actualLen != nullptr)
        *actualLen = 0;
    ++transactionId;
    const int frameLen = MbapCodec::encode(frameBuffer, transactionId, slave, functionCode, requestData, requestLen);
    keepRequestGap();
    discardPendingDatagrams();
    const int sent = sendDatagram(frameBuffer, frameLen, replyTimeoutMs);
    if (sent == 0)
        return SendTimeout;
    if (sent == -1)
        return IoError;

    const int n = receiveDatagram(frameBuffer, replyTimeoutMs);
    if (n == 0)
        return ReplyTimeout;
    if (n == -1)
        return lastReceiveError == ECONNRESET ? ConnectError : IoError;
    if (n < MbapCodec::MinReplySize)
        return InvalidReply;
    if (MbapCodec::protocolId(frameBuffer) != 0)
        return InvalidMbapId;
    const uint16_t replyId = MbapCodec::transactionId(frameBuffer);
    if (replyId != transactionId && replyId != 0)
        return InvalidMbapId;
    const MbusResult checked = MbapCodec::checkReply(frameBuffer, slave, functionCode);
    if (checked != Success)
        return checked;
    const int length = MbapCodec::lengthField(frameBuffer);
    if (length != n - 6 && length != 0)
        return InvalidReply;

    return deliver(frameBuffer + MbapCodec::DataOffset, n - MbapCodec::DataOffset, replyData, replyLen, actualLen);
}

void MbusUdpMasterProtocol::discardPendingDatagrams()
{
    uint8_t scratch[FrameSize];
    // A non-blocking receive answers "anything waiting?" in one system call.
    for (;;) {
        const ssize_t n = recv(socketFd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

int MbusUdpMasterProtocol::sendDatagram(const uint8_t* bytes, int count, int timeoutMs)
{
    const sockaddr* to = reinterpret_cast<const sockaddr*>(&peerAddress);
    const size_t size = static_cast<size_t>(count);
    // Try at once; only a full send buffer makes us wait for writability.
    ssize_t n = sendto(socketFd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT, to, sizeof peerAddress);
    if (n < 0 && (isWouldBlock(errno) || errno == EINTR)) {
        const SocketWait::Outcome waited = SocketWait::writable(socketFd, timeoutMs);
        if (waited == SocketWait::TimedOut)
            return 0;
        if (waited == SocketWait::Failed)
            return -1;
        n = sendto(socketFd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT, to, sizeof peerAddress);
        if (n < 0 && isWouldBlock(errno))
            return 0;
    }
    if (n < 0)
        return -1;
    return n == count ? count : 0;
}

int MbusUdpMasterProtocol::receiveDatagram(uint8_t* buffer, int timeoutMs)
{
    lastReceiveError = 0;
    // Datagrams from other senders do not restart the clock: the time-out counts from here.
    Deadline end;
    end.start(static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs));
    int waitMs = timeoutMs;
    for (;;) {
        const SocketWait::Outcome waited = SocketWait::readable(socketFd, waitMs);
        if (waited == SocketWait::TimedOut)
            return 0;
        if (waited == SocketWait::Failed) {
            lastReceiveError = errno;
            return -1;
        }
        sockaddr_in sender{};
        socklen_t senderSize = sizeof sender;
        const ssize_t n =
            recvfrom(socketFd, buffer, FrameSize, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (n < 0 && errno != EINTR && !isWouldBlock(errno)) {
            lastReceiveError = errno;
            return -1;
        }
        if (n >= 0 && isSameSender(sender, peerAddress))
            return n == 0 ? -1 : static_cast<int>(n);
        if (end.isExpired())
            return 0;
        waitMs = static_cast<int>(end.remainingMs()) + 1;
    }
}
