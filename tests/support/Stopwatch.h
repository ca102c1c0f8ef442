// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

// Milliseconds since construction or the last restart, on the steady clock.
class Stopwatch {
public:
    long elapsedMs() const
    {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count());
    }
    void restart() { begin = std::chrono::steady_clock::now(); }

private:
    std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();
};
