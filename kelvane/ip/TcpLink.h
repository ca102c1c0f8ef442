// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/SocketLink.h>

/// A TCP connection as an IpLink. connect tries the addresses staggered
/// (StaggeredConnect) and sets the connection's options; a clean reply then
/// comes in with one receive that the kernel's time-out bounds.
class TcpLink : public SocketLink {
public:
    /// The kernel's buffers: one largest frame each way.
    static constexpr int BufferSize = 260;

    MbusResult connect(const IpAddressList& addresses, int timeoutMs) override;
    int peerIndex() const override { return peer_; }
    /// A failed socket gives ConnectionClosed.
    MbusResult send(const uint8_t* bytes, int count) override;
    /// A failed socket gives ConnectionClosed, as its end does.
    MbusResult receive(uint8_t* buffer, int minCount, int maxCount, int* received) override;
    MbusResult receiveMore(uint8_t* buffer, int minCount, int maxCount, int* received) override;

private:
    MbusResult receiveRest(uint8_t* buffer, int got, int minCount, int maxCount, int* received);
    void setConnectionOptions();

    int peer_ = 0;
};
