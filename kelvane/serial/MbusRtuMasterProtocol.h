// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <kelvane/serial/MbusSerialClientBase.h>

class RtuSerialFraming;

// Modbus RTU on a serial line: raw frames closed by a CRC-16, sent only after
// the line has been quiet for 44 bit times (at least 1 ms). The end of a reply
// is found by the expected length, never by silence.
class MbusRtuMasterProtocol : public MbusSerialClientBase {
public:
    // 1 address byte, 253 PDU bytes, 2 CRC bytes.
    static constexpr int FrameSize = 256;

    MbusRtuMasterProtocol();
    ~MbusRtuMasterProtocol() override;

    // 8 data bits only. A baud rate outside the supported table (0 included)
    // gives IllegalArgument before the device is touched and before lineSilenceMs
    // changes; a supported one sets lineSilenceMs first, even if the call then
    // fails.
    MbusResult openPort(const char* portName, int64_t baudRate, int dataBits, int stopBits, int parity) override;
    // Requests up to 252 data bytes and replies up to 252; larger ones are
    // refused with IllegalArgument, nothing sent. Line still busy after 101
    // silence probes: SerialLineBusy, nothing sent.
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) override;

    uint64_t getLineSilenceMs() const { return lineSilenceMs; }

    // 44 bit times in ms, halves rounded up, at least 1. The rate must be positive.
    static uint64_t silenceMsFor(int64_t baudRate);

protected:
    uint8_t frameBuffer[FrameSize];
    uint64_t lineSilenceMs = 5;

private:
    // Made at construction; held by pointer so that this header needs no framing header.
    std::unique_ptr<RtuSerialFraming> rtuFraming;
};
