// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/IpFraming.h>

/// RTU frames (one address byte, PDU, CRC) on a TCP stream. The reply's
/// length follows from the caller's replyLen, not from the frame, except for
/// the function codes whose replies tell their own length (FC12, FC17, FC24,
/// FC43): those are read to the end their first bytes give, and delivered whole.
class RtuIpFraming : public IpFraming {
public:
    /// Address, PDU of up to 253 bytes, CRC.
    static constexpr int FrameSize = 256;

    RtuIpFraming();

    int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) override;
    MbusResult replySize(int replyLen, int available, int* total) const override;
    MbusResult checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen) override;

private:
    // Function code of the request built last, and whether its reply tells its own length.
    int functionCode_ = 0;
    bool selfSized_ = false;
};
