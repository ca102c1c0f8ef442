// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/IpFraming.h>

/// MBAP frames on a TCP stream. Each request takes the next transaction
/// identifier; the reply's length field decides how much more to read, after
/// its protocol and transaction identifiers have been checked. The data
/// delivered is what the frame holds, cut to the caller's replyLen.
class MbapIpFraming : public IpFraming {
public:
    /// buffer: capacity bytes owned by the caller. transactionId: the owner's
    /// counter, advanced by each request built.
    MbapIpFraming(uint8_t* buffer, int capacity, uint16_t& transactionId);

    int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) override;
    MbusResult replySize(int replyLen, int available, int* total) const override;
    MbusResult checkReply(int frameLen, int slave, int functionCode) override;

protected:
    /// The identifier of the latest request built.
    uint16_t transactionId() const { return transactionId_; }

private:
    static Layout layout();

    uint16_t& transactionId_;
};
