// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// 16-bit fields of a Modbus PDU travel high byte first.
namespace pdu {

// Stores the low 16 bits of value at `at`, high byte first.
inline void putWord(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>((value >> 8) & 0xFFu);
    at[1] = static_cast<uint8_t>(value & 0xFFu);
}

inline uint16_t wordAt(const uint8_t* at)
{
    return static_cast<uint16_t>((static_cast<uint32_t>(at[0]) << 8) | at[1]);
}

// The 16 bits of a register value as they travel, and back.
inline uint16_t bitsOf(int16_t value)
{
    return static_cast<uint16_t>(value);
}

inline int16_t registerOf(uint32_t bits)
{
    return static_cast<int16_t>(static_cast<uint16_t>(bits & 0xFFFFu));
}

} // namespace pdu

namespace pdu {

// Zeroes the first count entries of a caller's array; nothing when count < 1.
template <typename T> inline void clearValues(T* values, int count)
{
    if (count > 0)
        std::memset(values, 0, sizeof(T) * static_cast<size_t>(count));
}

} // namespace pdu
