// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Upper-case hexadecimal coding for Modbus ASCII frames.

// Digit of bits 4..7 / 0..3 of a byte: '0'-'9', 'A'-'F'.
char hexDigitHigh(uint8_t byte);
char hexDigitLow(uint8_t byte);

// 0..15 for '0'-'9' and 'A'-'F'; -1 for anything else, lower case included.
int hexDigitValue(char c);

// Value of a digit pair, 0..255; -1 when either is not an upper-case hex digit.
int hexPairValue(char high, char low);

// Writes 2 x width upper-case digits of value (most significant first) and a NUL.
// Width must be 1, 2 or 4; otherwise, or with a null buffer, nothing is written.
void hexEncodeValue(char* text, uint32_t value, int width);
