#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/ProcessRunner.h"

// pymodbus_slave.py for the tool's tests, on a free loopback port. Unlike a
// starter that closes the script's output once READY is read, this one keeps
// the pipe open for the script's whole life: print() may write the line end
// after the READY text, and a closed pipe then kills the script with EPIPE.
// Standard error (pymodbus logs every closed connection) is discarded. The
// destructor kills the script by its pid.
class PeerSlave {
public:
    // kind as for the script (tcp, udp, rtu-over-tcp); true once it serves.
    bool startOnFreePort(const std::string& kind);
    uint16_t port() const { return peerPort; }

private:
    std::unique_ptr<RunningProcess> process;
    uint16_t peerPort = 0;
};
