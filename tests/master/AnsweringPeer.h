#pragma once

#include "ip/MbusTcpMasterProtocol.h"
#include "support/PeerSlaveProcess.h"

// Starts the pymodbus peer for MODBUS/TCP and returns once it has answered a
// read. The peer can die right at start-up when the pipe its READY line went
// to is closed while it is still writing; such a peer is started again.
inline bool startAnsweringPeer(PeerSlaveProcess& peer)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!peer.startOnFreePort("tcp"))
            continue;
        MbusTcpMasterProtocol probe;
        probe.setIpPort(peer.port());
        probe.setReplyTimeout(2000);
        int16_t value = 0;
        if (probe.openHost("127.0.0.1") == Success && probe.readHoldingRegisters(1, 1, &value, 1) == Success)
            return true;
        peer.stop();
    }
    return false;
}
