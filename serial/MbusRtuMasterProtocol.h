#pragma once

#include "serial/MbusSerialClientBase.h"

// Modbus RTU on a serial line: raw frames closed by a CRC-16, sent only after
// the line has been quiet for 44 bit times (at least 1 ms).
class MbusRtuMasterProtocol : public MbusSerialClientBase {
public:
    // 1 address byte, 253 PDU bytes, 2 CRC bytes.
    static constexpr int FrameSize = 256;

    MbusRtuMasterProtocol();
    ~MbusRtuMasterProtocol() override;

    // 8 data bits only; sets lineSilenceMs from the baud rate first.
    MbusResult openPort(const char* portName, int64_t baudRate, int dataBits, int stopBits, int parity) override;
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
                             uint8_t* replyData, int replyLen, int* actualLen) override;

    uint64_t getLineSilenceMs() const { return lineSilenceMs; }

protected:
    uint8_t frameBuffer[FrameSize];
    uint64_t lineSilenceMs = 5;
};
