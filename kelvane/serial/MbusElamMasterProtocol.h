// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <kelvane/serial/MbusRtuMasterProtocol.h>

// RTU master with ELAM extended addressing: slaves 248..2295 get a two-byte
// address field (0xF800 + address - 248) and register-block reads of up to 2500
// registers with a 16-bit byte count. Addresses up to 247 use plain RTU and the
// engine's own limits. Per-slave options cover all 2296 addresses.
class MbusElamMasterProtocol : public MbusRtuMasterProtocol {
public:
    static constexpr int MaxSlave = 2295;
    static constexpr int MaxBlockWords = 2500;
    static constexpr int ElamPduSize = 5002;
    static constexpr int ElamFrameSize = 5007;

    MbusElamMasterProtocol();
    ~MbusElamMasterProtocol() override;

    // 2295.
    int maxSlaveAddress() const override;
    // For slaves above 247: clears values, then IllegalArgument for a slave above
    // 2295, a start address above 65535 or a count outside 1..2500; InvalidReply
    // when the byte count is not 2 x wordCount.
    MbusResult readRegisterBlock(
        int functionCode, int slave, int startRef, int16_t* values, int wordCount, int quantity) override;
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
        uint8_t* replyData, int replyLen, int* actualLen) override;

protected:
    uint8_t elamPdu[ElamPduSize];
    uint8_t elamFrame[ElamFrameSize];
    uint8_t elamSlaveOptions[MaxSlave + 1];

private:
    // Made at construction; held by pointer so that this header needs no framing header.
    std::unique_ptr<RtuSerialFraming> elamFraming;
};
