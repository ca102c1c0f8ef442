// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>

#include <kelvane/ip/AsciiIpFraming.h>
#include <kelvane/ip/TcpLink.h>

MbusAsciiOverTcpMasterProtocol::MbusAsciiOverTcpMasterProtocol()
    : MbusTcpMasterProtocol(std::make_unique<TcpLink>(), std::make_unique<AsciiIpFraming>(), 23)
{
}

MbusAsciiOverTcpMasterProtocol::~MbusAsciiOverTcpMasterProtocol() = default;
