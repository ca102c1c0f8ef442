#pragma once

#include "serial/MbusRtuMasterProtocol.h"

// RTU master with ELAM extended addressing: slaves 248..2295 get a two-byte
// address field (0xF800 + address - 248) and register-block reads of up to 2500
// registers with a 16-bit byte count. Addresses up to 247 use plain RTU.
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
    MbusResult readRegisterBlock(int functionCode, int slave, int startRef, int16_t* values, int wordCount,
                                 int quantity) override;
    MbusResult exchangeFrame(int slave, int functionCode, const uint8_t* requestData, int requestLen,
                             uint8_t* replyData, int replyLen, int* actualLen) override;

protected:
    uint8_t elamPdu[ElamPduSize];
    uint8_t elamFrame[ElamFrameSize];
    uint8_t elamSlaveOptions[MaxSlave + 1];
};
