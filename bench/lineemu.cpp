// SPDX-License-Identifier: MIT
// The tests' line emulator as a program of its own, for the serial bench rows:
// two pseudo-terminals and the pacing relay between them, without faults.
//
//   lineemu SECONDS
//
// Prints "MASTER <path>" and "SLAVE <path>", then relays until SECONDS have
// passed or a signal ends it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/LineEmulator.h"

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    LineEmulator line;
    if (!line.ok()) {
        std::fprintf(stderr, "lineemu: no pseudo-terminals\n");
        return 1;
    }
    std::printf("MASTER %s\nSLAVE %s\n", line.masterPath(), line.slavePath());
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
