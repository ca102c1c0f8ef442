// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>

#include <kelvane/ip/RtuIpFraming.h>
#include <kelvane/ip/TcpLink.h>

MbusRtuOverTcpMasterProtocol::MbusRtuOverTcpMasterProtocol()
    : MbusTcpMasterProtocol(std::make_unique<TcpLink>(), std::make_unique<RtuIpFraming>(), 1100)
{
}

MbusRtuOverTcpMasterProtocol::~MbusRtuOverTcpMasterProtocol() = default;
