// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/AsciiIpFraming.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>

// Modbus ASCII frames carried over a TCP connection. Default port 23.
class MbusAsciiOverTcpMasterProtocol : public MbusTcpMasterProtocol {
public:
    static constexpr int AsciiFrameSize = 513;

    MbusAsciiOverTcpMasterProtocol();
    ~MbusAsciiOverTcpMasterProtocol() override;

protected:
    uint8_t asciiFrame[AsciiFrameSize];

private:
    AsciiIpFraming asciiFraming;
};
