// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/LineEmulator.h"
#include "support/ProcessRunner.h"

// The line emulator with a libmodbus RTU slave (unit 1) on its far end; its
// holding register 1 counts requests, register n (2..200) holds 99 + n. Header
// only: LM_RTU_SLAVE, the slave program's path, is defined for the test
// binaries that build it.
class EmulatedRtuSlave {
public:
    EmulatedRtuSlave(const LineEmulator::Faults& faults, int baud)
        : line(faults)
    {
#ifdef LM_RTU_SLAVE
        if (!line.ok())
            return;
        slave = std::make_unique<RunningProcess>(
            std::vector<std::string>{LM_RTU_SLAVE, line.slavePath(), std::to_string(baud)});
        ready = slave->waitForOutput("READY", 10000);
#else
        (void)baud;
#endif
    }

    LineEmulator line;
    std::unique_ptr<RunningProcess> slave;
    bool ready = false;
};
