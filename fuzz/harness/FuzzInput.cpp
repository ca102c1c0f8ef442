// SPDX-License-Identifier: MIT
#include "harness/FuzzInput.h"

#include <algorithm>

// Hands out the input through one shared cursor, so header() has to run before chunks(), which
// uses up whatever is left.
uint8_t FuzzInput::byte()
{
    return pos_ < size_ ? data_[pos_++] : 0;
}

uint16_t FuzzInput::word()
{
    // Read in its own statement because the operands of | have no fixed evaluation order; bytes 12
    // 34 give 0x1234.
    const uint16_t high = byte();
    return static_cast<uint16_t>((high << 8) | byte());
}

OperationHeader FuzzInput::header()
{
    OperationHeader h;
    h.op = byte();
    const uint8_t slaveLow = byte();
    const uint8_t mixed = byte();
    // Slave low 0x05 with mixed 0xA3 gives slave 0xA05 and option bits 3.
    h.slave = slaveLow | ((mixed >> 4) << 8);
    h.slaveOptions = static_cast<uint8_t>(mixed & 0x0F);
    h.flags = byte();
    h.startRef = word();
    h.count = word();
    h.functionCode = byte();
    h.value = word();
    return h;
}

std::vector<ReplyChunk> FuzzInput::chunks()
{
    std::vector<ReplyChunk> list;
    while (pos_ < size_) {
        ReplyChunk chunk;
        chunk.flags = byte();
        const size_t length = std::min<size_t>(word(), size_ - pos_);
        chunk.bytes.assign(data_ + pos_, data_ + pos_ + length);
        pos_ += length;
        list.push_back(std::move(chunk));
    }
    return list;
}
