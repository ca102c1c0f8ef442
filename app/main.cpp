// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/LinkSetup.h"
#include "app/MasterObject.h"
#include "app/PollLoop.h"
#include "app/RunConfig.h"
#include "app/Summary.h"
#include "app/WriteValues.h"

int main(int argc, char** argv)
{
    parseCommandLine(argc, argv);
    printSummary();
    // Shown before a connect that may take up to the time-out, and ahead of any error line.
    std::fflush(stdout);
    std::atexit(releaseMaster);
    setupLink();
    const MbusResult result = runConfig.writeCount > 0 ? writeValues() : pollSlave();
    return result == Success ? 0 : 1;
}
