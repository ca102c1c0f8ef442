// SPDX-License-Identifier: MIT
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>

#include <kelvane/framing/RtuFraming.h>
#include <kelvane/ip/TcpLink.h>

// Sets up the TCP master with RTU framing and port 1100; the base classes run the exchanges.
MbusRtuOverTcpMasterProtocol::MbusRtuOverTcpMasterProtocol()
    : MbusTcpMasterProtocol(std::make_unique<TcpLink>(), std::make_unique<RtuFraming>(), 1100)
{
}

MbusRtuOverTcpMasterProtocol::~MbusRtuOverTcpMasterProtocol() = default;
