// SPDX-License-Identifier: MIT
#include <kelvane/ip/UdpLink.h>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>

#include <kelvane/ip/IpAddressList.h>

namespace {

// Still waiting for the peer's datagram: the call above goes on.
constexpr MbusResult KeepWaiting = static_cast<MbusResult>(-1);

} // namespace

MbusResult UdpLink::connect(const IpAddressList& addresses, int /*timeoutMs*/)
{
    // Closing comes first, so a refused call, even one with an empty list, leaves no earlier
    // socket in use.
    socket_.close();
    if (addresses.size() == 0)
        return ConnectError;
    // The address is copied because send() and isPeer() need it long after this call.
    std::memcpy(&peer_, addresses.address(0), addresses.addressSize(0));
    peerSize_ = addresses.addressSize(0);
    if (!socket_.open(addresses.family(0), SOCK_DGRAM, IPPROTO_UDP))
        return OpenError;
    socket_.setIntOption(SOL_SOCKET, SO_SNDBUF, BufferSize);
    socket_.setIntOption(SOL_SOCKET, SO_RCVBUF, BufferSize);
    socket_.setBlocking(true);
    // The kernel's own time-out lets receive() block in a single recvfrom without polling first.
    socket_.setKernelTimeouts(timeoutMs_);
    return Success;
}

MbusResult UdpLink::send(const uint8_t* bytes, int count)
{
    return sendBytes(bytes, count, reinterpret_cast<const sockaddr*>(&peer_), peerSize_, IoError);
}

// Tries one blocking recvfrom and hands over to receiveMore() only when a signal or a stranger's
// datagram used it up.
MbusResult UdpLink::receive(uint8_t* buffer, int /*minCount*/, int maxCount, int* received)
{
    startReply();
    sockaddr_storage sender;
    socklen_t senderSize = sizeof sender;
    const ssize_t n = ::recvfrom(
        socket_.fd(), buffer, static_cast<size_t>(maxCount), 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    // On a blocking socket this errno means the kernel's time-out ran out. It is tested here
    // because datagramResult() would turn it into IoError.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        *received = 0;
        return ReplyTimeout;
    }
    const MbusResult result = datagramResult(n, sender, buffer, received);
    return result != KeepWaiting ? result : receiveMore(buffer, 1, maxCount, received);
}

MbusResult UdpLink::receiveMore(uint8_t* buffer, int /*minCount*/, int maxCount, int* received)
{
    for (;;) {
        const MbusResult waited = waitForReply();
        if (waited != Success) {
            *received = 0;
            return waited;
        }
        sockaddr_storage sender;
        socklen_t senderSize = sizeof sender;
        // MSG_DONTWAIT keeps the wait in waitForReply(): a datagram can be dropped after the
        // socket was reported readable, and a blocking call would then wait a second time.
        const ssize_t n = ::recvfrom(socket_.fd(), buffer, static_cast<size_t>(maxCount), MSG_DONTWAIT,
            reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        const MbusResult result = datagramResult(n, sender, buffer, received);
        if (result != KeepWaiting)
            return result;
    }
}

// Reads errno, so nothing may come between recvfrom and this call. *received is above 0 only on
// Success.
MbusResult UdpLink::datagramResult(ssize_t n, const sockaddr_storage& sender, uint8_t* buffer, int* received)
{
    *received = 0;
    if (n < 0) {
        if (errno == EINTR)
            return KeepWaiting;
        return errno == ECONNRESET || errno == ECONNREFUSED ? ConnectError : IoError;
    }
    // The sender is checked before the length, so a stranger's empty datagram is discarded while
    // the peer's ends the call with IoError.
    if (!isPeer(sender)) {
        reportDiscarded(buffer, static_cast<int>(n));
        return KeepWaiting;
    }
    if (n == 0)
        return IoError;
    *received = static_cast<int>(n);
    return Success;
}

// Compares fields, not whole structures, whose padding or flow label may differ for the same peer.
// A datagram from the peer's host but another port is refused.
bool UdpLink::isPeer(const sockaddr_storage& sender) const
{
    if (sender.ss_family != peer_.ss_family)
        return false;
    if (sender.ss_family == AF_INET6) {
        const sockaddr_in6& a = reinterpret_cast<const sockaddr_in6&>(sender);
        const sockaddr_in6& b = reinterpret_cast<const sockaddr_in6&>(peer_);
        return a.sin6_port == b.sin6_port && std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
    }
    const sockaddr_in& a = reinterpret_cast<const sockaddr_in&>(sender);
    const sockaddr_in& b = reinterpret_cast<const sockaddr_in&>(peer_);
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}
