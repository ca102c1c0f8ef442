// SPDX-License-Identifier: MIT
#include "app/MasterObject.h"

// Owns the process's master object and lets the exit handler destroy it.
std::unique_ptr<MbusMasterFunctions> theMaster;

void releaseMaster()
{
    theMaster.reset();
}
