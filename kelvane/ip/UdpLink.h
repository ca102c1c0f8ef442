// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/SocketLink.h>

/// A datagram socket as an IpLink, not connected: it sends to the first address
/// of the list and takes only its peer's datagrams as replies; others are
/// reported to the discard sink and do not restart the time-out. A clean
/// exchange is one sendto and one recvfrom.
class UdpLink : public SocketLink {
public:
    /// The kernel's buffers: one largest frame each way.
    static constexpr int BufferSize = 260;

    /// Makes the socket for the first address; no packet is sent. An empty
    /// list gives ConnectError, no socket OpenError.
    MbusResult connect(const IpAddressList& addresses, int timeoutMs) override;
    int peerIndex() const override { return 0; }
    /// A failed socket gives IoError.
    MbusResult send(const uint8_t* bytes, int count) override;
    /// One datagram of the peer, cut to maxCount (minCount is not used). An
    /// empty datagram or a failure gives IoError, a host that reported the port
    /// unreachable ConnectError.
    MbusResult receive(uint8_t* buffer, int minCount, int maxCount, int* received) override;
    MbusResult receiveMore(uint8_t* buffer, int minCount, int maxCount, int* received) override;

private:
    MbusResult datagramResult(ssize_t n, const sockaddr_storage& sender, uint8_t* buffer, int* received);
    bool isPeer(const sockaddr_storage& sender) const;

    sockaddr_storage peer_ = {};
    socklen_t peerSize_ = 0;
};
