// SPDX-License-Identifier: MIT
#include <kelvane/util/HexCoding.h>

namespace {

// Turns bytes and wider values into upper-case hex digits and reads such digits back, giving -1
// for any other character, lower-case letters included.
constexpr char digits[] = "0123456789ABCDEF";

} // namespace

char hexDigitHigh(uint8_t byte)
{
    return digits[(byte >> 4) & 0x0F];
}

char hexDigitLow(uint8_t byte)
{
    return digits[byte & 0x0F];
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int hexPairValue(char high, char low)
{
    const int h = hexDigitValue(high);
    const int l = hexDigitValue(low);
    if (h < 0 || l < 0)
        return -1;
    return h * 16 + l;
}

void hexEncodeValue(char* text, uint32_t value, int width)
{
    // The buffer needs 2 * width + 1 characters; a refused width leaves it untouched.
    if (text == nullptr || (width != 1 && width != 2 && width != 4))
        return;
    const int count = 2 * width;
    // Most significant digit first: the shift walks down from the top nibble.
    unsigned shift = 4u * static_cast<unsigned>(count);
    for (int i = 0; i < count; ++i) {
        // Stepping down before use keeps the shift at 28 or less, within the 32 bits of value;
        // 0x1234 with width 1 gives "34".
        shift -= 4u;
        text[i] = digits[(value >> shift) & 0x0Fu];
    }
    text[count] = '\0';
}
