// SPDX-License-Identifier: MIT
#pragma once

// Banner and the configuration summary of runConfig on standard output.
void printSummary();
