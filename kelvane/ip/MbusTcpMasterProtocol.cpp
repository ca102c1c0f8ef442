// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusTcpMasterProtocol.h>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <kelvane/codec/MbapCodec.h>
#include <kelvane/ip/SocketWait.h>

namespace {

// Most data bytes a reply may announce after the first 9 and still fit the frame.
constexpr int MaxRestAfterHeader = MbusTcpMasterProtocol::FrameSize - MbapCodec::MinReplySize;

void setIntOption(int fd, int level, int name, int value)
{
    setsockopt(fd, level, name, &value, sizeof value);
}

bool isWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

MbusTcpMasterProtocol::MbusTcpMasterProtocol() = default;

MbusTcpMasterProtocol::~MbusTcpMasterProtocol()
{
    closeLink();
}

MbusResult MbusTcpMasterProtocol::connectLink()
{
    reconnectPending = 0;
    if (isOpen())
        closeLink();
    // Non-blocking from birth and never inherited by child processes.
    socketFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketFd == -1)
        return OpenError;
    if (connect(socketFd, reinterpret_cast<const sockaddr*>(&peerAddress), sizeof peerAddress) != 0 &&
        errno != EINPROGRESS && !isWouldBlock(errno) && errno != EINTR) {
        closeLink();
        return ConnectError;
    }
    const SocketWait::Outcome waited = SocketWait::writable(socketFd, replyTimeoutMs);
    if (waited != SocketWait::Ready) {
        closeLink();
        return waited == SocketWait::TimedOut ? ConnectError : IoError;
    }
    int pending = 0;
    socklen_t size = sizeof pending;
    if (getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0) {
        closeLink();
        return ConnectError;
    }
    setIntOption(socketFd, IPPROTO_TCP, TCP_NODELAY, 1);
    setIntOption(socketFd, SOL_SOCKET, SO_SNDBUF, FrameSize);
    setIntOption(socketFd, SOL_SOCKET, SO_RCVBUF, FrameSize);
    setIntOption(socketFd, SOL_SOCKET, SO_KEEPALIVE, 1);
    return Success;
}

MbusResult MbusTcpMasterProtocol::reconnect()
{
    closeLink();
    return connectLink();
}

MbusResult MbusTcpMasterProtocol::transact(int slave, int functionCode, const uint8_t* requestData, int requestLen,
    uint8_t* replyData, int replyLen, int* actualLen)
{
    int remaining = retryCount;
    if (!isOpen())
        return IllegalState;
    if (reconnectPending == 1) {
        const MbusResult renewed = reconnect();
        if (renewed != Success)
            return renewed;
    }
    for (;;) {
        const MbusResult r =
            exchangeFrame(slave, functionCode, requestData, requestLen, replyData, replyLen, actualLen);
        if (r != InvalidFrame && r != InvalidReply && r != ReplyTimeout)
            return r;
        if (remaining == 0 && r == ReplyTimeout) {
            // The slave may still answer; renewing now would only wait for it again.
            reconnectPending = 1;
            return r;
        }
        const MbusResult renewed = reconnect();
        if (renewed != Success)
            return renewed;
        if (remaining == 0)
            return r;
        --remaining;
    }
}

MbusResult MbusTcpMasterProtocol::exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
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
    if (discardPendingInput() == -1)
        return ConnectionClosed;
    const int sent = sendFrame(frameBuffer, frameLen, replyTimeoutMs);
    if (sent == 0)
        return SendTimeout;
    if (sent == -1)
        return ConnectionClosed;

    // Ask for the whole of a normal reply at once; an exception or a shorter
    // reply just yields fewer bytes. Bytes past the frame that come along are
    // never looked at: the next exchange's discard would drop them all the same.
    const int expected = MbapCodec::DataOffset + replyLen;
    int available = 0;
    const MbusResult header = receiveReplyStart(frameBuffer, MbapCodec::MinReplySize,
        expected > MbapCodec::MinReplySize ? expected : MbapCodec::MinReplySize, &available);
    if (header != Success)
        return header;
    int received = MbapCodec::MinReplySize;
    if (MbapCodec::protocolId(frameBuffer) != 0 || MbapCodec::transactionId(frameBuffer) != transactionId)
        return InvalidMbapId;
    const int length = MbapCodec::lengthField(frameBuffer);
    if (!MbapCodec::isException(frameBuffer) && length > 3) {
        const int rest = length - 3;
        // The rest stays in the socket for the next discard: the length field itself may be corrupt.
        if (rest > MaxRestAfterHeader)
            return InvalidFrame;
        received += rest;
        if (available < received) {
            const MbusResult tail = receiveReply(frameBuffer + available, received - available, false);
            if (tail != Success)
                return tail;
        }
    }
    const MbusResult checked = MbapCodec::checkReply(frameBuffer, slave, functionCode);
    if (checked != Success)
        return checked;
    return deliver(
        frameBuffer + MbapCodec::DataOffset, received - MbapCodec::DataOffset, replyData, replyLen, actualLen);
}

MbusResult MbusTcpMasterProtocol::receiveReply(uint8_t* buffer, int count, bool waitFirst)
{
    const int got = receiveBytes(buffer, count, replyTimeoutMs, waitFirst);
    if (got == 0)
        return ReplyTimeout;
    if (got == -1)
        return ConnectionClosed;
    return Success;
}

int MbusTcpMasterProtocol::discardPendingInput()
{
    uint8_t scratch[FrameSize];
    // One non-blocking receive per chunk instead of poll + receive: when nothing
    // is waiting, which is the rule, this costs a single system call.
    for (;;) {
        const ssize_t n = recv(socketFd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n == 0)
            return -1;
        if (errno == EINTR)
            continue;
        return isWouldBlock(errno) ? 0 : -1;
    }
}

int MbusTcpMasterProtocol::sendFrame(const uint8_t* bytes, int count, int timeoutMs)
{
    // Try at once; only a full send buffer makes us wait for writability.
    ssize_t n = send(socketFd, bytes, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (isWouldBlock(errno) || errno == EINTR)) {
        const SocketWait::Outcome waited = SocketWait::writable(socketFd, timeoutMs);
        if (waited == SocketWait::TimedOut)
            return 0;
        if (waited == SocketWait::Failed)
            return -1;
        n = send(socketFd, bytes, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && isWouldBlock(errno))
            return 0;
    }
    if (n < 0)
        return -1;
    return n == count ? count : 0;
}

MbusResult MbusTcpMasterProtocol::receiveReplyStart(uint8_t* buffer, int minCount, int maxCount, int* received)
{
    const int got = receiveRange(buffer, minCount, maxCount, replyTimeoutMs, true);
    if (got == 0)
        return ReplyTimeout;
    if (got == -1)
        return ConnectionClosed;
    *received = got;
    return Success;
}

int MbusTcpMasterProtocol::receiveExact(uint8_t* buffer, int count, int timeoutMs)
{
    return receiveBytes(buffer, count, timeoutMs, true);
}

int MbusTcpMasterProtocol::receiveBytes(uint8_t* buffer, int count, int timeoutMs, bool waitFirst)
{
    return receiveRange(buffer, count, count, timeoutMs, waitFirst);
}

int MbusTcpMasterProtocol::receiveRange(uint8_t* buffer, int minCount, int maxCount, int timeoutMs, bool waitFirst)
{
    if (minCount <= 0)
        return 0;
    int got = 0;
    bool mustWait = waitFirst;
    while (got < minCount) {
        if (mustWait) {
            const SocketWait::Outcome waited = SocketWait::readable(socketFd, timeoutMs);
            if (waited == SocketWait::TimedOut)
                return 0;
            if (waited == SocketWait::Failed)
                return -1;
        }
        const ssize_t n = recv(socketFd, buffer + got, static_cast<size_t>(maxCount - got), MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<int>(n);
            // A short read took all there was; the next bytes need a wait.
            mustWait = true;
        } else if (n == 0) {
            return -1;
        } else if (errno == EINTR) {
            mustWait = false;
        } else if (isWouldBlock(errno)) {
            mustWait = true;
        } else {
            return -1;
        }
    }
    return got;
}

MbusResult MbusTcpMasterProtocol::sendDeviceCommand(const char* command, char* answer)
{
    if (!isOpen())
        return IllegalState;
    if (command == nullptr || answer == nullptr)
        return IllegalArgument;
    constexpr int MaxText = 246;
    const size_t commandLen = strnlen(command, MaxText + 1);
    if (commandLen == 0)
        return IllegalArgument;
    int textLen = static_cast<int>(commandLen);
    const bool endsWithCr = command[textLen - 1] == '\r';
    int padded = textLen + (endsWithCr ? 0 : 1);
    padded += padded % 2;
    if (padded > MaxText)
        return IllegalArgument;

    uint8_t request[5 + MaxText] = {0x27, 0x0F, 0, static_cast<uint8_t>(padded / 2), static_cast<uint8_t>(padded)};
    std::memcpy(request + 5, command, commandLen);
    if (!endsWithCr)
        request[5 + textLen] = '\r';
    uint8_t scratch[4];
    MbusResult r = exchangeFrame(1, 16, request, padded + 5, scratch, 4, nullptr);
    if (r != Success)
        return r;
    const uint8_t readRequest[4] = {0x27, 0x0F, 0x00, 0x28};
    r = exchangeFrame(1, 3, readRequest, 4, scratch, 1, nullptr);
    if (r != Success)
        return r;

    ssize_t n = -1;
    do {
        n = recv(socketFd, answer, 255, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return IoError;
    if (n == 0)
        return ConnectionClosed;
    answer[n] = '\0';
    char* cr = static_cast<char*>(std::memchr(answer, '\r', static_cast<size_t>(n)));
    if (cr != nullptr)
        *cr = '\0';
    return Success;
}
