// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>

#include <kelvane/ip/RtuIpFraming.h>

MbusRtuOverTcpMasterProtocol::MbusRtuOverTcpMasterProtocol()
{
    // Replaces the MBAP framing made by the base.
    framing = std::make_unique<RtuIpFraming>(rtuFrame, RtuFrameSize);
    port = 1100;
}

MbusRtuOverTcpMasterProtocol::~MbusRtuOverTcpMasterProtocol() = default;
