// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/MbusIpClientBase.h>

/// MODBUS over UDP: MBAP-framed requests, one per datagram, on an unconnected
/// socket. Retries only after time-outs, each with a new transaction identifier.
class MbusUdpMasterProtocol : public MbusIpClientBase {
public:
    /// 7 MBAP header bytes and a PDU of up to 253 bytes.
    static constexpr int FrameSize = 260;

    MbusUdpMasterProtocol();
    ~MbusUdpMasterProtocol() override;

    /// Throws away datagrams already waiting; reports nothing.
    void discardPendingDatagrams();
    /// count, 0 on time-out or a partial send, -1 on failure.
    int sendDatagram(const uint8_t* bytes, int count, int timeoutMs);
    /// Size of the peer's reply datagram (cut to FrameSize), 0 on time-out, -1 on
    /// failure or an empty datagram. Datagrams from other senders are ignored.
    int receiveDatagram(uint8_t* buffer, int timeoutMs);

protected:
    /// MODBUS over UDP on link (not null), which it owns.
    explicit MbusUdpMasterProtocol(std::unique_ptr<IpLink> link);

    /// SOCK_DGRAM.
    int linkSocketType() const override;
    /// Retries only after ReplyTimeout, each with a new transaction identifier.
    bool isRetryable(MbusResult result) const override;
};
