// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/serial/SerialFraming.h>

// Modbus ASCII frames on a serial line; nothing is done before sending. The
// reply is decoded in place, so replyData() is valid only after a checkReply
// that succeeded. Noise ahead of a reply's ':' is skipped, up to a frame's
// capacity in all.
class AsciiSerialFraming : public SerialFraming {
public:
    // buffer: capacity characters owned by the caller.
    AsciiSerialFraming(uint8_t* buffer, int capacity);

    uint8_t* frame() override { return buffer_; }
    int capacity() const override { return capacity_; }
    bool acceptsSlave(int slave) const override;
    int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) override;
    int requestSize(int dataLen) const override;
    int normalReplySize(int replyLen) const override;
    /// Bytes ahead of the last ':' within length; without one, all length
    /// bytes when the last is not an upper-case hex digit, else 0.
    int leadingJunk(int length, int slave) const override;
    /// The frame capacity.
    int maxJunk() const override;
    int minReplySize() const override;
    int replySize(int replyLen) const override;
    /// The codec's checks; then InvalidFrame unless the reply ends with CR LF
    /// (a ChecksumError stays one).
    MbusResult checkReply(int frameLen, int slave, int functionCode) override;
    const uint8_t* replyData() const override;
    /// Decodes the digit pairs of the data bytes; false at a pair that is not
    /// two upper-case hex digits.
    bool peekReplyData(int from, int to, uint8_t* out) const override;

private:
    uint8_t* buffer_;
    int capacity_;
};
