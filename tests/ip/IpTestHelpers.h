// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/time.h>
#include <vector>

#include "support/AlarmStorm.h"
#include "support/HexBytes.h"
#include "support/Stopwatch.h"
#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>
#include <kelvane/ip/SocketLink.h>
#include <kelvane/util/MbusResult.h>

// Access to the protected state of a transport, for the checks a caller cannot make.
template <typename Master> class Inspectable : public Master {
public:
    using Master::transactionId;
    int fd() const { return static_cast<const SocketLink&>(*this->link).fd(); }
};

template <typename Master> class InspectableTcp : public Inspectable<Master> {
public:
    bool reconnectIsPending() const { return this->reconnectPending == 1; }
};

// Waits up to timeoutMs for fd to report an error or a hang-up, as after the peer's reset.
inline void waitForSocketError(int fd, int timeoutMs)
{
    pollfd entry{fd, 0, 0};
    poll(&entry, 1, timeoutMs);
}

// A master for a pymodbus_slave.py kind: tcp, udp, rtu-over-tcp, ascii-over-tcp.
inline std::unique_ptr<MbusIpClientBase> makeIpMaster(const std::string& kind)
{
    if (kind == "tcp")
        return std::make_unique<MbusTcpMasterProtocol>();
    if (kind == "udp")
        return std::make_unique<MbusUdpMasterProtocol>();
    if (kind == "rtu-over-tcp")
        return std::make_unique<MbusRtuOverTcpMasterProtocol>();
    return std::make_unique<MbusAsciiOverTcpMasterProtocol>();
}

// The data part of a reply, as delivered by transact, in hex.
inline std::string deliveredHex(const uint8_t* data, int count)
{
    return count > 0 ? toHex(data, static_cast<size_t>(count)) : std::string();
}
