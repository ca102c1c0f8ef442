// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>

MbusRtuOverTcpMasterProtocol::MbusRtuOverTcpMasterProtocol()
    : rtuFraming(rtuFrame, RtuFrameSize)
{
    useFraming(rtuFraming);
    port = 1100;
}

MbusRtuOverTcpMasterProtocol::~MbusRtuOverTcpMasterProtocol() = default;
