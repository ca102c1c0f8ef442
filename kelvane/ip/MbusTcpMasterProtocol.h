// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/MbusIpClientBase.h>

/// MODBUS/TCP master: one TCP connection, MBAP-framed requests, one outstanding
/// request at a time. Also the base of the RTU- and ASCII-over-TCP masters,
/// which choose another framing and default port, and of a MODBUS/TCP master
/// over another link (the protected constructor).
class MBUS_EXPORT MbusTcpMasterProtocol : public MbusIpClientBase {
public:
    /// 7 MBAP header bytes and a PDU of up to 253 bytes.
    static constexpr int FrameSize = 260;

    MbusTcpMasterProtocol();
    ~MbusTcpMasterProtocol() override;

    /// Connects to the addresses of the last openHost as MbusIpClientBase
    /// describes; a renewal left pending by the last transaction is dropped.
    MbusResult connectLink() override;

    /// closeLink() then connectLink().
    MbusResult reconnect();
    /// Text command to unit 1 through holding registers at address 9999; answer holds 256 bytes.
    MbusResult sendDeviceCommand(const char* command, char* answer);

    /// Throws away bytes already waiting. 0, or -1 when the peer closed or the socket failed.
    int discardPendingInput();
    /// Sends count bytes within timeoutMs: count when all went, 0 on time-out
    /// or a partial send, -1 on failure. Never raises SIGPIPE.
    int sendFrame(const uint8_t* bytes, int count, int timeoutMs);
    /// Exactly count bytes within timeoutMs: count, 0 on time-out, -1 when the
    /// peer closed or on failure.
    int receiveExact(uint8_t* buffer, int count, int timeoutMs);

protected:
    /// MODBUS/TCP over link (not null), which it owns: a TLS link, say.
    MBUS_INTERNAL explicit MbusTcpMasterProtocol(std::unique_ptr<IpLink> link);
    /// Another framing (not null) over link (not null), on defaultPort.
    MBUS_INTERNAL MbusTcpMasterProtocol(
        std::unique_ptr<IpLink> link, std::unique_ptr<Framing> streamFraming, uint16_t defaultPort);

    /// SOCK_STREAM.
    int linkSocketType() const override;
    /// Renews the connection when the last transaction ended in a final time-out.
    MbusResult beforeAttempts() override;
    /// InvalidFrame, InvalidReply and ReplyTimeout.
    bool isRetryable(MbusResult result) const override;
    /// A new connection; after a final time-out it is deferred to the start of
    /// the next transaction, since the slave may still answer.
    MbusResult recoverFrom(MbusResult result, bool lastAttempt) override;

    /// The connection is renewed at the start of the next transaction.
    int reconnectPending = 0;

private:
    MBUS_INTERNAL void useTimeout(int timeoutMs);
    MBUS_INTERNAL void restoreTimeout(int timeoutMs);
};
