// SPDX-License-Identifier: MIT
#include "support/HexBytes.h"

#include <cctype>
#include <stdexcept>

// Converts between hex strings and bytes. Parsing gathers the digits before pairing them, so a
// blank may even split a pair: "0 103" gives 01 03. Other characters, tabs included, and an odd
// digit count throw std::invalid_argument.
std::vector<uint8_t> hexBytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : hex) {
        // Without the cast a negative char would be undefined behaviour in isxdigit().
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if (c != ' ')
            throw std::invalid_argument("not a hex string: " + hex);
    }
    if (digits.size() % 2 != 0)
        throw std::invalid_argument("odd number of hex digits: " + hex);
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const uint8_t* bytes, size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        if (i > 0)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}
