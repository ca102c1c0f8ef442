// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <kelvane/master/MbusFunctionCode.h>

/// The replies of FC12, FC17, FC24 and FC43 say their own length: a byte count,
/// or (FC43) a list of objects with their lengths. The engine asks for them with
/// the largest length a PDU allows and checks them whole. A transport that must
/// know where a frame ends before it has read all of it (RTU, ASCII) asks here,
/// with the data bytes after the function code it has so far.
class ReplyLength {
public:
    /// True when a normal reply to functionCode tells its own length. Inline:
    /// the RTU and ASCII framings ask at every step of reading a reply.
    static bool isSelfSized(int functionCode)
    {
        switch (functionCode) {
        case MbusFcGetCommEventLog:
        case MbusFcReportSlaveId:
        case MbusFcReadFifoQueue:
        case MbusFcEncapsulatedInterface:
            return true;
        default:
            return false;
        }
    }

    /// For such a reply, given its first `available` data bytes at data: the whole
    /// data length once these bytes tell it, else a length greater than `available`
    /// to read up to before asking again. Bytes that cannot be a valid reply
    /// (an unknown MEI type) give `available`, so that the frame's check fails
    /// on what is there. The result is at most maxLen and never below available.
    /// Other function codes give `available`.
    static int dataLength(int functionCode, const uint8_t* data, int available, int maxLen);

private:
    static int deviceIdLength(const uint8_t* data, int available);
};
