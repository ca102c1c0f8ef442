// SPDX-License-Identifier: MIT
// The real IP exchange of all four IP masters (MODBUS/TCP, UDP, RTU and ASCII
// over TCP) in process, over an in-memory link: framing, sizing, skipping of
// late replies, resynchronisation, retries and recovery meet the fuzz input's
// replies, mended as the socket targets' peers mend them. The first byte
// picks the master; the rest is the common layout.
#include <cstddef>
#include <cstdint>

#include "harness/OperationDriver.h"
#include "harness/ScriptedTransport.h"
#include "support/MemoryMasters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char* const kinds[] = {"tcp", "udp", "rtu-over-tcp", "ascii-over-tcp"};
    static const ReplyFraming framings[] = {
        ReplyFraming::Mbap, ReplyFraming::Mbap, ReplyFraming::Rtu, ReplyFraming::Ascii};
    const int kind = data[0] % 4;
    FuzzInput input(data + 1, size - 1);
    const OperationHeader header = input.header();
    MemoryMaster memory(kinds[kind]);
    MemoryPeer peer(framings[kind]);
    peer.begin(*memory.wire, input.chunks());
    auto* stream = kind == 1 ? nullptr : static_cast<MbusTcpMasterProtocol*>(memory.master.get());
    OperationDriver driver(*memory.master, stream, 125);
    driver.run(header);
    return 0;
}
