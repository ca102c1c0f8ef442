// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <kelvane/serial/SerialLine.h>
#include <kelvane/util/MbusResult.h>

// How one framing builds, sizes and checks the frames of a serial exchange.
// MbusSerialClientBase runs the fixed sequence of an exchange (count, build,
// gap, flush, pre-send step, RTS, write, drain, read, check) and asks the
// framing only these questions. A framing owns no buffer: it works in the one
// given to it, which must outlive it.
class SerialFraming {
public:
    virtual ~SerialFraming() = default;

    // Frame bytes: the request being sent, then the reply being read.
    virtual uint8_t* frame() = 0;
    virtual int capacity() const = 0;

    // Whether the framing can address this slave at all.
    virtual bool acceptsSlave(int slave) const = 0;
    // Builds the request frame; returns its length.
    virtual int encodeRequest(int slave, int functionCode, const uint8_t* data, int dataLen) = 0;
    // Length of a request of dataLen bytes, and of a normal reply of replyLen bytes.
    virtual int requestSize(int dataLen) const = 0;
    virtual int normalReplySize(int replyLen) const = 0;

    // Runs after the flush and before RTS rises; anything but Success ends the
    // exchange with that result and nothing is sent.
    virtual MbusResult beforeSend(SerialLine& line);

    /// How many of the first length bytes read as a reply come before the reply
    /// to this slave proper (glitch bytes at bus turnaround); 0 when the bytes
    /// start as a reply should, or when they cannot be told from a bad reply.
    /// The default skips nothing.
    virtual int leadingJunk(int length, int slave) const;
    /// At most this many bytes in all are skipped ahead of one reply.
    virtual int maxJunk() const;

    // The shortest reply, long enough to hold an exception reply.
    virtual int minReplySize() const = 0;
    // The whole reply's length, decided from its first minReplySize() bytes.
    virtual int replySize(int replyLen) const = 0;
    // Checks the reply of frameLen bytes: form and check sequence, function-code
    // echo, slave address, exception (160 + code). On Success the reply data
    // (everything after the function code) starts at replyData().
    virtual MbusResult checkReply(int frameLen, int slave, int functionCode) = 0;
    virtual const uint8_t* replyData() const = 0;

    /// For a reply that tells its own length, read as far as data byte `to` at
    /// least: puts data bytes from..to-1 (those after the function code) into
    /// out[from..to-1], as they are or decoded. False when they cannot be
    /// decoded; the reply's check then fails on what is there.
    virtual bool peekReplyData(int from, int to, uint8_t* out) const = 0;
};
