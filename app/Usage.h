// SPDX-License-Identifier: MIT
#pragma once

// Name used in the usage text and in command-line error lines, whatever argv[0] is.
extern const char* const programName;

// Name and version, two notice lines and an empty line, on standard output.
void printBanner();
// Banner, then the usage text on standard output; ends the process with status 1.
[[noreturn]] void printUsage();
