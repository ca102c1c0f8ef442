// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/IpFraming.h>

/// Modbus ASCII frames on a TCP stream. The reply is read as its
/// eleven-character minimum first,
/// and its length follows from the caller's replyLen, not from the frame,
/// except for the function codes whose replies tell their own length (FC12,
/// FC17, FC24, FC43): those are read to the end their first characters give,
/// and delivered whole. The check decodes the reply in place.
class AsciiIpFraming : public IpFraming {
public:
    /// Colon, 2 characters per byte of address, PDU (up to 253) and LRC, CR LF.
    static constexpr int FrameSize = 513;

    AsciiIpFraming();

    int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) override;
    MbusResult replySize(int replyLen, int available, int* total) const override;
    MbusResult checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen) override;

private:
    // Function code of the request built last, and whether its reply tells its own length.
    int functionCode_ = 0;
    bool selfSized_ = false;
};
