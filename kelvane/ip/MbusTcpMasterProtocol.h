// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/MbusIpClientBase.h>

/// MODBUS/TCP master: one TCP connection, MBAP-framed requests, one outstanding
/// request at a time. Also the base of the RTU- and ASCII-over-TCP masters,
/// which replace only the framing (made in their constructors) and the default port.
class MBUS_EXPORT MbusTcpMasterProtocol : public MbusIpClientBase {
public:
    /// 7 MBAP header bytes and a PDU of up to 253 bytes.
    static constexpr int FrameSize = 260;

    MbusTcpMasterProtocol();
    ~MbusTcpMasterProtocol() override;

    /// Non-blocking connect to each address of the last openHost in turn until
    /// one takes it, all within one reply time-out (a refused address moves on
    /// to the next, a time-out ends the attempt: ConnectError), then the socket
    /// options. No socket: OpenError; the wait itself failing: IoError.
    MbusResult connectLink() override;
    /// One request and its reply in this master's framing, no retries.
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) override;

    /// closeLink() then connectLink().
    MbusResult reconnect();
    /// Text command to unit 1 through holding registers at address 9999; answer holds 256 bytes.
    MbusResult sendDeviceCommand(const char* command, char* answer);

    /// Throws away bytes already waiting. 0, or -1 when the peer closed or the socket failed.
    int discardPendingInput();
    /// One wait for writability, then one send: count when all went, 0 on time-out
    /// or a partial send, -1 on failure. Never raises SIGPIPE.
    int sendFrame(const uint8_t* bytes, int count, int timeoutMs);
    /// Exactly count bytes, each wait bounded by timeoutMs: count, 0 on time-out,
    /// -1 when the peer closed or on failure.
    int receiveExact(uint8_t* buffer, int count, int timeoutMs);

protected:
    /// SOCK_STREAM.
    int linkSocketType() const override;
    /// Renews the connection when the last transaction ended in a final time-out.
    MbusResult beforeAttempts() override;
    /// InvalidFrame, InvalidReply and ReplyTimeout.
    bool isRetryable(MbusResult result) const override;
    /// A new connection; after a final time-out it is deferred to the start of
    /// the next transaction, since the slave may still answer.
    MbusResult recoverFrom(MbusResult result, bool lastAttempt) override;
    /// Reads what is waiting; the peer's end of stream or a failure means the
    /// connection is gone: ConnectionClosed.
    MbusResult dropStaleInput() override;
    /// A full send buffer gives SendTimeout, a failure ConnectionClosed.
    MbusResult sendRequest(const uint8_t* frame, int length) override;
    /// The framing's minimum first (with up to its first-read size of bytes
    /// that are already there, so that a reply of the expected size comes in
    /// with one receive), then the rest of the size the framing decides; a
    /// reply that tells its own length may take more rounds, each reading up to
    /// where the bytes so far show it goes on. Bytes past the frame that come
    /// along are never looked at: the next exchange's discard drops them all the same.
    MbusResult receiveReply(int replyLen, int* frameLen) override;
    /// Receives until at least minCount bytes are in, each receive asking for up
    /// to maxCount and each wait bounded by timeoutMs; without waitFirst it tries
    /// a receive before the first wait, which saves a poll when the bytes are
    /// already there. Every chunk is traced as received. The count received
    /// (minCount to maxCount), 0 on time-out (or a minCount below 1), -1 when
    /// the peer closed or on failure.
    int receiveRange(uint8_t* buffer, int minCount, int maxCount, int timeoutMs, bool waitFirst);

    /// The MBAP frame being sent or read.
    uint8_t frameBuffer[FrameSize];
    /// The connection is renewed at the start of the next transaction.
    int reconnectPending = 0;

private:
    MBUS_INTERNAL MbusResult receiveStream(uint8_t* buffer, int minCount, int maxCount, bool waitFirst, int* received);
    MBUS_INTERNAL void setConnectionOptions();
};
