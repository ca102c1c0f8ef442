// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/MbusTcpMasterProtocol.h>

/// Modbus ASCII frames carried over a TCP connection. Default port 23.
class MbusAsciiOverTcpMasterProtocol : public MbusTcpMasterProtocol {
public:
    /// Colon, 2 characters per byte of address, PDU (up to 253) and LRC, CR LF.
    static constexpr int AsciiFrameSize = 513;

    MbusAsciiOverTcpMasterProtocol();
    ~MbusAsciiOverTcpMasterProtocol() override;
};
