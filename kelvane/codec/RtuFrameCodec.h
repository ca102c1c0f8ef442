// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <kelvane/util/MbusResult.h>

// The RTU frame, shared by the serial RTU and extended-address masters and by
// RTU over TCP: address field (1 byte, or 2 for extended addresses), function
// code, data, CRC-16 low byte first. Stateless; buffers belong to the caller.
class RtuFrameCodec {
public:
    static constexpr int CrcSize = 2;

    // Builds a request frame; returns its length (addressSize + 1 + dataLen + 2).
    // addressField holds the address bytes as they travel, high byte first.
    static int encode(
        uint8_t* frame, uint32_t addressField, int addressSize, int functionCode, const uint8_t* data, int dataLen);

    // Shortest reply: address field, function code, one byte, CRC (an exception reply).
    static int minReplySize(int addressSize) { return addressSize + 4; }

    // Size of the whole reply once its first minReplySize() bytes are in: an exception
    // reply, or an expected data length of 1 or less, ends there; else replyLen + the rest.
    static int replySize(const uint8_t* frame, int addressSize, int replyLen);

    // Checks a received reply in this order: CRC (ChecksumError), function code and
    // address field (InvalidFrame), exception (160 + code). Success: data at dataOffset().
    static MbusResult checkReply(
        const uint8_t* frame, int frameLen, uint32_t addressField, int addressSize, int functionCode);

    static int dataOffset(int addressSize) { return addressSize + 1; }
};
