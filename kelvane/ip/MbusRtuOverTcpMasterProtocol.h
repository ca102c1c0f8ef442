// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/ip/MbusTcpMasterProtocol.h>

/// RTU frames (address, PDU, CRC) carried over a TCP connection instead of a
/// serial line; no MBAP header, no serial timing. Default port 1100.
class MbusRtuOverTcpMasterProtocol : public MbusTcpMasterProtocol {
public:
    /// Address, PDU of up to 253 bytes, CRC.
    static constexpr int RtuFrameSize = 256;

    MbusRtuOverTcpMasterProtocol();
    ~MbusRtuOverTcpMasterProtocol() override;
};
