// SPDX-License-Identifier: MIT
#pragma once

/// @file
/// Upper-case hexadecimal coding, as Modbus ASCII frames carry their bytes.

#include <cstdint>

/// Digit of bits 4..7 of @p byte: '0'-'9', 'A'-'F'.
char hexDigitHigh(uint8_t byte);
/// Digit of bits 0..3 of @p byte: '0'-'9', 'A'-'F'.
char hexDigitLow(uint8_t byte);

/// Value 0..15 of a digit '0'-'9' or 'A'-'F'; -1 for anything else, lower case included.
int hexDigitValue(char c);

/// Value 0..255 of the digit pair @p high @p low; -1 when either is not an upper-case hex digit.
int hexPairValue(char high, char low);

/// Writes 2 × @p width upper-case digits of @p value (most significant first)
/// and a terminating NUL to @p text, which must hold 2 × @p width + 1 chars.
/// @p width must be 1, 2 or 4 (bytes); otherwise, or with a null @p text,
/// nothing is written.
void hexEncodeValue(char* text, uint32_t value, int width);
