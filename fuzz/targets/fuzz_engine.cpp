// SPDX-License-Identifier: MIT
// The engine's reply checks and unpacking, for every function code, over a
// real MODBUS/TCP connection. The peer wraps each chunk as the PDU of a
// correct MBAP reply (transaction and unit copied from the request), so the
// input goes straight at the engine. Beyond the driver's checks, a Success is
// held against the PDU that was sent: the values must be the reply's, decoded
// by the slave's options, and every echo and byte count must have matched.
#include "harness/EngineChecks.h"
#include "harness/TransportTarget.h"
#include <kelvane/ip/MbusTcpMasterProtocol.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScriptedPeer* peer = new ScriptedPeer(ScriptedPeer::Link::Tcp, ScriptedPeer::Framing::MbapWrap);

    FuzzInput input(data, size);
    const OperationHeader header = input.header();
    std::vector<ReplyChunk> chunks = input.chunks();

    MbusTcpMasterProtocol master;
    master.setReplyTimeout(FuzzReplyTimeoutMs);
    master.setIpPort(peer->port());
    if (master.openHost("127.0.0.1") != Success)
        return 0;
    peer->begin(std::move(chunks));
    OperationDriver driver(master, &master, 125);
    const OperationDriver::Record record = driver.run(header);
    peer->end();
    checkAgainstReply(record, master.slaveOptions(record.slave), peer->sent());
    master.closeLink();
    return 0;
}
