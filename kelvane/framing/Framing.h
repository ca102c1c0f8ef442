// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

#include <kelvane/master/ReplyLength.h>
#include <kelvane/util/MbusResult.h>

/// How one wire format (MBAP, RTU, ASCII) builds, sizes and checks its frames,
/// on a serial line and over IP alike. The masters run the steps of an
/// exchange (count, build, gap, resynchronise, send, receive, check, deliver)
/// and ask the framing only these questions; how the bytes travel is theirs.
/// A framing owns its frame buffer, made once at construction.
class Framing {
public:
    /// Owns only its buffer.
    virtual ~Framing();

    /// Frame bytes: the request being sent, then the reply being read.
    uint8_t* frame() { return buffer_.get(); }
    /// Size of the frame buffer in bytes.
    int capacity() const { return layout_.capacity; }
    /// The shortest reply, long enough for an exception reply: what a receive
    /// waits for before the frame is sized.
    int minReplySize() const { return layout_.minReplySize; }
    /// Replies carry the request's transaction identifier, so a late reply is
    /// recognised as such and a failed exchange needs no quiet wait after it.
    bool hasTransactionId() const { return layout_.hasTransactionId; }

    /// Length of a request frame with dataLen data bytes.
    virtual int requestSize(int dataLen) const = 0;
    /// Length of a normal (not exception) reply frame with replyLen data bytes,
    /// the shortest reply for 1 or less.
    virtual int normalReplySize(int replyLen) const = 0;
    /// Builds the request frame; returns its length.
    virtual int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) = 0;
    /// Sets *total to the whole reply's length in bytes, decided from the
    /// available bytes read so far (at least minReplySize()) and the caller's
    /// replyLen; anything but Success refuses the frame before the rest is
    /// read. A total above available may be only how far to read before asking
    /// again (a reply that tells its own length); a total up to available is
    /// final. A reply that tells its own length is read to its end whatever
    /// replyLen is, so that its check sequence is checked.
    virtual MbusResult replySize(int replyLen, int available, int* total) = 0;
    /// The frame the last replySize sized answers an earlier request: once it
    /// is whole, it is skipped.
    bool isOtherTransaction() const { return otherTransaction_; }
    /// Checks the reply of frameLen bytes: form and check sequence, identifiers,
    /// function-code echo, slave address, exception (160 + code), and that it
    /// carries no more data than replyLen where its length is fixed by the
    /// request. On Success the reply data (everything after the function code)
    /// starts at replyData() and *dataLen is the count to deliver (at most replyLen).
    virtual MbusResult checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen) = 0;
    /// Start of the reply data in the frame, valid after a successful checkReply.
    const uint8_t* replyData() const { return buffer_.get() + layout_.dataOffset; }

    /// Whether the framing can address this slave at all (a serial line's
    /// address range); every slave by default.
    virtual bool acceptsSlave(int slave) const;
    /// How many of the first length bytes read as a reply come before the reply
    /// to this slave proper (glitch bytes on a serial line at bus turnaround);
    /// 0 when the bytes start as a reply should, or when they cannot be told
    /// from a bad reply. The default skips nothing.
    virtual int leadingJunk(int length, int slave) const;
    /// At most this many bytes in all are skipped ahead of one reply; 0 by default.
    virtual int maxJunk() const;

protected:
    /// The fixed shape of a framing's frames.
    struct Layout {
        int capacity;          ///< Frame buffer size in bytes.
        int dataOffset;        ///< Where the reply data starts in the frame once it is checked.
        int minReplySize;      ///< The shortest reply, long enough for an exception reply.
        bool hasTransactionId; ///< Replies carry the request's transaction identifier.
    };

    /// Makes the frame buffer of layout.capacity bytes.
    explicit Framing(const Layout& layout);

    /// The most data bytes a PDU carries: a reply that tells its own length is
    /// never read further, whatever the buffer could take.
    static constexpr int MaxPduData = 252;

    /// The frame buffer, read-only.
    const uint8_t* bytes() const { return buffer_.get(); }
    /// Keeps the function code of the request being built; encodeRequest
    /// calls it.
    void noteRequest(int functionCode) { functionCode_ = functionCode; }
    /// Function code of the request built last.
    int requestFunctionCode() const { return functionCode_; }
    /// Whether the reply to the request built last tells its own length.
    bool replyTellsItsLength() const { return ReplyLength::isSelfSized(functionCode_); }
    /// The count of data bytes to deliver of a checked reply carrying
    /// frameData: what a reply that tells its own length carries, else
    /// replyLen; at most replyLen.
    int deliveredLength(int frameData, int replyLen) const;
    /// Says whether the frame being sized answers an earlier request; replySize
    /// of a framing with transaction identifiers calls it.
    void setOtherTransaction(bool other) { otherTransaction_ = other; }

    /// Data length (at most maxLen) of a reply to functionCode that tells its
    /// own length, of which the first availableData data bytes are at data:
    /// the whole length once those bytes tell it, else a length above
    /// availableData to read up to before asking again. Only bytes the reply's
    /// own lengths point at are looked at, so bytes past its end do no harm.
    /// maxLen is further bounded by MaxPduData.
    static int selfSizedDataLength(int functionCode, const uint8_t* data, int availableData, int maxLen);

private:
    Layout layout_;
    int functionCode_ = 0;
    bool otherTransaction_ = false;
    std::unique_ptr<uint8_t[]> buffer_;
};
