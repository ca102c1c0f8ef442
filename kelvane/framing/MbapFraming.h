// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/framing/Framing.h>

/// MBAP frames on a TCP stream. Each request takes the next transaction
/// identifier; the reply's length field decides how much to read, once its
/// protocol identifier has been checked. A whole frame with another
/// transaction identifier answers an earlier request and is skipped. Replies
/// that tell their own length are delivered as they come, cut to replyLen;
/// any other reply with more data than replyLen is refused (InvalidReply).
class MbapFraming : public Framing {
public:
    /// 7 header bytes and a PDU of up to 253 bytes.
    static constexpr int FrameSize = 260;

    /// transactionId: the owner's counter, advanced by each request built.
    explicit MbapFraming(uint16_t& transactionId);

    int requestSize(int dataLen) const override;
    int normalReplySize(int replyLen) const override;

    int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) override;
    MbusResult replySize(int replyLen, int available, int* total) override;
    MbusResult checkReply(int frameLen, int slave, int functionCode, int replyLen, int* dataLen) override;

protected:
    /// The identifier of the latest request built.
    uint16_t transactionId() const { return transactionId_; }
    /// The data length of a checked frame of frameLen bytes: InvalidReply when
    /// a reply of fixed length carries more than replyLen.
    MbusResult dataLength(int frameLen, int replyLen, int* dataLen) const
    {
        const int data = frameLen - DataOffset;
        if (data <= replyLen) {
            *dataLen = data;
            return Success;
        }
        return longDataLength(replyLen, dataLen);
    }

private:
    // Header bytes before the reply data.
    static constexpr int DataOffset = 8;

    MbusResult longDataLength(int replyLen, int* dataLen) const;

    uint16_t& transactionId_;
};
