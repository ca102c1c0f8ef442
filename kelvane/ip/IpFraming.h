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
    /// The fixed shape of a framing's frames, given at construction. Plain data,
    /// so that the exchange reads it without a call.
    struct Layout {
        int dataOffset;           ///< Where the reply data starts in the frame once it is checked.
        int minReplySize;         ///< The shortest reply, long enough for an exception reply.
        int normalReplyOverhead;  ///< Bytes around replyLen data bytes in a normal reply; 0: unknown.
        bool discardsBeforeBuild; ///< Stale input is dropped before the build and the gap, not after.
        bool dataFromFrame;       ///< The data delivered is what the frame holds, not replyLen bytes.
    };

    /// Owns nothing to release.
    virtual ~IpFraming() = default;

    /// Frame bytes: the request being sent, then the reply being read.
    uint8_t* frame() { return buffer_; }
    /// Size of the frame buffer in bytes.
    int capacity() const { return capacity_; }

    /// Stale input is dropped before the request is built and the gap kept,
    /// instead of right before the send.
    bool discardsBeforeBuild() const { return layout_.discardsBeforeBuild; }
    /// Builds the request frame; returns its length.
    virtual int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) = 0;

    /// Stream replies: the first receive waits for minReplySize() bytes and
    /// takes up to firstReadSize(replyLen) of those already there, so that a
    /// normal reply comes in with one receive where its size is known.
    int minReplySize() const { return layout_.minReplySize; }
    /// Most bytes the first receive may take for a reply of replyLen data bytes.
    int firstReadSize(int replyLen) const
    {
        const int normal = replyLen + layout_.normalReplyOverhead;
        return layout_.normalReplyOverhead > 0 && normal > layout_.minReplySize ? normal : layout_.minReplySize;
    }
    /// Sets *total to the whole reply's length in bytes, decided from the
    /// available bytes read so far and the caller's replyLen; anything but
    /// Success refuses the frame before the rest is read. A total above
    /// available may be only how far to read before asking again (a reply that
    /// tells its own length); a total up to available is final.
    virtual MbusResult replySize(int replyLen, int available, int* total) const = 0;

    /// A datagram of frameLen bytes that answers another request. No by default.
    virtual bool isOtherTransaction(int frameLen) const;

    /// Checks the reply of frameLen bytes: form and check sequence, identifiers,
    /// function-code echo, slave address, exception (160 + code). On Success the
    /// reply data (everything after the function code) starts at replyData().
    virtual MbusResult checkReply(int frameLen, int slave, int functionCode) = 0;
    /// Start of the reply data in the frame, valid after a successful checkReply.
    const uint8_t* replyData() const { return buffer_ + layout_.dataOffset; }
    /// Reply data bytes in a checked frame of frameLen bytes; delivery cuts them to replyLen.
    virtual int replyDataSize(int frameLen, int replyLen) const
    {
        return layout_.dataFromFrame ? frameLen - layout_.dataOffset : replyLen;
    }

protected:
    /// buffer: capacity bytes owned by the caller; layout: the framing's shape.
    IpFraming(uint8_t* buffer, int capacity, const Layout& layout);

    /// The frame buffer, read-only.
    const uint8_t* bytes() const { return buffer_; }

    /// Data length (at most maxLen) of a reply to functionCode that tells its
    /// own length, of which the first availableData data bytes are at data:
    /// the whole length once those bytes tell it, else a length above
    /// availableData to read up to before asking again. Only bytes the reply's
    /// own lengths point at are looked at, so bytes past its end do no harm.
    static int selfSizedDataLength(int functionCode, const uint8_t* data, int availableData, int maxLen);

private:
    uint8_t* buffer_;
    int capacity_;
    Layout layout_;
};
