// SPDX-License-Identifier: MIT
// The engine's reply checks and unpacking, for every function code, in
// process: the engine target's inputs and checks over a scripted transport
// instead of a loopback connection, some hundred times faster. The driver
// checks every result; a Success or an exception is then held against the
// reply that was given, as in the engine target.
#include "harness/EngineChecks.h"
#include "harness/ScriptedTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    OperationHeader header = input.header();
    // A raw count far above an operation's limit is refused like one just above
    // it, but costs arrays of up to 32767 entries (a custom call's raw capacity:
    // 65535 bytes); fold those to 1..127 above the limit.
    constexpr int RawZero = 0x8000;
    constexpr int CustomLimit = 252;
    if (header.rawCount() && header.count > RawZero + 127)
        header.count = RawZero + 1 + (header.count - RawZero) % 127;
    const int op = header.op % OperationDriver::OpCount;
    const bool custom = op == OperationDriver::CustomFunction || op == OperationDriver::SendDeviceCommand;
    if (custom && header.rawCount() && header.value > CustomLimit + 127)
        header.value = CustomLimit + 1 + (header.value - CustomLimit) % 127;

    ScriptedTransport master;
    // Set while closed: the driver's own setting meets an open link.
    master.setRetryCount(header.retries());
    master.begin(input.chunks());
    OperationDriver driver(master, nullptr, 125);
    const OperationDriver::Record record = driver.run(header);
    checkAgainstReply(record, master.slaveOptions(record.slave), master.sent());
    return 0;
}
