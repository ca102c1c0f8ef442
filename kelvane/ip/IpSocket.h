// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <sys/socket.h>

/// One socket of an IP link: owns the descriptor (closed on destruction, moved,
/// never copied), close-on-exec, made non-blocking (a link switches it to
/// blocking once connected). Every call reports an IpSocket::Io: what happened
/// and how many bytes moved. Nothing here allocates, so the calls suit the
/// per-transaction path.
class IpSocket {
public:
    /// What a call came to.
    enum Status {
        Done,     ///< bytes moved (count > 0), or the wait succeeded
        TimedOut, ///< nothing within the time allowed; for a call that does not wait, nothing there
        Closed,   ///< the peer ended the stream, or an empty datagram came
        Failed    ///< the system call failed; error holds errno
    };
    /// The outcome of one call.
    struct Io {
        /// What happened.
        Status status;
        /// Bytes moved (Done).
        int count;
        /// errno of a failure (Failed), else 0.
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
    /// One receive that does not wait (interrupted ones are repeated): Done with
    /// the count, TimedOut when nothing is waiting, Closed at end of stream or on
    /// an empty datagram, Failed otherwise. Inline: it is on every exchange's path.
    Io receiveNow(uint8_t* buffer, int size)
    {
        const ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
        return n > 0 ? Io{Done, static_cast<int>(n), 0} : noBytesReceived(n, buffer, size);
    }
    /// Waits up to timeoutMs for input (or end of stream, or an error): Done, TimedOut or Failed.
    Io waitReadable(int timeoutMs);

private:
    // receiveNow's outcome when the receive brought no bytes (n <= 0).
    Io noBytesReceived(ssize_t n, uint8_t* buffer, int size);

    int fd_ = -1;
};
