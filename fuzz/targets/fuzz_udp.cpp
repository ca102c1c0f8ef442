// SPDX-License-Identifier: MIT
// MBAP reply datagrams of the MODBUS UDP master, over loopback sockets.
#include "harness/TransportTarget.h"
#include <kelvane/ip/MbusUdpMasterProtocol.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One peer for the whole run; it outlives every master.
    static ScriptedPeer* peer = new ScriptedPeer(ScriptedPeer::Link::Udp, ScriptedPeer::Framing::Mbap);
    MbusUdpMasterProtocol master;
    runTransportInput(*peer, data, size, nullptr, master, 125,
        [](auto& m) { return m.setIpPort(peer->port()) == Success ? m.openHost("127.0.0.1") : IllegalState; });
    return 0;
}
