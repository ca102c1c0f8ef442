// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <kelvane/util/MbusResult.h>

/// The Modbus ASCII frame, shared by the serial ASCII master and ASCII over TCP:
/// ':', address, function code, data and LRC as upper-case digit pairs, CR, LF.
/// Stateless; buffers belong to the caller.
///
/// Every member checks the arguments it can see and refuses what lies outside
/// the ranges below instead of reading or writing past the frame. What it cannot
/// see is the size of the caller's buffer: that is the caller's part, stated at
/// each member.
class AsciiFrameCodec {
public:
    /// An exception reply: ':' + 3 bytes + LRC as digits + CR LF.
    static constexpr int MinReplyChars = 11;

    /// Builds a request frame; returns its length in characters (2 x dataLen + 9).
    /// dataLen 0 or more; below it nothing is written and the result is 0. frame must
    /// hold the returned length (the transports bound dataLen by their buffers);
    /// data (may be null with 0) must not alias frame.
    static int encode(uint8_t* frame, int slave, int functionCode, const uint8_t* data, int dataLen);

    /// Characters of the whole reply once the first MinReplyChars are in. A high
    /// function-code digit above '7' marks an exception reply (11 characters);
    /// otherwise 2 x replyLen + 9 when replyLen is above 1. frame must hold
    /// MinReplyChars characters (frame[3] is read).
    static int replyChars(const uint8_t* frame, int replyLen);

    /// Whether the last two of chars characters are CR LF. A reply read to the
    /// length its byte count gives and not ending so has a lying count, even
    /// when the pair read as its LRC happens to match: a framing checks this
    /// besides decodeReply(), whose decoding leaves the last two characters
    /// as they are. Reads frame[0 .. chars - 1] only.
    static bool endsWithCrLf(const uint8_t* frame, int chars);

    /// Checks and decodes in place, in this order: at least MinReplyChars characters,
    /// leading ':' and every digit pair (InvalidFrame), LRC sum (ChecksumError),
    /// function code and address (InvalidFrame), exception (160 + code). Reads
    /// frame[0 .. chars - 1] only; the trailing CR LF is not examined (see
    /// endsWithCrLf()). On Success the decoded bytes start at frame[0] and the
    /// reply data at frame + DataOffset.
    static MbusResult decodeReply(uint8_t* frame, int chars, int slave, int functionCode);

    /// Offset of the reply data in the decoded frame.
    static constexpr int DataOffset = 2;
};
