// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/HexBytes.h"

// Frames as a master's trace function sees them: install record with the log
// as its context, then read the bytes of one kind back in hex.
struct TraceLog {
    std::vector<std::pair<int, std::string>> entries;

    static void record(void* context, int kind, const uint8_t* bytes, int length, int64_t)
    {
        static_cast<TraceLog*>(context)->entries.emplace_back(kind, toHex(bytes, static_cast<size_t>(length)));
    }
    // Every chunk of one kind, in order, separated by blanks.
    std::string joined(int kind) const
    {
        std::string out;
        for (const auto& entry : entries) {
            if (entry.first == kind)
                out += (out.empty() ? "" : " ") + entry.second;
        }
        return out;
    }
};
