// SPDX-License-Identifier: MIT
#pragma once

/// Waits for one socket with poll(), so any descriptor number works (a select()
/// set holds only descriptors below FD_SETSIZE). A signal does not shorten the
/// wait: an interrupted poll resumes with what is left of the time-out.
class SocketWait {
public:
    /// The socket is ready, the time ran out, or poll() failed.
    enum Outcome { Ready, TimedOut, Failed };

    /// Readable covers data, end of stream and a pending error alike: the next
    /// receive tells which.
    static Outcome readable(int fd, int timeoutMs);
    /// Writable covers a finished or failed connect: SO_ERROR tells which.
    static Outcome writable(int fd, int timeoutMs);

private:
    static Outcome forEvents(int fd, short events, int timeoutMs);
};
