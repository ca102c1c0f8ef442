// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <kelvane/serial/MbusSerialClientBase.h>

class AsciiSerialFraming;

// Modbus ASCII on a serial line: ':', upper-case digit pairs, LRC, CR LF.
// 7 or 8 data bits; no silence probe before sending.
class MbusAsciiMasterProtocol : public MbusSerialClientBase {
public:
    static constexpr int FrameSize = 520;

    MbusAsciiMasterProtocol();
    ~MbusAsciiMasterProtocol() override;

    // Requests and replies up to 255 data bytes; larger ones are refused with
    // IllegalArgument, nothing sent. The reply's trailing CR LF is not examined.
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) override;

protected:
    uint8_t frameBuffer[FrameSize];

private:
    // Made at construction; held by pointer so that this header needs no framing header.
    std::unique_ptr<AsciiSerialFraming> asciiFraming;
};
