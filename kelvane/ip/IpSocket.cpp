// SPDX-License-Identifier: MIT
#include <kelvane/ip/IpSocket.h>

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

#include <kelvane/ip/SocketWait.h>

namespace {

// Wraps one socket descriptor and reports connect, send and receive results as an Io of status,
// count and error. open creates the socket non-blocking, so connect waits through SocketWait for
// the attempt to end. The descriptor has a single owner, with -1 meaning none, and open, adopt and
// move assignment close the old one before taking another. notAllSent and noBytesReceived take the
// result of an earlier call and carry on from it, so errno must still be that call's.
bool isWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

IpSocket::Io outcome(IpSocket::Status status, int count = 0, int error = 0)
{
    return IpSocket::Io{status, count, error};
}

// errno is read here on failure, so nothing that may change it can run between the wait and this
// call.
IpSocket::Io waitOutcome(SocketWait::Outcome waited)
{
    if (waited == SocketWait::Ready)
        return outcome(IpSocket::Done);
    if (waited == SocketWait::TimedOut)
        return outcome(IpSocket::TimedOut);
    return outcome(IpSocket::Failed, 0, errno);
}

// What a receive of n bytes means; interrupted receives are the caller's to repeat.
IpSocket::Io receiveOutcome(ssize_t n)
{
    if (n > 0)
        return outcome(IpSocket::Done, static_cast<int>(n));
    if (n == 0)
        return outcome(IpSocket::Closed);
    if (isWouldBlock(errno))
        return outcome(IpSocket::TimedOut);
    return outcome(IpSocket::Failed, 0, errno);
}

} // namespace

IpSocket::~IpSocket()
{
    close();
}

// Leaving -1 in other keeps its destructor from closing the descriptor that moved here.
IpSocket::IpSocket(IpSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
{
}

IpSocket& IpSocket::operator=(IpSocket&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool IpSocket::open(int family, int type, int protocol)
{
    close();
    fd_ = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    return fd_ != -1;
}

void IpSocket::close(int lingerMs)
{
    if (fd_ == -1)
        return;
    // Shutting down the sending side tells the peer that no more is coming; the wait then ends
    // early once its close, or further data, makes the socket readable.
    if (lingerMs > 0 && ::shutdown(fd_, SHUT_WR) == 0)
        SocketWait::readable(fd_, lingerMs);
    ::close(fd_);
    fd_ = -1;
}

void IpSocket::setIntOption(int level, int name, int value)
{
    ::setsockopt(fd_, level, name, &value, sizeof value);
}

void IpSocket::setBlocking(bool on)
{
    int flag = on ? 0 : 1;
    ::ioctl(fd_, FIONBIO, &flag);
}

void IpSocket::setKernelTimeouts(int timeoutMs)
{
    timeval span{};
    // 1500 ms becomes 1 s and 500000 us. A span of zero means no time limit to the kernel.
    span.tv_sec = timeoutMs / 1000;
    span.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &span, sizeof span);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &span, sizeof span);
}

void IpSocket::adopt(int fd)
{
    close();
    fd_ = fd;
}

int IpSocket::release()
{
    return std::exchange(fd_, -1);
}

IpSocket::Io IpSocket::connect(const sockaddr* address, socklen_t size, int timeoutMs)
{
    if (::connect(fd_, address, size) != 0 && errno != EINPROGRESS && !isWouldBlock(errno) && errno != EINTR)
        return outcome(Closed, 0, errno);
    const Io waited = waitOutcome(SocketWait::writable(fd_, timeoutMs));
    if (waited.status != Done)
        return waited;
    // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded, with 0 for a
    // connection made.
    int pending = 0;
    socklen_t pendingSize = sizeof pending;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &pendingSize) != 0)
        return outcome(Closed, 0, errno);
    return pending == 0 ? outcome(Done) : outcome(Closed, 0, pending);
}

IpSocket::Io IpSocket::notAllSent(
    ssize_t n, const uint8_t* bytes, int count, int timeoutMs, const sockaddr* to, socklen_t toSize)
{
    // Only a full send buffer makes us wait for writability, and send once more.
    if (n < 0 && (isWouldBlock(errno) || errno == EINTR)) {
        const Io waited = waitOutcome(SocketWait::writable(fd_, timeoutMs));
        if (waited.status != Done)
            return waited;
        n = ::sendto(fd_, bytes, static_cast<size_t>(count), SendFlags, to, toSize);
        if (n < 0 && isWouldBlock(errno))
            return outcome(TimedOut);
    }
    if (n < 0)
        return outcome(Failed, 0, errno);
    // A short send is reported as TimedOut with the bytes that did go out, for example 5 of 12.
    return n == count ? outcome(Done, count) : outcome(TimedOut, static_cast<int>(n));
}

IpSocket::Io IpSocket::noBytesReceived(ssize_t n, uint8_t* buffer, int size)
{
    // An interrupted receive is repeated.
    while (n < 0 && errno == EINTR)
        n = ::recv(fd_, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
    return receiveOutcome(n);
}

IpSocket::Io IpSocket::receiveFromNow(uint8_t* buffer, int size, sockaddr_storage* sender)
{
    for (;;) {
        // recvfrom overwrites the size, so each repeat must set it again.
        socklen_t senderSize = sizeof *sender;
        const ssize_t n = ::recvfrom(
            fd_, buffer, static_cast<size_t>(size), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(sender), &senderSize);
        if (n >= 0 || errno != EINTR)
            return receiveOutcome(n);
    }
}

IpSocket::Io IpSocket::waitReadable(int timeoutMs)
{
    return waitOutcome(SocketWait::readable(fd_, timeoutMs));
}
