// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/framing/Framing.h>

/// Modbus ASCII frames on a serial line or a TCP stream. The reply is read as
/// its eleven-character minimum first, and its length follows from the
/// caller's replyLen, not from the frame, except for the function codes whose
/// replies tell their own length (FC12, FC17, FC24, FC43): those are read to
/// the end their first characters give, and delivered up to replyLen. The
/// check decodes the reply in place. On a line, noise ahead of a reply's ':'
/// is skipped, up to a frame's capacity in all.
class AsciiFraming : public Framing {
public:
    /// Colon, 2 characters per byte of address, PDU (up to 253) and LRC, CR LF.
    static constexpr int FrameSize = 513;

    /// capacity: the frame buffer's size in characters, at least FrameSize.
    explicit AsciiFraming(int capacity = FrameSize);

    int requestSize(int dataLen) const override;
    int normalReplySize(int replyLen) const override;
    int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) override;
    MbusResult replySize(int replyLen, int available, int* total) override;
    /// The codec's checks; then InvalidFrame unless the reply ends with CR LF
    /// (a ChecksumError stays one).
    MbusResult checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen) override;
    /// 0..247.
    bool acceptsSlave(int slave) const override;
    /// Bytes ahead of the last ':' within length; without one, all length
    /// bytes when the last is not an upper-case hex digit, else 0.
    int leadingJunk(int length, int slave) const override;
    /// The frame capacity.
    int maxJunk() const override;
};
