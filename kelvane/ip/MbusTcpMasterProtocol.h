// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/MbusIpClientBase.h>

// MODBUS/TCP master: one TCP connection, MBAP-framed requests, one outstanding
// request at a time. Also the base of the RTU- and ASCII-over-TCP masters,
// which replace only exchangeFrame and the default port.
class MbusTcpMasterProtocol : public MbusIpClientBase {
public:
    // 7 MBAP header bytes and a PDU of up to 253 bytes.
    static constexpr int FrameSize = 260;

    MbusTcpMasterProtocol();
    ~MbusTcpMasterProtocol() override;

    // Attempts with retries and reconnections after InvalidFrame, InvalidReply and
    // ReplyTimeout; the reconnection after a final time-out is deferred to the next call.
    MbusResult transact(int slave, int functionCode, const uint8_t* requestData, int requestLen, uint8_t* replyData,
        int replyLen, int* actualLen) override;
    // Non-blocking connect bounded by the reply time-out, then the socket options.
    MbusResult connectLink() override;
    // One request and its reply, no retries.
    virtual MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen);

    // closeLink() then connectLink().
    MbusResult reconnect();
    // Text command to unit 1 through holding registers at address 9999; answer holds 256 bytes.
    MbusResult sendDeviceCommand(const char* command, char* answer);

    // Throws away bytes already waiting. 0, or -1 when the peer closed or the socket failed.
    int discardPendingInput();
    // One wait for writability, then one send: count when all went, 0 on time-out
    // or a partial send, -1 on failure. Never raises SIGPIPE.
    int sendFrame(const uint8_t* bytes, int count, int timeoutMs);
    // Exactly count bytes, each wait bounded by timeoutMs: count, 0 on time-out,
    // -1 when the peer closed or on failure.
    int receiveExact(uint8_t* buffer, int count, int timeoutMs);

protected:
    // receiveBytes over replyTimeoutMs as a result: ReplyTimeout, ConnectionClosed or Success.
    MbusResult receiveReply(uint8_t* buffer, int count, bool waitFirst);
    // The start of a reply, waiting first: at least minCount bytes, and up to
    // maxCount of those already waiting, so that a reply of the expected size
    // comes in with one receive. *received gets the count on Success.
    MbusResult receiveReplyStart(uint8_t* buffer, int minCount, int maxCount, int* received);
    // Like receiveExact; without waitFirst it tries a receive before the first
    // wait, which saves a poll when the bytes are already there.
    int receiveBytes(uint8_t* buffer, int count, int timeoutMs, bool waitFirst);
    // Receives until at least minCount bytes are in, each receive asking for
    // up to maxCount: the count received, 0 on time-out, -1 when the peer
    // closed or on failure.
    int receiveRange(uint8_t* buffer, int minCount, int maxCount, int timeoutMs, bool waitFirst);

    uint8_t frameBuffer[FrameSize];
    // The connection is renewed at the start of the next transaction.
    int reconnectPending = 0;
};
