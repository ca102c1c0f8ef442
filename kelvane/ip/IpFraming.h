// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <kelvane/util/MbusResult.h>

// How one framing builds, sizes and checks the frames of an IP exchange.
// MbusIpClientBase runs the fixed sequence of an exchange (count, build, gap,
// discard, send, receive, check, deliver) and asks the framing only these
// questions; how bytes are received (a stream or one datagram) is the
// transport's part. A framing owns no buffer: it works in the one given to it,
// which must outlive it.
class IpFraming {
public:
    virtual ~IpFraming() = default;

    // Frame bytes: the request being sent, then the reply being read.
    virtual uint8_t* frame() = 0;
    virtual int capacity() const = 0;

    // The socket is emptied before the request is built and the gap kept,
    // instead of right before the send.
    virtual bool discardsBeforeBuild() const;
    // Builds the request frame; returns its length.
    virtual int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) = 0;

    // Stream replies: the first receive waits for minReplySize() bytes and takes
    // up to firstReadSize(replyLen) of those already there; replySize then
    // decides the whole frame's length from the bytes read so far (or
    // refuses the frame before the rest is read).
    virtual int minReplySize() const = 0;
    virtual int firstReadSize(int replyLen) const = 0;
    virtual MbusResult replySize(int replyLen, int* total) const = 0;

    // A datagram of frameLen bytes that answers another request (and so is
    // thrown away, not taken as the reply). Streams never ask.
    virtual bool isOtherTransaction(int frameLen) const;

    // Checks the reply of frameLen bytes: form and check sequence, identifiers,
    // function-code echo, slave address, exception (160 + code). On Success the
    // reply data (everything after the function code) starts at replyData(),
    // replyDataSize(frameLen, replyLen) bytes long.
    virtual MbusResult checkReply(int frameLen, int slave, int functionCode) = 0;
    virtual const uint8_t* replyData() const = 0;
    virtual int replyDataSize(int frameLen, int replyLen) const = 0;
};
