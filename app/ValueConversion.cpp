// SPDX-License-Identifier: MIT
#include "app/ValueConversion.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <kelvane/master/MbusMasterFunctions.h>

namespace {

// True when strtoX consumed all of text and reported no range error.
bool consumedCleanly(const char* end)
{
    // errno means something here only if the caller cleared it before the conversion, since strtoX
    // leaves it alone on success.
    return errno == 0 && *end == '\0';
}

bool strictLong(const char* text, int base, long long* value)
{
    char* end = nullptr;
    errno = 0;
    *value = std::strtoll(text, &end, base);
    // The output is already written even when this is false, so callers pass a local and copy it
    // after their range check.
    return consumedCleanly(end);
}

} // namespace

int32_t optionInt32(const char* text)
{
    const long long value = std::strtoll(text, nullptr, 0);
    // strtoll itself stops at the 64-bit limits, so even a thirty-digit number ends as INT32_MAX.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int64_t optionInt64(const char* text)
{
    return std::strtoll(text, nullptr, 0);
}

bool optionSecondsToMs(const char* text, int32_t minMs, int32_t maxMs, int32_t* ms)
{
    // "0.0125" gives 12.5 and so 12 ms.
    const double converted = std::trunc(std::strtod(text, nullptr) * 1000.0);
    // Checked in double, so that a huge value or NaN never reaches the int conversion.
    if (!(converted >= minMs && converted <= maxMs))
        return false;
    *ms = static_cast<int32_t>(converted);
    return true;
}

bool toCoilValue(const char* text, int32_t* value)
{
    long long converted = 0;
    // Base 10 stops at the x of "0x1", which is then refused as trailing text, while "01" is taken
    // as 1.
    if (!strictLong(text, 10, &converted) || converted < 0 || converted > 1)
        return false;
    *value = static_cast<int32_t>(converted);
    return true;
}

bool toRegisterValue(const char* text, int16_t* value)
{
    long long converted = 0;
    // "40000" passes and is stored as -25536; with base 0, "010" is octal and gives 8.
    if (!strictLong(text, 0, &converted) || converted < -32768 || converted > 65535)
        return false;
    // 65535 and -1 are the same register.
    *value = static_cast<int16_t>(static_cast<uint16_t>(converted & 0xFFFF));
    return true;
}

bool toInt32Value(const char* text, int32_t* value)
{
    char* end = nullptr;
    errno = 0;
    uint64_t bits = 0;
    const char* first = text;
    while (std::isspace(static_cast<unsigned char>(*first)) != 0)
        ++first;
    // strtoull accepts a minus sign and wraps the value around, so "-18446744073709551615" would
    // pass as 1; negative text therefore goes through strtoll.
    if (*first == '-') {
        const long long converted = std::strtoll(text, &end, 0);
        if (!consumedCleanly(end) || converted < INT32_MIN)
            return false;
        // Sign extension sets the upper 32 bits, which the mask below drops: "-1" and "4294967295"
        // both end as -1.
        bits = static_cast<uint64_t>(converted);
    } else {
        const unsigned long long converted = std::strtoull(text, &end, 0);
        if (!consumedCleanly(end) || converted > UINT32_MAX)
            return false;
        bits = converted;
    }
    *value = static_cast<int32_t>(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
    return true;
}

bool toMod10kValue(const char* text, int32_t* value)
{
    long long converted = 0;
    if (!strictLong(text, 0, &converted) || converted < MbusMasterFunctions::MinMod10kValue ||
        converted > MbusMasterFunctions::MaxMod10kValue)
        return false;
    *value = static_cast<int32_t>(converted);
    return true;
}

bool toFloatValue(const char* text, float* value)
{
    char* end = nullptr;
    errno = 0;
    const double converted = std::strtod(text, &end);
    // The range is checked before narrowing: 1e39 is a valid double but lies beyond FLT_MAX, and
    // infinities fail the same comparisons.
    if (!consumedCleanly(end) || converted > FLT_MAX || converted < -FLT_MAX)
        return false;
    *value = static_cast<float>(converted);
    return true;
}
