// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "support/MemoryLink.h"
#include <kelvane/framing/AsciiFraming.h>
#include <kelvane/framing/RtuFraming.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>

// The IP masters with a MemoryLink in place of their socket: the real
// exchange, framings, retries and recovery, wired as a new link would be.
class MemoryStreamMaster : public MbusTcpMasterProtocol {
public:
    // MODBUS/TCP, the way a master over another link (TLS) is made.
    MemoryStreamMaster()
        : MbusTcpMasterProtocol(std::make_unique<MemoryLink>())
    {
    }
    // RTU or ASCII over the stream.
    MemoryStreamMaster(std::unique_ptr<Framing> streamFraming, uint16_t defaultPort)
        : MbusTcpMasterProtocol(std::make_unique<MemoryLink>(), std::move(streamFraming), defaultPort)
    {
    }

    MemoryLink& wire() { return static_cast<MemoryLink&>(*link); }
    using MbusIpClientBase::transactionId;
};

class MemoryUdpMaster : public MbusUdpMasterProtocol {
public:
    MemoryUdpMaster()
        : MbusUdpMasterProtocol(std::make_unique<MemoryLink>())
    {
    }

    MemoryLink& wire() { return static_cast<MemoryLink&>(*link); }
    using MbusIpClientBase::transactionId;
};

// An open master over memory: "tcp", "udp", "rtu-over-tcp" or "ascii-over-tcp".
// wire() gives its link.
struct MemoryMaster {
    explicit MemoryMaster(const std::string& kind)
    {
        if (kind == "udp") {
            auto udp = std::make_unique<MemoryUdpMaster>();
            wire = &udp->wire();
            master = std::move(udp);
        } else {
            std::unique_ptr<MemoryStreamMaster> stream;
            if (kind == "rtu-over-tcp")
                stream = std::make_unique<MemoryStreamMaster>(std::make_unique<RtuFraming>(), 1100);
            else if (kind == "ascii-over-tcp")
                stream = std::make_unique<MemoryStreamMaster>(std::make_unique<AsciiFraming>(), 23);
            else
                stream = std::make_unique<MemoryStreamMaster>();
            wire = &stream->wire();
            master = std::move(stream);
        }
        master->openHost("127.0.0.1");
    }

    std::unique_ptr<MbusIpClientBase> master;
    MemoryLink* wire = nullptr;
};
