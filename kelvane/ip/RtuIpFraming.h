// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/IpFraming.h>

/// RTU frames (one address byte, PDU, CRC) on a TCP stream. The reply's
/// length follows from the caller's replyLen, not from the frame.
class RtuIpFraming : public IpFraming {
public:
    /// buffer: capacity bytes owned by the caller.
    RtuIpFraming(uint8_t* buffer, int capacity);

    int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) override;
    MbusResult replySize(int replyLen, int* total) const override;
    MbusResult checkReply(int frameLen, int slave, int functionCode) override;

private:
    static Layout layout();
};
