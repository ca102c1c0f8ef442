// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>

#include <kelvane/ip/AsciiIpFraming.h>

MbusAsciiOverTcpMasterProtocol::MbusAsciiOverTcpMasterProtocol()
{
    // Replaces the MBAP framing made by the base.
    framing = std::make_unique<AsciiIpFraming>(asciiFrame, AsciiFrameSize);
    port = 23;
}

MbusAsciiOverTcpMasterProtocol::~MbusAsciiOverTcpMasterProtocol() = default;
