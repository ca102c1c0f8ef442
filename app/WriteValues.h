// SPDX-License-Identifier: MIT
#pragma once

#include <kelvane/util/MbusResult.h>

// Writes the values of the command line in one transaction at the start
// reference and confirms the count on standard output, or prints the error
// on standard error. Returns the result of the write; no retry, no read-back.
MbusResult writeValues();
