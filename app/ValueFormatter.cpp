// SPDX-License-Identifier: MIT
#include "app/ValueFormatter.h"

namespace {

// The writers take and return the write position: kept in a local, it stays in a
// register, where a member would be stored and reloaded around every character
// (a char store may alias it).
char* putDecimal(char* p, long value)
{
    unsigned long magnitude = static_cast<unsigned long>(value);
    if (value < 0) {
        *p++ = '-';
        magnitude = 0UL - magnitude;
    }
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

// "0x%04hX"
char* putHex4(char* p, unsigned value)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    *p++ = '0';
    *p++ = 'x';
    for (int shift = 12; shift >= 0; shift -= 4)
        *p++ = hexDigits[(value >> shift) & 0xF];
    return p;
}

// "[%d]: "
char* putRef(char* p, int ref)
{
    *p++ = '[';
    p = putDecimal(p, ref);
    *p++ = ']';
    *p++ = ':';
    *p++ = ' ';
    return p;
}

// "%f", through snprintf for its rounding; room is what is left of the buffer.
char* putFloat(char* p, long room, float value)
{
    const int n = std::snprintf(p, static_cast<size_t>(room), "%f", static_cast<double>(value));
    if (n <= 0)
        return p;
    return p + (n < room ? n : room - 1);
}

} // namespace

ValueFormatter::ValueFormatter(std::FILE* out)
    : out_(out)
{
}

ValueFormatter::~ValueFormatter()
{
    flush();
}

void ValueFormatter::flush()
{
    if (end_ != text_)
        std::fwrite(text_, 1, static_cast<size_t>(end_ - text_), out_);
    end_ = text_;
}

void ValueFormatter::putValues(
    DataType type, int startRef, int count, const int32_t* ints, const int16_t* regs, const float* floats)
{
    // One loop per kind of line, so that the type is looked at once per poll.
    const int step = is32BitType(type) ? 2 : 1;
    switch (type) {
    case DataType::InputReg:
    case DataType::HoldingReg:
        putLines(startRef, step, count, [regs](char* p, int i) { return putDecimal(p, regs[i]); });
        break;
    case DataType::InputRegHex:
    case DataType::HoldingRegHex:
        putLines(
            startRef, step, count, [regs](char* p, int i) { return putHex4(p, static_cast<unsigned short>(regs[i])); });
        break;
    case DataType::InputFloat32:
    case DataType::HoldingFloat32:
        // At least MaxLine - 16 bytes are left behind the reference.
        putLines(startRef, step, count,
            [this, floats](char* p, int i) { return putFloat(p, text_ + sizeof text_ - p, floats[i]); });
        break;
    default:
        putLines(startRef, step, count, [ints](char* p, int i) { return putDecimal(p, ints[i]); });
        break;
    }
}

template <typename PutValue> void ValueFormatter::putLines(int startRef, int step, int count, PutValue putValue)
{
    char* p = end_;
    for (int i = 0; i < count; ++i) {
        if (text_ + sizeof text_ - p < MaxLine) {
            end_ = p;
            flush();
            p = end_;
        }
        p = putRef(p, startRef + step * i);
        p = putValue(p, i);
        *p++ = '\n';
    }
    end_ = p;
}
