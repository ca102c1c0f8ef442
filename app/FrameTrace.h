// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/master/MbusMasterFunctions.h>

// KELVANE_TRACE: one line on standard error for every frame the master sends
// and every chunk it receives, as
//     "   12.345 TX 01 03 00 00 00 0A C5 CD"
// (ms since installFrameTrace, TX or RX, the bytes in upper-case hex). Echoed
// and thrown-away bytes are RX lines marked "[echo]" / "[discarded]". With
// showCharacters (ASCII framings) the line also shows the bytes as text.
void installFrameTrace(MbusMasterFunctions& master, bool showCharacters);
