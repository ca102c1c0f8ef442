// SPDX-License-Identifier: MIT
#include <kelvane/ip/TcpLink.h>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <kelvane/ip/StaggeredConnect.h>

// Opens a TCP connection and moves bytes over it. connect hands the socket from StaggeredConnect
// to setConnectionOptions, which makes it blocking with kernel time-outs; receive builds on that
// with one plain recv, and leaves a short or interrupted reply to receiveRest, which waits before
// each further read.
MbusResult TcpLink::connect(const IpAddressList& addresses, int timeoutMs)
{
    socket_.close();
    StaggeredConnect attempts;
    const MbusResult result = attempts.run(addresses, timeoutMs, &socket_, &peer_);
    if (result == Success)
        setConnectionOptions();
    return result;
}

void TcpLink::setConnectionOptions()
{
    socket_.setIntOption(IPPROTO_TCP, TCP_NODELAY, 1);
    socket_.setIntOption(SOL_SOCKET, SO_SNDBUF, BufferSize);
    socket_.setIntOption(SOL_SOCKET, SO_RCVBUF, BufferSize);
    socket_.setIntOption(SOL_SOCKET, SO_KEEPALIVE, 1);
    // StaggeredConnect delivers the socket non-blocking; left so, the first recv in receive would
    // report ReplyTimeout at once.
    socket_.setBlocking(true);
    socket_.setKernelTimeouts(timeoutMs_);
}

MbusResult TcpLink::send(const uint8_t* bytes, int count)
{
    return sendBytes(bytes, count, nullptr, 0, ConnectionClosed);
}

MbusResult TcpLink::receive(uint8_t* buffer, int minCount, int maxCount, int* received)
{
    startReply();
    const ssize_t n = ::recv(socket_.fd(), buffer, static_cast<size_t>(maxCount), 0);
    // The n > 0 test matters when minCount is 0: end of stream must not pass as Success.
    if (n >= minCount && n > 0) {
        *received = static_cast<int>(n);
        return Success;
    }
    *received = 0;
    if (n == 0)
        return ConnectionClosed;
    // On a blocking socket this means the kernel's time-out ran out, so it is not retried.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return ReplyTimeout;
    if (n < 0 && errno != EINTR)
        return ConnectionClosed;
    // A signal, or the first piece of a reply that trickles in.
    return receiveRest(buffer, n > 0 ? static_cast<int>(n) : 0, minCount, maxCount, received);
}

MbusResult TcpLink::receiveMore(uint8_t* buffer, int minCount, int maxCount, int* received)
{
    return receiveRest(buffer, 0, minCount, maxCount, received);
}

MbusResult TcpLink::receiveRest(uint8_t* buffer, int got, int minCount, int maxCount, int* received)
{
    MbusResult result = Success;
    while (got < minCount) {
        result = waitForReply();
        // Bytes already gathered are still reported through *received: 3 of 8 gives 3 with the
        // error.
        if (result != Success)
            break;
        // MSG_DONTWAIT keeps the blocking socket from waiting here; EAGAIN just leads back to
        // waitForReply.
        const ssize_t n = ::recv(socket_.fd(), buffer + got, static_cast<size_t>(maxCount - got), MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<int>(n);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            result = ConnectionClosed;
            break;
        }
    }
    *received = got;
    return result;
}
