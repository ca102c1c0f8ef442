// SPDX-License-Identifier: MIT
#include "harness/ScriptedPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reports errno, so call it straight after the failing call, before anything else can change it.
[[noreturn]] void harnessFailure(const char* what)
{
    std::fprintf(stderr, "scripted peer: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

// Adds O_NONBLOCK to the flags already set. The drain loops in serve() and idle() depend on it:
// they stop when a read fails for lack of data.
void makeNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        harnessFailure("fcntl");
}

// The address keeps port 0, so the kernel picks a free port, which getsockname then reads back for
// the caller.
int boundSocket(int type, uint16_t* port)
{
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0)
        harnessFailure("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        harnessFailure("bind");
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        harnessFailure("getsockname");
    if (port != nullptr)
        *port = ntohs(address.sin_port);
    makeNonBlocking(fd);
    return fd;
}

} // namespace

ScriptedPeer::ScriptedPeer(Link link, Framing framing)
    : link_(link)
    , framing_(framing)
{
    int wake[2];
    if (pipe(wake) < 0)
        harnessFailure("pipe");
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    // Only the read end needs this: serve() empties the pipe until read fails.
    makeNonBlocking(wakeRead_);

    switch (link_) {
    case Link::Tcp: {
        listenFd_ = boundSocket(SOCK_STREAM, &port_);
        const int one = 1;
        setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (listen(listenFd_, 16) < 0)
            harnessFailure("listen");
        break;
    }
    case Link::Udp:
        listenFd_ = boundSocket(SOCK_DGRAM, &port_);
        strangerFd_ = boundSocket(SOCK_DGRAM, nullptr);
        break;
    case Link::Pty: {
        listenFd_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (listenFd_ < 0 || grantpt(listenFd_) < 0 || unlockpt(listenFd_) < 0)
            harnessFailure("posix_openpt");
        // ptsname may return a static buffer, so the path is copied into the string.
        ptyPath_ = ptsname(listenFd_);
        makeNonBlocking(listenFd_);
        break;
    }
    }
    // Started last, because the thread uses the descriptors set up above without taking the mutex.
    thread_ = std::thread([this] { run(); });
}

// The thread can be waiting in two places, so both are woken: the condition variable for run(),
// the pipe for the poll in serve(). Descriptors are closed only after the join, when the thread
// can no longer use them.
ScriptedPeer::~ScriptedPeer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        armed_ = false;
    }
    changed_.notify_all();
    const char wake = 'q';
    (void)!write(wakeWrite_, &wake, 1);
    thread_.join();
    closeConnection();
    for (int fd : {listenFd_, strangerFd_, wakeRead_, wakeWrite_}) {
        if (fd >= 0)
            close(fd);
    }
}

// Call it only when no round is running, that is at first or after end(): while serving, the
// thread uses the chunks, pending_ and sent_ without the mutex.
void ScriptedPeer::begin(std::vector<ReplyChunk> chunks)
{
    std::unique_lock<std::mutex> lock(mutex_);
    chunks_ = std::move(chunks);
    nextChunk_ = 0;
    pending_.clear();
    sent_.clear();
    armed_ = true;
    changed_.notify_all();
    // The wait releases the mutex, which lets run() set serving_.
    changed_.wait(lock, [this] { return serving_; });
}

// Disarms first, then writes the byte that ends the poll. On return the thread is parked again, so
// sent() can be read without a lock.
void ScriptedPeer::end()
{
    std::unique_lock<std::mutex> lock(mutex_);
    armed_ = false;
    const char wake = 'e';
    (void)!write(wakeWrite_, &wake, 1);
    changed_.wait(lock, [this] { return !serving_; });
}

void ScriptedPeer::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        changed_.wait(lock, [this] { return armed_ || quit_; });
        if (quit_)
            break;
        serving_ = true;
        changed_.notify_all();
        // serve() runs unlocked; otherwise end() could never take the mutex to disarm it.
        lock.unlock();
        serve();
        // Runs before serving_ is cleared, so the link is already empty when end() returns.
        idle();
        lock.lock();
        serving_ = false;
        changed_.notify_all();
    }
}

void ScriptedPeer::serve()
{
    uint8_t buffer[8192];
    for (;;) {
        pollfd fds[3] = {};
        nfds_t n = 0;
        fds[n++] = {wakeRead_, POLLIN, 0};
        fds[n++] = {listenFd_, POLLIN, 0};
        // The connection takes the third slot only while one is open, hence the n == 3 test below.
        if (connFd_ >= 0)
            fds[n++] = {connFd_, POLLIN, 0};
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR)
                continue;
            harnessFailure("poll");
        }
        if ((fds[0].revents & POLLIN) != 0) {
            char drop[16];
            while (read(wakeRead_, drop, sizeof drop) > 0) { }
            std::lock_guard<std::mutex> lock(mutex_);
            // A wake byte alone does not stop the round. One left by an end() without a begin() is
            // drained here and serving goes on.
            if (!armed_)
                return;
        }
        if (link_ == Link::Tcp) {
            if ((fds[1].revents & POLLIN) != 0) {
                const int fd = accept(listenFd_, nullptr, nullptr);
                if (fd >= 0) {
                    // A reconnecting master has given up the old connection.
                    closeConnection();
                    connFd_ = fd;
                    makeNonBlocking(connFd_);
                    // Half a request from the old connection must not be joined to bytes from the
                    // new one.
                    pending_.clear();
                }
            }
            // If this pass has just accepted a connection, revents still describes the old one.
            // The new socket does not block, so a recv that comes too early yields EAGAIN and
            // leaves it open.
            if (connFd_ >= 0 && n == 3 && fds[2].revents != 0) {
                const ssize_t got = recv(connFd_, buffer, sizeof buffer, 0);
                if (got > 0)
                    onRequestBytes(buffer, static_cast<size_t>(got), nullptr, 0);
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    closeConnection();
            }
        } else if (link_ == Link::Udp) {
            if ((fds[1].revents & POLLIN) != 0) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                const ssize_t got =
                    recvfrom(listenFd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
                if (got > 0) {
                    // Each datagram starts a request afresh; leftovers of an earlier one are
                    // dropped.
                    pending_.clear();
                    onRequestBytes(buffer, static_cast<size_t>(got), &from, fromLen);
                }
            }
        } else {
            // Input is checked before the hang-up, so bytes written just before the slave side
            // closed are still read.
            if ((fds[1].revents & POLLIN) != 0) {
                const ssize_t got = read(listenFd_, buffer, sizeof buffer);
                if (got > 0)
                    onRequestBytes(buffer, static_cast<size_t>(got), nullptr, 0);
            } else if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) {
                // No slave side open at the moment: do not spin on the hang-up.
                usleep(200);
            }
        }
    }
}

// Discards requests that arrived too late, so they cannot use up the first chunks of the next
// input.
void ScriptedPeer::idle()
{
    closeConnection();
    uint8_t buffer[8192];
    if (link_ == Link::Udp) {
        while (recv(listenFd_, buffer, sizeof buffer, 0) > 0) { }
    } else if (link_ == Link::Pty) {
        while (read(listenFd_, buffer, sizeof buffer) > 0) { }
    }
}

void ScriptedPeer::closeConnection()
{
    if (connFd_ >= 0) {
        close(connFd_);
        // The reset makes a repeated call do nothing and takes the descriptor out of the next
        // poll.
        connFd_ = -1;
    }
}

bool ScriptedPeer::requestComplete() const
{
    switch (framing_) {
    case Framing::Mbap:
    case Framing::MbapWrap:
        if (link_ == Link::Udp)
            return true;
        // The size test comes first, as it guards bytes 4 and 5. With a length field of 6 the
        // request is complete at 12 bytes.
        return pending_.size() >= 6 && pending_.size() >= 6u + ((static_cast<size_t>(pending_[4]) << 8) | pending_[5]);
    case Framing::Ascii:
        return !pending_.empty() && pending_.back() == '\n';
    case Framing::Rtu:
        break;
    }
    // An RTU request has no length field; the master writes it in one piece.
    return !pending_.empty();
}

// Collects bytes until requestComplete() agrees, since a stream can deliver a request in parts.
// Everything collected by then counts as one request and uses up one chunk.
void ScriptedPeer::onRequestBytes(const uint8_t* bytes, size_t count, const void* from, unsigned fromLen)
{
    pending_.insert(pending_.end(), bytes, bytes + count);
    if (!requestComplete())
        return;
    if (nextChunk_ >= chunks_.size()) {
        // Script exhausted: stay silent, the master runs into its time-out.
        sent_.push_back({pending_, {}, 0});
        pending_.clear();
        return;
    }
    const ReplyChunk& chunk = chunks_[nextChunk_++];
    std::vector<uint8_t> reply = mendReply(framing_, chunk, pending_);
    // Recorded before sending, so sent_ holds the full mended reply even if the master stops
    // reading halfway.
    sent_.push_back({pending_, reply, chunk.flags});
    pending_.clear();
    sendReply(reply, chunk.flags, from, fromLen);
}

void ScriptedPeer::writeAllTo(int fd, const uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process. The pseudo-terminal is not a socket and needs write.
        const ssize_t n = link_ == Link::Tcp ? send(fd, bytes + done, count - done, MSG_NOSIGNAL)
                                             : write(fd, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            // The master may have given up and stopped reading: do not wait for ever.
            if (poll(&p, 1, 50) <= 0)
                return;
            continue;
        }
        return; // the master closed its end
    }
}

void ScriptedPeer::sendReply(const std::vector<uint8_t>& reply, uint8_t flags, const void* to, unsigned toLen)
{
    // A single byte is not split, so neither part is ever empty; 5 bytes go out as 2 and 3.
    const bool split = (flags & ReplyChunk::SplitSend) != 0 && reply.size() > 1;
    const size_t first = split ? reply.size() / 2 : reply.size();
    switch (link_) {
    case Link::Udp: {
        // UDP has no connection to close, so CloseAfter here means that the reply comes from the
        // other socket's port.
        const bool stranger = (flags & ReplyChunk::CloseAfter) != 0;
        const int fd = stranger ? strangerFd_ : listenFd_;
        const auto* address = static_cast<const sockaddr*>(to);
        sendto(fd, reply.data(), first, 0, address, toLen);
        if (split)
            sendto(fd, reply.data() + first, reply.size() - first, 0, address, toLen);
        break;
    }
    case Link::Tcp:
        if (connFd_ < 0)
            return;
        writeAllTo(connFd_, reply.data(), first);
        if (split) {
            // The pause gives the master a chance to read the first part alone before the second
            // joins it.
            usleep(100);
            writeAllTo(connFd_, reply.data() + first, reply.size() - first);
        }
        if ((flags & ReplyChunk::CloseAfter) != 0)
            closeConnection();
        break;
    case Link::Pty:
        writeAllTo(listenFd_, reply.data(), first);
        if (split) {
            usleep(100);
            writeAllTo(listenFd_, reply.data() + first, reply.size() - first);
        }
        break;
    }
}
