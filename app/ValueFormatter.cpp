// SPDX-License-Identifier: MIT
#include "app/ValueFormatter.h"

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
    const int step = is32BitType(type) ? 2 : 1;
    for (int i = 0; i < count; ++i)
        putLine(type, startRef + step * i, i, ints, regs, floats);
}

void ValueFormatter::putLine(
    DataType type, int ref, int index, const int32_t* ints, const int16_t* regs, const float* floats)
{
    reserveLine();
    putRef(ref);
    switch (type) {
    case DataType::InputReg:
    case DataType::HoldingReg:
        putDecimal(regs[index]);
        break;
    case DataType::InputRegHex:
    case DataType::HoldingRegHex:
        put('0');
        put('x');
        putHex4(static_cast<unsigned short>(regs[index]));
        break;
    case DataType::InputFloat32:
    case DataType::HoldingFloat32:
        putFloat(floats[index]);
        break;
    default:
        putDecimal(ints[index]);
        break;
    }
    put('\n');
}

void ValueFormatter::reserveLine()
{
    if (text_ + sizeof text_ - end_ < MaxLine)
        flush();
}

void ValueFormatter::putDecimal(long value)
{
    unsigned long magnitude = static_cast<unsigned long>(value);
    if (value < 0) {
        put('-');
        magnitude = 0UL - magnitude;
    }
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0)
        put(digits[--n]);
}

void ValueFormatter::putHex4(unsigned value)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        put(hexDigits[(value >> shift) & 0xF]);
}

void ValueFormatter::putRef(int ref)
{
    put('[');
    putDecimal(ref);
    put(']');
    put(':');
    put(' ');
}

void ValueFormatter::putFloat(float value)
{
    // reserveLine left MaxLine bytes, the ref took at most 16 of them.
    const long room = text_ + sizeof text_ - end_;
    const int n = std::snprintf(end_, static_cast<size_t>(room), "%f", static_cast<double>(value));
    if (n > 0)
        end_ += n < room ? n : room - 1;
}
