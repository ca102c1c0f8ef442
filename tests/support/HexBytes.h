// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Frames in tests are written as hex strings ("01 03 00 00 00 0A C5 CD"); blanks are ignored.
std::vector<uint8_t> hexBytes(const std::string& hex);
// The reverse, upper case, bytes separated by one blank.
std::string toHex(const uint8_t* bytes, size_t length);
inline std::string toHex(const std::vector<uint8_t>& bytes)
{
    return toHex(bytes.data(), bytes.size());
}
