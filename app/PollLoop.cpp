// SPDX-License-Identifier: MIT
#include "app/PollLoop.h"

#include <cstdio>
#include <sys/prctl.h>

#include "app/MasterObject.h"
#include "app/RunConfig.h"
#include "app/ValueFormatter.h"

namespace {

// Protocol errors and exception responses: the link works, only this poll failed.
bool isTransactionError(MbusResult result)
{
    return (result & 0x80) != 0;
}

MbusResult readValues(MbusMasterFunctions& master, const RunConfig& config)
{
    const int slave = config.slaveAddress;
    const int ref = config.startRef;
    const int count = config.count;
    switch (config.dataType) {
    case DataType::Coil:
        return master.readCoils(slave, ref, intValues, count);
    case DataType::DiscreteInput:
        return master.readDiscreteInputs(slave, ref, intValues, count);
    case DataType::InputReg:
    case DataType::InputRegHex:
        return master.readInputRegisters(slave, ref, regValues, count);
    case DataType::InputInt32:
        return master.readInputInt32(slave, ref, intValues, count);
    case DataType::InputMod10k:
        return master.readInputMod10k(slave, ref, intValues, count);
    case DataType::InputFloat32:
        return master.readInputFloat32(slave, ref, floatValues, count);
    case DataType::HoldingReg:
    case DataType::HoldingRegHex:
        return master.readHoldingRegisters(slave, ref, regValues, count);
    case DataType::HoldingInt32:
        return master.readHoldingInt32(slave, ref, intValues, count);
    case DataType::HoldingMod10k:
        return master.readHoldingMod10k(slave, ref, intValues, count);
    case DataType::HoldingFloat32:
        return master.readHoldingFloat32(slave, ref, floatValues, count);
    }
    return IllegalArgument;
}

void printValues(const RunConfig& config)
{
    ValueFormatter out(stdout);
    out.putValues(config.dataType, config.startRef, config.count, intValues, regValues, floatValues);
}

void printError(MbusResult result)
{
    // The header goes out first, so both streams read in order when they share a file.
    std::fflush(stdout);
    std::fprintf(stderr, "%s!\n", resultText(result));
}

// Prints the header of the next poll; false when no poll is left.
bool startPoll(RunConfig& config)
{
    if (config.pollCount == -1) {
        std::printf("-- Polling slave... (Ctrl-C to stop)\n");
        return true;
    }
    if (config.pollCount <= 0)
        return false;
    std::printf("-- Polling slave...\n");
    --config.pollCount;
    return true;
}

} // namespace

MbusResult pollSlave()
{
    // The poll rate is kept by sleeping until the next request is due. The
    // kernel's default timer slack lets each such sleep overrun by up to 50 us,
    // and every poll interval with it; a slack of 1 ns keeps them to the rate.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    MbusResult result = Success;
    while (startPoll(runConfig)) {
        // No sleep here: the master's request gap, set from the poll rate, paces the polls.
        result = readValues(*theMaster, runConfig);
        if (result == Success)
            printValues(runConfig);
        else
            printError(result);
        // One write per poll; a pipe or file sees every poll as it ends.
        std::fflush(stdout);
        if (result != Success && !isTransactionError(result))
            return result;
    }
    return result;
}
