// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Number conversions of the command line. Option arguments are lenient (like
// strtol/strtod: leading blanks, a sign, base prefixes, trailing text ignored,
// no digits gives 0); write values are strict (the whole text, no range error).

// Integer option argument, base 0. A value beyond 32 bits saturates, so that it
// fails every range check instead of wrapping into one.
int32_t optionInt32(const char* text);
// Integer option argument, base 0, full 64 bits (saturating like strtoll).
int64_t optionInt64(const char* text);
// Decimal seconds to whole milliseconds, truncated toward zero; false when the
// result lies outside minMs..maxMs (NaN and infinities included).
bool optionSecondsToMs(const char* text, int32_t minMs, int32_t maxMs, int32_t* ms);

// Coil: decimal only, 0 or 1.
bool toCoilValue(const char* text, int32_t* value);
// 16-bit register, base 0, -32768..65535; the low 16 bits are kept.
bool toRegisterValue(const char* text, int16_t* value);
// 32-bit integer, base 0, signed (-2147483648..) or unsigned (..4294967295) view.
bool toInt32Value(const char* text, int32_t* value);
// Modulo-10000 number, base 0, -327689999..327679999: the values whose high part
// (value / 10000) fits the signed register it is read back from.
bool toMod10kValue(const char* text, int32_t* value);
// Single-precision float; magnitudes above the largest float are refused.
bool toFloatValue(const char* text, float* value);
