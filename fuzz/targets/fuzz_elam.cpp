// SPDX-License-Identifier: MIT
// Extended-address RTU replies (slaves up to 2295, blocks up to 2500 registers) over a pseudo-terminal.
#include "harness/TransportTarget.h"
#include <kelvane/serial/MbusElamMasterProtocol.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One peer for the whole run; it outlives every master.
    static ScriptedPeer* peer = new ScriptedPeer(ScriptedPeer::Link::Pty, ScriptedPeer::Framing::Rtu);
    MbusElamMasterProtocol master;
    runTransportInput(*peer, data, size, nullptr, master, 2500,
        [](auto& m) { return m.openPort(peer->ptyPath().c_str(), 115200, 8, 1, 0); });
    return 0;
}
