// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <sys/socket.h>

/// The one socket of an IP master: owns the descriptor (closed on destruction,
/// moved, never copied), always non-blocking and close-on-exec. Every call
/// reports an IpSocket::Io: what happened and how many bytes moved. Nothing here
/// allocates, so the calls suit the per-transaction path.
class IpSocket {
public:
    /// What a call came to.
    enum Status {
        Done,     ///< bytes moved (count > 0), or the wait/connect succeeded
        TimedOut, ///< nothing within the time allowed; for a call that does not wait, nothing there
        Closed,   ///< the peer ended the stream, or an empty datagram came
        Failed    ///< the system call failed; error holds errno
    };
    /// The outcome of one call.
    struct Io {
        /// What happened.
        Status status;
        /// Bytes moved (Done; with TimedOut, what a partial send took).
        int count;
        /// errno of a failure (Failed, and Closed from connect), else 0.
        int error;
    };

    /// No descriptor yet.
    IpSocket() = default;
    /// Closes the descriptor, without waiting.
    ~IpSocket();
    /// Takes over other's descriptor; other is left closed.
    IpSocket(IpSocket&& other) noexcept;
    /// Closes this descriptor and takes over other's; other is left closed.
    IpSocket& operator=(IpSocket&& other) noexcept;
    IpSocket(const IpSocket&) = delete;
    IpSocket& operator=(const IpSocket&) = delete;

    /// Replaces any open descriptor with a new socket; false (and closed) on failure.
    bool open(int family, int type, int protocol);
    /// With lingerMs > 0 first shuts the sending side and waits up to lingerMs for
    /// the peer to answer; where the shutdown fails (a datagram socket, a reset
    /// connection) nobody would answer, so there is no wait. Closing twice is harmless.
    void close(int lingerMs = 0);
    /// A descriptor is open.
    bool isOpen() const { return fd_ != -1; }
    /// The descriptor, -1 when closed.
    int fd() const { return fd_; }

    /// setsockopt with an int value; a refused option is not an error worth failing for.
    void setIntOption(int level, int name, int value);
    /// Switches between blocking calls (bounded by setKernelTimeouts) and non-blocking ones.
    void setBlocking(bool on);
    /// The kernel's time-out of blocking sends and receives (SO_SNDTIMEO, SO_RCVTIMEO).
    void setKernelTimeouts(int timeoutMs);
    /// Takes over the descriptor of an open socket, closing any of its own.
    void adopt(int fd);
    /// Gives up the descriptor without closing it; -1 when closed.
    int release();
    /// Connects within timeoutMs: Done; TimedOut; Closed when no connection came
    /// about (refused, unreachable: error tells); Failed when the wait itself failed.
    Io connect(const sockaddr* address, socklen_t size, int timeoutMs);

    /// One send at once and, only when the send buffer is full, one wait for
    /// writability and one more send. Done with the whole count, TimedOut on a
    /// time-out or a partial send, Failed otherwise. Never raises SIGPIPE. to is
    /// the destination of a datagram, nullptr on a connected socket. Inline: it
    /// is on every exchange's path.
    Io send(const uint8_t* bytes, int count, int timeoutMs, const sockaddr* to = nullptr, socklen_t toSize = 0)
    {
        const ssize_t n = ::sendto(fd_, bytes, static_cast<size_t>(count), SendFlags, to, toSize);
        return n == count ? Io{Done, count, 0} : notAllSent(n, bytes, count, timeoutMs, to, toSize);
    }
    /// One receive that does not wait (interrupted ones are repeated): Done with
    /// the count, TimedOut when nothing is waiting, Closed at end of stream or on
    /// an empty datagram, Failed otherwise. Inline: it is on every exchange's path.
    Io receiveNow(uint8_t* buffer, int size)
    {
        const ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
        return n > 0 ? Io{Done, static_cast<int>(n), 0} : noBytesReceived(n, buffer, size);
    }
    /// receiveNow, also telling the sender of a datagram.
    Io receiveFromNow(uint8_t* buffer, int size, sockaddr_storage* sender);
    /// Waits up to timeoutMs for input (or end of stream, or an error): Done, TimedOut or Failed.
    Io waitReadable(int timeoutMs);

    /// Byte-count form of an outcome, for the calls that report one: count when
    /// done, 0 on time-out, -1 otherwise.
    static int byteCount(const Io& io) { return io.status == Done ? io.count : io.status == TimedOut ? 0 : -1; }

private:
    static constexpr int SendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;

    // send's outcome when the first send did not take all (n < count).
    Io notAllSent(ssize_t n, const uint8_t* bytes, int count, int timeoutMs, const sockaddr* to, socklen_t toSize);
    // receiveNow's outcome when the receive brought no bytes (n <= 0).
    Io noBytesReceived(ssize_t n, uint8_t* buffer, int size);

    int fd_ = -1;
};
