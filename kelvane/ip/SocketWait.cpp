// SPDX-License-Identifier: MIT
#include <kelvane/ip/SocketWait.h>

#include <cerrno>
#include <poll.h>

#include <kelvane/util/Deadline.h>

// Waits with poll() until one socket can be read or written, both directions sharing the loop in
// forEvents(). Ready only means that something happened, so the caller's next socket call must
// find out what.
SocketWait::Outcome SocketWait::readable(int fd, int timeoutMs)
{
    return forEvents(fd, POLLIN, timeoutMs);
}

SocketWait::Outcome SocketWait::writable(int fd, int timeoutMs)
{
    return forEvents(fd, POLLOUT, timeoutMs);
}

SocketWait::Outcome SocketWait::forEvents(int fd, short events, int timeoutMs)
{
    // poll() takes a negative time-out as endless; 0 makes it check once and return.
    if (timeoutMs < 0)
        timeoutMs = 0;
    Deadline end;
    end.start(static_cast<uint64_t>(timeoutMs));
    int waitMs = timeoutMs;
    for (;;) {
        pollfd entry{};
        entry.fd = fd;
        entry.events = events;
        const int rc = poll(&entry, 1, waitMs);
        // POLLNVAL marks a descriptor that is not open; POLLERR and POLLHUP count as Ready.
        if (rc > 0)
            return (entry.revents & POLLNVAL) != 0 ? Failed : Ready;
        if (rc == 0)
            return TimedOut;
        if (errno != EINTR)
            return Failed;
        // Round up so that a wait never ends before the deadline it resumes.
        const uint32_t left = end.remainingMs();
        if (end.isExpired())
            return TimedOut;
        waitMs = static_cast<int>(left) + 1;
    }
}
