// SPDX-License-Identifier: MIT
// RTU frames over a loopback TCP connection.
#include "harness/TransportTarget.h"
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One peer for the whole run; it outlives every master.
    static ScriptedPeer* peer = new ScriptedPeer(ScriptedPeer::Link::Tcp, ScriptedPeer::Framing::Rtu);
    MbusRtuOverTcpMasterProtocol master;
    runTransportInput(*peer, data, size, &master, master, 125,
        [](auto& m) { return m.setIpPort(peer->port()) == Success ? m.openHost("127.0.0.1") : IllegalState; });
    return 0;
}
