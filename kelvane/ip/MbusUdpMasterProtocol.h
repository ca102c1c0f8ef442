// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/MbusIpClientBase.h>

// MODBUS over UDP: MBAP-framed requests, one per datagram, on an unconnected
// socket. Retries only after time-outs, each with a new transaction identifier.
class MbusUdpMasterProtocol : public MbusIpClientBase {
public:
    static constexpr int FrameSize = 260;

    MbusUdpMasterProtocol();
    ~MbusUdpMasterProtocol() override;

    MbusResult transact(int slave, int functionCode, const uint8_t* requestData, int requestLen, uint8_t* replyData,
        int replyLen, int* actualLen) override;
    // Creates the non-blocking datagram socket; no connection is made.
    MbusResult connectLink() override;
    virtual MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen);

    // Throws away datagrams already waiting; reports nothing.
    void discardPendingDatagrams();
    // count, 0 on time-out or a partial send, -1 on failure.
    int sendDatagram(const uint8_t* bytes, int count, int timeoutMs);
    // Size of the peer's reply datagram (cut to FrameSize), 0 on time-out, -1 on
    // failure or an empty datagram. Datagrams from other senders are ignored.
    int receiveDatagram(uint8_t* buffer, int timeoutMs);

protected:
    uint8_t frameBuffer[FrameSize];
    // errno of the receive that made receiveDatagram fail, 0 otherwise.
    int lastReceiveError = 0;
};
