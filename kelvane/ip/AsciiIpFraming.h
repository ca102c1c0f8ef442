// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/IpFraming.h>

/// Modbus ASCII frames on a TCP stream. The socket is emptied before the
/// request is built; the reply is read as its eleven-character minimum first,
/// and its length follows from the caller's replyLen, not from the frame. The
/// check decodes the reply in place.
class AsciiIpFraming : public IpFraming {
public:
    /// buffer: capacity bytes owned by the caller.
    AsciiIpFraming(uint8_t* buffer, int capacity);

    int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) override;
    MbusResult replySize(int replyLen, int* total) const override;
    MbusResult checkReply(int frameLen, int slave, int functionCode) override;

private:
    static Layout layout();
};
