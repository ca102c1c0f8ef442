// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <kelvane/util/MbusResult.h>

/// How one framing builds, sizes and checks the frames of an IP exchange.
/// MbusIpClientBase runs the fixed sequence of an exchange (count, build, gap,
/// discard, send, receive, check, deliver) and asks the framing only these
/// questions; how the bytes come in (a stream or one datagram) is the
/// transport's part. A framing owns no buffer: it works in the one given to
/// it, which must outlive it.
class IpFraming {
public:
    /// Owns nothing to release.
    virtual ~IpFraming() = default;

    /// Frame bytes: the request being sent, then the reply being read.
    uint8_t* frame() { return buffer_; }
    /// Size of the frame buffer in bytes.
    int capacity() const { return capacity_; }

    /// The socket is emptied before the request is built and the gap kept,
    /// instead of right before the send. No by default.
    virtual bool discardsBeforeBuild() const;
    /// Builds the request frame; returns its length.
    virtual int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) = 0;

    /// Stream replies: the first receive waits for minReplySize() bytes and takes
    /// up to firstReadSize(replyLen) of those already there (by default just the
    /// minimum); replySize then decides the whole frame's length from the bytes
    /// read so far, or refuses the frame before the rest is read.
    virtual int minReplySize() const = 0;
    /// Most bytes the first receive may take for a reply of replyLen data bytes.
    virtual int firstReadSize(int replyLen) const;
    /// Sets *total to the whole reply's length in bytes, from the bytes read so far and
    /// the caller's replyLen; anything but Success refuses the frame.
    virtual MbusResult replySize(int replyLen, int* total) const = 0;

    /// A datagram of frameLen bytes that answers another request. No by default.
    virtual bool isOtherTransaction(int frameLen) const;

    /// Checks the reply of frameLen bytes: form and check sequence, identifiers,
    /// function-code echo, slave address, exception (160 + code). On Success the
    /// reply data (everything after the function code) starts at replyData(),
    /// replyDataSize(frameLen, replyLen) bytes long (by default replyLen).
    virtual MbusResult checkReply(int frameLen, int slave, int functionCode) = 0;
    /// Start of the reply data in the frame, valid after a successful checkReply.
    const uint8_t* replyData() const { return buffer_ + dataOffset_; }
    /// Reply data bytes in a checked frame of frameLen bytes; delivery cuts them to replyLen.
    virtual int replyDataSize(int frameLen, int replyLen) const;

protected:
    /// buffer: capacity bytes owned by the caller; dataOffset: where the reply
    /// data starts in it once the reply is checked.
    IpFraming(uint8_t* buffer, int capacity, int dataOffset);

    /// The frame buffer, read-only.
    const uint8_t* bytes() const { return buffer_; }

private:
    uint8_t* buffer_;
    int capacity_;
    int dataOffset_;
};
