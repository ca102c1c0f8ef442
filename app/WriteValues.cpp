// SPDX-License-Identifier: MIT
#include "app/WriteValues.h"

#include <cstdio>

#include "app/MasterObject.h"
#include "app/RunConfig.h"

namespace {

// FC5 and FC6 only when asked for with -c 1; one value otherwise goes out with FC15 or FC16.
bool isSingleWrite(const RunConfig& config)
{
    return config.singleWrite && config.writeCount == 1;
}

MbusResult writeToSlave(MbusMasterFunctions& master, const RunConfig& config)
{
    const int slave = config.slaveAddress;
    const int ref = config.startRef;
    const int count = config.writeCount;
    switch (config.dataType) {
    case DataType::Coil:
        if (isSingleWrite(config))
            return master.writeSingleCoil(slave, ref, intValues[0]);
        return master.writeMultipleCoils(slave, ref, intValues, count);
    case DataType::HoldingReg:
    case DataType::HoldingRegHex:
        if (isSingleWrite(config))
            return master.writeSingleRegister(slave, ref, regValues[0]);
        return master.writeMultipleRegisters(slave, ref, regValues, count);
    case DataType::HoldingInt32:
        return master.writeHoldingInt32(slave, ref, intValues, count);
    case DataType::HoldingMod10k:
        return master.writeHoldingMod10k(slave, ref, intValues, count);
    case DataType::HoldingFloat32:
        return master.writeHoldingFloat32(slave, ref, floatValues, count);
    default:
        // The command line refuses every read-only type before a link is opened.
        return IllegalArgument;
    }
}

} // namespace

MbusResult writeValues()
{
    const MbusResult result = writeToSlave(*theMaster, runConfig);
    if (result != Success) {
        std::fprintf(stderr, "%s!\n", resultText(result));
        return result;
    }
    const int count = runConfig.writeCount;
    std::printf("Written %d reference%s.\n", count, count == 1 ? "" : "s");
    return Success;
}
