// SPDX-License-Identifier: MIT
#include <kelvane/ip/SocketLink.h>

#include <cerrno>

#include <kelvane/ip/SocketWait.h>

namespace {

// POSIX allows the two codes to differ, so both are tested. A blocking send that outlasts
// SO_SNDTIMEO fails this way too.
bool isWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

void SocketLink::close(int lingerMs)
{
    socket_.close(lingerMs);
}

bool SocketLink::isOpen() const
{
    return socket_.isOpen();
}

void SocketLink::setTimeout(int timeoutMs)
{
    // The kernel takes a zero time-out as waiting forever, so 0 and negative values become 1 ms.
    timeoutMs_ = timeoutMs < 1 ? 1 : timeoutMs;
    if (socket_.isOpen())
        socket_.setKernelTimeouts(timeoutMs_);
}

MbusResult SocketLink::receiveNow(uint8_t* buffer, int maxCount, int* received)
{
    *received = 0;
    const IpSocket::Io got = socket_.receiveNow(buffer, maxCount);
    if (got.status == IpSocket::Done)
        *received = got.count;
    // Nothing waiting is no error: the caller gets Success with *received at 0.
    if (got.status == IpSocket::Done || got.status == IpSocket::TimedOut)
        return Success;
    return got.status == IpSocket::Closed ? ConnectionClosed : IoError;
}

MbusResult SocketLink::waitReadable(int waitMs)
{
    const IpSocket::Io waited = socket_.waitReadable(waitMs);
    if (waited.status == IpSocket::Done)
        return Success;
    return waited.status == IpSocket::TimedOut ? ReplyTimeout : IoError;
}

MbusResult SocketLink::waitForReply()
{
    // Tested first because the wait below lasts at least 1 ms, which repeated calls would
    // otherwise add after the deadline.
    if (replyEnd_.isExpired())
        return ReplyTimeout;
    // Rounded up, so that the wait never ends before the deadline.
    return waitReadable(static_cast<int>(replyEnd_.remainingMs()) + 1);
}

MbusResult SocketLink::sendBytes(
    const uint8_t* bytes, int count, const sockaddr* to, socklen_t toSize, MbusResult brokenResult)
{
    // MSG_NOSIGNAL turns a send on a broken connection into an error return; SIGPIPE would by
    // default end the process.
    const ssize_t n = ::sendto(socket_.fd(), bytes, static_cast<size_t>(count), MSG_NOSIGNAL, to, toSize);
    if (n == count)
        return Success;
    if (n < 0 && isWouldBlock(errno))
        return SendTimeout;
    if (n < 0 && errno != EINTR)
        return brokenResult;
    // After 5 of 12 bytes the rest starts at offset 5; after a signal with nothing sent, it starts
    // at 0.
    return sendRest(bytes, count, n > 0 ? static_cast<int>(n) : 0, to, toSize, brokenResult);
}

MbusResult SocketLink::sendRest(
    const uint8_t* bytes, int count, int done, const sockaddr* to, socklen_t toSize, MbusResult brokenResult)
{
    // Only a signal or a full send buffer gets here: the rest goes out
    // without blocking, each wait bounded by what is left of one time-out.
    Deadline end;
    end.start(static_cast<uint64_t>(timeoutMs_));
    while (done < count) {
        if (end.isExpired())
            return SendTimeout;
        const SocketWait::Outcome ready = SocketWait::writable(socket_.fd(), static_cast<int>(end.remainingMs()) + 1);
        if (ready == SocketWait::Failed)
            return brokenResult;
        if (ready == SocketWait::TimedOut)
            return SendTimeout;
        // MSG_DONTWAIT leaves all waiting to the poll above, so this otherwise blocking socket
        // cannot hold the loop past its deadline.
        const ssize_t n = ::sendto(
            socket_.fd(), bytes + done, static_cast<size_t>(count - done), MSG_NOSIGNAL | MSG_DONTWAIT, to, toSize);
        // A full buffer or a signal leaves done unchanged, and the loop goes back to the deadline
        // check.
        if (n > 0)
            done += static_cast<int>(n);
        else if (n < 0 && !isWouldBlock(errno) && errno != EINTR)
            return brokenResult;
    }
    return Success;
}
