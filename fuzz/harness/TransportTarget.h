// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "harness/FuzzInput.h"
#include "harness/OperationDriver.h"
#include "harness/ScriptedPeer.h"

class MbusTcpMasterProtocol;

// Every wait of the master is 1 ms, so inputs that stop short end quickly.
constexpr int FuzzReplyTimeoutMs = 1;

// One input against a freshly opened master: a new object per input keeps the
// transaction identifiers and counters the same on every run of an input.
// open() connects or opens the port and returns the library's result; an
// input whose link cannot be opened (a loaded machine missing the 1 ms
// connect) is skipped, not reported.
template <typename Master, typename Open>
void runTransportInput(ScriptedPeer& peer, const uint8_t* data, size_t size, MbusTcpMasterProtocol* tcpFamily,
    Master& master, int maxBlockWords, Open open)
{
    FuzzInput input(data, size);
    const OperationHeader header = input.header();
    std::vector<ReplyChunk> chunks = input.chunks();

    master.setReplyTimeout(FuzzReplyTimeoutMs);
    if (open(master) != Success)
        return;
    peer.begin(std::move(chunks));
    OperationDriver driver(master, tcpFamily, maxBlockWords);
    driver.run(header);
    peer.end();
    master.closeLink();
}
