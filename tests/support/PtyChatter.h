// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "support/PtyPair.h"

// A device that chatters: writes a byte on the line every intervalUs until
// destroyed, without ever blocking (bytes the line cannot take are dropped).
class PtyChatter {
public:
    PtyChatter(const PtyPair& line, int intervalUs, uint8_t byte = 0x55);
    ~PtyChatter();
    PtyChatter(const PtyChatter&) = delete;
    PtyChatter& operator=(const PtyChatter&) = delete;

private:
    const PtyPair& line;
    int intervalUs;
    uint8_t byte;
    std::atomic<bool> stopping{false};
    std::thread worker;
};
