// SPDX-License-Identifier: MIT
#pragma once

// Fills runConfig and, for a write, the value buffers from the command line.
// Returns only for a valid command line; help and version are printed and end
// the process with status 1, every error goes through failUsage.
void parseCommandLine(int argc, char** argv);

// "kelvane: <message>! Try -h for help." on standard error, then exit status 1.
[[noreturn]] void failUsage(const char* message);
