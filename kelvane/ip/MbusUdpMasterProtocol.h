// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/MbusIpClientBase.h>

/// MODBUS over UDP: MBAP-framed requests, one per datagram, on an unconnected
/// socket. Retries only after time-outs, each with a new transaction identifier.
class MBUS_EXPORT MbusUdpMasterProtocol : public MbusIpClientBase {
public:
    /// 7 MBAP header bytes and a PDU of up to 253 bytes.
    static constexpr int FrameSize = 260;

    MbusUdpMasterProtocol();
    ~MbusUdpMasterProtocol() override;

    /// Creates the non-blocking datagram socket for the first address of the
    /// last openHost; no connection is made. No socket: OpenError.
    MbusResult connectLink() override;
    /// One request and its reply, no retries.
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) override;

    /// Throws away datagrams already waiting; reports nothing.
    void discardPendingDatagrams();
    /// count, 0 on time-out or a partial send, -1 on failure.
    int sendDatagram(const uint8_t* bytes, int count, int timeoutMs);
    /// Size of the peer's reply datagram (cut to FrameSize), 0 on time-out, -1 on
    /// failure or an empty datagram. Datagrams from other senders are ignored.
    int receiveDatagram(uint8_t* buffer, int timeoutMs);

protected:
    /// SOCK_DGRAM.
    int linkSocketType() const override;
    /// Retries only after ReplyTimeout, each with a new transaction identifier.
    bool isRetryable(MbusResult result) const override;
    /// Drops waiting datagrams silently; always Success.
    MbusResult dropStaleInput() override;
    /// One datagram to the peer; a full send buffer gives SendTimeout, a failure IoError.
    MbusResult sendRequest(const uint8_t* frame, int length) override;
    /// The peer's next datagram is the reply, whatever it holds; one from another
    /// sender is traced as discarded and does not restart the time-out. A failed
    /// receive is an IoError, or ConnectError where the host reported the port
    /// unreachable.
    MbusResult receiveReply(int replyLen, int* frameLen) override;
    /// The next datagram from the peer within timeoutMs: Success with its size
    /// (cut to size) in *received, ReplyTimeout, ConnectError where the host
    /// reported the port unreachable, IoError for an empty datagram or a failure.
    MbusResult receivePeerDatagram(uint8_t* buffer, int size, int timeoutMs, int* received);

    /// The MBAP datagram being sent or read.
    uint8_t frameBuffer[FrameSize];

private:
    MBUS_INTERNAL bool isPeer(const sockaddr_storage& sender) const;
};
