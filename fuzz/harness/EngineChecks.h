// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "harness/FuzzInput.h"
#include "harness/OperationDriver.h"

// Holds the result of one engine operation against the reply it was given.
// One request answered by one MBAP-framed reply: an exception reply of the
// request's function must come back as 160 + code, and a Success must carry
// the reply's values, decoded by the slave's options (options = the slave's
// option byte), with every echo and byte count matched. A time-out says only
// that the reply came late, so nothing is held against it. Aborts through
// fuzzViolation on any difference.
void checkAgainstReply(const OperationDriver::Record& r, int options, const std::vector<Exchange>& sent);
