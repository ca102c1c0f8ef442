// SPDX-License-Identifier: MIT
#pragma once

// Creates theMaster for runConfig's protocol, configures it and opens the link.
// Returns only with the link open; a failed open prints one line on standard
// error and ends the process with status 1.
void setupLink();
