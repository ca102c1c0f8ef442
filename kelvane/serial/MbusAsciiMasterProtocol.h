// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <kelvane/serial/MbusSerialClientBase.h>

class AsciiFraming;

/// Modbus ASCII master on a serial line: ':', the address, function code,
/// data and LRC as upper-case hex digit pairs, then CR LF. 7 or 8 data bits;
/// nothing is waited for before sending. The end of a reply is found by its
/// expected length in characters; replies that tell their own length (FC12,
/// FC17, FC24, FC43) are read as far as their length fields say. Slaves 0..247.
class MBUS_EXPORT MbusAsciiMasterProtocol : public MbusSerialClientBase {
public:
    /// Characters of the largest frame: 255 data bytes (2 × 255 + 9 characters), and one spare.
    static constexpr int FrameSize = 520;

    /// A closed master.
    MbusAsciiMasterProtocol();
    /// Closes the port, restoring the device's settings.
    ~MbusAsciiMasterProtocol() override;

    /// One ASCII exchange, as MbusSerialClientBase::exchangeFrame(). Requests and
    /// replies up to 255 data bytes; larger ones are refused with
    /// IllegalArgument, nothing sent. Characters ahead of a reply's ':' are
    /// skipped. The reply's trailing CR LF is not examined; a pair that is no
    /// upper-case hex digit pair gives InvalidFrame, a wrong LRC ChecksumError.
    /// Blocks as MbusSerialClientBase::runExchange() describes.
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) override;

private:
    // Made at construction, with its frame buffer; held by pointer so that this header needs no framing header.
    std::unique_ptr<AsciiFraming> asciiFraming;
};
