// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>

MbusAsciiOverTcpMasterProtocol::MbusAsciiOverTcpMasterProtocol()
    : asciiFraming(asciiFrame, AsciiFrameSize)
{
    useFraming(asciiFraming);
    port = 23;
}

MbusAsciiOverTcpMasterProtocol::~MbusAsciiOverTcpMasterProtocol() = default;
