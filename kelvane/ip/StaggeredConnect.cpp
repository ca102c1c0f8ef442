// SPDX-License-Identifier: MIT
#include <kelvane/ip/StaggeredConnect.h>

#include <cerrno>
#include <poll.h>
#include <utility>

// Races connection attempts to several addresses and keeps the first that succeeds. run() orders
// the addresses, then alternates between startNext() and waitForAttempts(), which share started_
// and live_ and set winner_ on success. The winning socket is moved out before closeAll() drops
// the others, and the index handed back refers to the caller's list, not to the trial order.
MbusResult StaggeredConnect::run(const IpAddressList& addresses, int timeoutMs, IpSocket* connected, int* index)
{
    orderAddresses(addresses);
    started_ = 0;
    live_ = 0;
    winner_ = -1;
    Deadline end;
    end.start(static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs));
    MbusResult result = ConnectError;
    for (;;) {
        // An attempt starts when none is running or the last one had its time alone.
        if (started_ < count_ && (live_ == 0 || nextAttempt_.isExpired())) {
            result = startNext(addresses);
            if (result != Success || winner_ >= 0)
                break;
            // Skips the wait, so an address refused at once is followed by the next without delay.
            continue;
        }
        // With live_ at 0 here, every address has been started and has failed.
        if (live_ == 0 || end.isExpired()) {
            result = ConnectError;
            break;
        }
        // Sleeps until the overall deadline or the next start, whichever comes first: with 3000 ms
        // and 250 ms left, it waits 250.
        int waitMs = static_cast<int>(end.remainingMs()) + 1;
        if (started_ < count_ && static_cast<int>(nextAttempt_.remainingMs()) < waitMs)
            waitMs = static_cast<int>(nextAttempt_.remainingMs());
        result = waitForAttempts(waitMs);
        if (result != Success || winner_ >= 0)
            break;
    }
    if (winner_ >= 0) {
        *connected = std::move(attempts_[winner_]);
        *index = winner_;
    }
    closeAll();
    return winner_ >= 0 ? Success : result;
}

// With families A A B A B the lists are 0 1 3 and 2 4, and the order becomes 0 2 1 4 3.
void StaggeredConnect::orderAddresses(const IpAddressList& addresses)
{
    // The first address's family leads; the two families then take turns.
    count_ = addresses.size();
    const int first = count_ > 0 ? addresses.family(0) : 0;
    int preferred[IpAddressList::MaxAddresses];
    int other[IpAddressList::MaxAddresses];
    int preferredCount = 0;
    int otherCount = 0;
    for (int i = 0; i < count_; ++i) {
        if (addresses.family(i) == first)
            preferred[preferredCount++] = i;
        else
            other[otherCount++] = i;
    }
    int next = 0;
    for (int i = 0; i < preferredCount || i < otherCount; ++i) {
        if (i < preferredCount)
            order_[next++] = preferred[i];
        if (i < otherCount)
            order_[next++] = other[i];
    }
}

MbusResult StaggeredConnect::startNext(const IpAddressList& addresses)
{
    // started_ advances before the outcome is known, so no address is tried twice in a run.
    const int i = order_[started_++];
    IpSocket& attempt = attempts_[i];
    if (!attempt.open(addresses.family(i), SOCK_STREAM, 0))
        return OpenError;
    if (::connect(attempt.fd(), addresses.address(i), addresses.addressSize(i)) == 0) {
        winner_ = i;
        return Success;
    }
    if (errno == EINPROGRESS || errno == EINTR || errno == EAGAIN) {
        ++live_;
        nextAttempt_.start(AttemptDelayMs);
    } else {
        // Refused at once: the next address need not wait its turn.
        attempt.close();
    }
    return Success;
}

MbusResult StaggeredConnect::waitForAttempts(int waitMs)
{
    pollfd entries[IpAddressList::MaxAddresses];
    int owners[IpAddressList::MaxAddresses];
    int n = 0;
    for (int i = 0; i < count_; ++i) {
        if (attempts_[i].isOpen()) {
            entries[n] = pollfd{attempts_[i].fd(), POLLOUT, 0};
            // owners maps a poll entry back to its attempt, since closed ones are left out.
            owners[n++] = i;
        }
    }
    const int rc = ::poll(entries, static_cast<nfds_t>(n), waitMs);
    // A signal gives Success without a winner, and run() works out a new wait.
    if (rc < 0)
        return errno == EINTR ? Success : IoError;
    for (int k = 0; k < n && rc > 0; ++k) {
        if (entries[k].revents == 0)
            continue;
        IpSocket& attempt = attempts_[owners[k]];
        int pending = 0;
        socklen_t size = sizeof pending;
        // A finished connect shows as writable whether it worked or not; a pending error of 0
        // means connected.
        if (::getsockopt(attempt.fd(), SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending == 0) {
            winner_ = owners[k];
            return Success;
        }
        // live_ has to match the open sockets, or run() would wait for attempts that are gone.
        attempt.close();
        --live_;
        // A failed attempt hands its turn on at once.
        nextAttempt_ = Deadline();
    }
    return Success;
}

void StaggeredConnect::closeAll()
{
    // Slots must be closed before another run, as waitForAttempts() takes an open one for a
    // running attempt.
    for (IpSocket& attempt : attempts_)
        attempt.close();
}
