// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/RunConfig.h"

/// The value lines of one poll, "[ref]: value\n", built by hand in a fixed
/// buffer and written with fwrite: a poll of ten registers costs printf some
/// ten thousand instructions, as much as ten transactions of the library. The
/// bytes are exactly those of the printf formats below; floats go through
/// snprintf for its rounding. No allocation.
///
///   registers          "[%d]: %hd\n"
///   hex registers      "[%d]: 0x%04hX\n"
///   floats             "[%d]: %f\n"
///   every other type   "[%d]: %d\n"
class ValueFormatter {
public:
    /// out: where the lines go, at flush() and at the latest on destruction.
    explicit ValueFormatter(std::FILE* out);
    /// Writes what is left.
    ~ValueFormatter();
    ValueFormatter(const ValueFormatter&) = delete;
    ValueFormatter& operator=(const ValueFormatter&) = delete;

    /// One line for each of count values of the given type, taken from the array
    /// that holds that type (ints: bits, 32-bit integers, mod-10000 numbers;
    /// regs: the register types; floats: the float types; the others may be
    /// null). References start at startRef as the user gave it and step by 2 for
    /// the 32-bit types, which span two registers each.
    void putValues(
        DataType type, int startRef, int count, const int32_t* ints, const int16_t* regs, const float* floats);

    /// Writes the buffered lines to out.
    void flush();

private:
    // Longest line: "[-2147483648]: " and the widest float, 47 characters with -3.4e38.
    static constexpr long MaxLine = 80;

    // count lines "[ref]: " + putValue(position, index) + "\n", refs from startRef
    // by step; flushes first whenever fewer than MaxLine bytes are left.
    template <typename PutValue> void putLines(int startRef, int step, int count, PutValue putValue);

    std::FILE* out_;
    char text_[4096];
    char* end_ = text_;
};
