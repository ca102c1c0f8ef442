// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/framing/Framing.h>

/// RTU frames (address field, PDU, CRC) on a serial line or a TCP stream,
/// with a one-byte address field (slaves 0..247 on a line) or the two-byte
/// extended field 0xF800 + (slave - 248) (slaves 248..2295). The reply's
/// length follows from the caller's replyLen, not from the frame, except for
/// the function codes whose replies tell their own length (FC12, FC17, FC24,
/// FC43): those are read to the end their first bytes give, and delivered up
/// to replyLen. On a line, up to MaxGlitchBytes bytes ahead of the addressed
/// slave's address and the request's function code at the start of a reply
/// are skipped, unless the reply already begins as a reply to this request
/// from any slave or as a frame of this slave, or is a whole frame.
class RtuFraming : public Framing {
public:
    /// One-byte address, PDU of up to 253 bytes, CRC.
    static constexpr int FrameSize = 256;
    /// Glitch bytes skipped at most ahead of one reply.
    static constexpr int MaxGlitchBytes = 4;
    static constexpr int FirstExtendedSlave = 248;
    static constexpr int LastExtendedSlave = 2295;

    /// addressSize: 1, or 2 for the extended addresses; capacity: the frame
    /// buffer's size, at least FrameSize.
    explicit RtuFraming(int addressSize = 1, int capacity = FrameSize);

    int requestSize(int dataLen) const override;
    int normalReplySize(int replyLen) const override;
    int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) override;
    MbusResult replySize(int replyLen, int available, int* total) override;
    MbusResult checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen) override;
    /// 0..247 with one address byte, 248..2295 with two.
    bool acceptsSlave(int slave) const override;
    /// Bytes ahead of the slave address and function code, at most
    /// MaxGlitchBytes; an address in the last byte read counts as a start.
    /// 0 when the first bytes are a slave's address and the request's function
    /// code (or its exception form), this slave's address, or a frame with a
    /// valid CRC.
    int leadingJunk(int length, int slave) const override;
    /// MaxGlitchBytes.
    int maxJunk() const override;

private:
    uint32_t addressField(int slave) const;
    // The address field at offset in the frame.
    uint32_t fieldAt(int offset) const;
    // Whether a slave may send a reply with this address field.
    bool isReplyingField(uint32_t field) const;
    // Whether the first length bytes begin a reply to this request or a frame
    // of this slave, or are a whole frame.
    bool startsFrame(int length, int slave) const;

    int addressSize_;
};
