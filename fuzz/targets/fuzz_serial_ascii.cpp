// SPDX-License-Identifier: MIT
// ASCII replies on a serial line, played over a pseudo-terminal.
#include "harness/TransportTarget.h"
#include <kelvane/serial/MbusAsciiMasterProtocol.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One peer for the whole run; it outlives every master.
    static ScriptedPeer* peer = new ScriptedPeer(ScriptedPeer::Link::Pty, ScriptedPeer::Framing::Ascii);
    MbusAsciiMasterProtocol master;
    runTransportInput(*peer, data, size, nullptr, master, 125,
        [](auto& m) { return m.openPort(peer->ptyPath().c_str(), 115200, 8, 1, 0); });
    return 0;
}
