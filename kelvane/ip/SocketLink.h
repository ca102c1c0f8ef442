// SPDX-License-Identifier: MIT
#pragma once

#include <sys/socket.h>

#include <kelvane/ip/IpLink.h>
#include <kelvane/ip/IpSocket.h>
#include <kelvane/util/Deadline.h>

/// What the TCP and the UDP link share: one socket, blocking once open, whose
/// sends and receives the kernel bounds by the time-out (SO_SNDTIMEO,
/// SO_RCVTIMEO, set by setTimeout), so that a clean exchange costs one system
/// call per direction. A call the kernel cuts short (a signal, a reply in
/// pieces) goes on with waits on the socket, within what is left of the time-out.
class SocketLink : public IpLink {
public:
    void close(int lingerMs) override;
    bool isOpen() const override;
    void setTimeout(int timeoutMs) override;
    MbusResult receiveNow(uint8_t* buffer, int maxCount, int* received) override;
    MbusResult waitReadable(int waitMs) override;

    /// The descriptor, -1 when closed: for tests.
    int fd() const { return socket_.fd(); }

protected:
    /// Sends count bytes to (nullptr on a connected socket) within the
    /// time-out; a failure of the socket gives brokenResult.
    MbusResult sendBytes(
        const uint8_t* bytes, int count, const sockaddr* to, socklen_t toSize, MbusResult brokenResult);
    /// Starts the time-out of a reply.
    void startReply() { replyEnd_.start(static_cast<uint64_t>(timeoutMs_)); }
    /// Waits for input within what is left of the reply's time-out: Success,
    /// ReplyTimeout or IoError.
    MbusResult waitForReply();

    /// The socket, closed while the link is.
    IpSocket socket_;
    /// The time-out of sends and receives, as last set.
    int timeoutMs_ = 1000;

private:
    MbusResult sendRest(
        const uint8_t* bytes, int count, int done, const sockaddr* to, socklen_t toSize, MbusResult brokenResult);

    Deadline replyEnd_;
};
