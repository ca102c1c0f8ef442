// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/util/MbusResult.h>

// Reads the configured block from the slave and prints one line per value,
// once with -1, else until an error outside the protocol class (or an
// interrupt). Returns the result of the last poll or of the stopping error.
// Each poll's output is flushed when the poll ends, so nothing polled is lost
// when the interrupt's default action ends the process.
MbusResult pollSlave();
