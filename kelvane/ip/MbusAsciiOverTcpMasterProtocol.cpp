// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>

#include <kelvane/framing/AsciiFraming.h>
#include <kelvane/ip/TcpLink.h>

// Sets up the TCP master with ASCII framing and port 23; the base classes run the exchanges.
MbusAsciiOverTcpMasterProtocol::MbusAsciiOverTcpMasterProtocol()
    : MbusTcpMasterProtocol(std::make_unique<TcpLink>(), std::make_unique<AsciiFraming>(), 23)
{
}

MbusAsciiOverTcpMasterProtocol::~MbusAsciiOverTcpMasterProtocol() = default;
