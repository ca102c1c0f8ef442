// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/serial/SerialFraming.h>

// RTU frames on a serial line, with a one-byte address field (slaves 0..247)
// or the two-byte extended field 0xF800 + (slave - 248) (slaves 248..2295).
// Before sending it waits for the line to fall silent: each probe waits up to
// the silence time for a byte; a byte flushes the input and probes again, and
// after MaxBusyProbes probes that all caught a byte the request is given up
// with SerialLineBusy. Up to MaxGlitchBytes bytes ahead of the addressed
// slave's address and the request's function code at the start of a reply
// are skipped, unless the reply already begins as a reply to this request
// from any slave or as a frame of this slave, or is a whole frame.
class RtuSerialFraming : public SerialFraming {
public:
    static constexpr int MaxBusyProbes = 101;
    /// Glitch bytes skipped at most ahead of one reply.
    static constexpr int MaxGlitchBytes = 4;
    static constexpr int FirstExtendedSlave = 248;
    static constexpr int LastExtendedSlave = 2295;

    // buffer: capacity bytes owned by the caller. silenceMs: the owner's silence
    // time, read at every send so that it follows the latest openPort.
    RtuSerialFraming(uint8_t* buffer, int capacity, int addressSize, const uint64_t& silenceMs);

    uint8_t* frame() override { return buffer_; }
    int capacity() const override { return capacity_; }
    bool acceptsSlave(int slave) const override;
    int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) override;
    int requestSize(int dataLen) const override;
    int normalReplySize(int replyLen) const override;
    MbusResult beforeSend(SerialLine& line) override;
    /// Bytes ahead of the slave address and function code, at most
    /// MaxGlitchBytes; an address in the last byte read counts as a start.
    /// 0 when the first bytes are a slave's address and the request's function
    /// code (or its exception form), this slave's address, or a frame with a
    /// valid CRC.
    int leadingJunk(int length, int slave) const override;
    /// MaxGlitchBytes.
    int maxJunk() const override;
    int minReplySize() const override;
    int replySize(int replyLen) const override;
    MbusResult checkReply(int frameLen, int slave, int functionCode) override;
    const uint8_t* replyData() const override;
    bool peekReplyData(int from, int to, uint8_t* out) const override;

private:
    uint32_t addressField(int slave) const;
    // The address field at offset in the frame.
    uint32_t fieldAt(int offset) const;
    // Whether a slave may send a reply with this address field.
    bool isReplyingField(uint32_t field) const;
    // Whether the first length bytes begin a reply to this request or a frame
    // of this slave, or are a whole frame.
    bool startsFrame(int length, int slave) const;

    uint8_t* buffer_;
    int capacity_;
    int addressSize_;
    const uint64_t& silenceMs_;
    int functionCode_ = 0;
};
