// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <kelvane/master/MbusMasterFunctions.h>

// The one master object of the process: empty until setupLink creates it,
// never replaced, released only by releaseMaster.
extern std::unique_ptr<MbusMasterFunctions> theMaster;

// Exit handler: destroys the master, which closes a link that is still open.
// Does nothing when no master was created.
void releaseMaster();
