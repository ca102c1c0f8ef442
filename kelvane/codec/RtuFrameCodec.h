// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <kelvane/util/MbusResult.h>

/// The RTU frame, shared by the serial RTU and extended-address masters and by
/// RTU over TCP: address field (1 byte, or 2 for extended addresses), function
/// code, data, CRC-16 low byte first. Stateless; buffers belong to the caller.
///
/// Every member checks the arguments it can see and refuses what lies outside
/// the ranges below instead of reading or writing past the frame. What it cannot
/// see is the size of the caller's buffer: that is the caller's part, stated at
/// each member.
class RtuFrameCodec {
public:
    /// Bytes of the CRC at the end of every frame.
    static constexpr int CrcSize = 2;
    /// Largest address field: the extended addresses take two bytes.
    static constexpr int MaxAddressSize = 2;

    /// Builds a request frame; returns its length (addressSize + 1 + dataLen + 2).
    /// addressField holds the address bytes as they travel, high byte first.
    /// addressSize 1..MaxAddressSize, dataLen 0 or more; outside these nothing is
    /// written and the result is 0. frame must hold the returned length (the
    /// transports bound dataLen by their buffers);
    /// data (dataLen bytes, may be null with 0) may alias frame + addressSize + 1.
    static int encode(
        uint8_t* frame, uint32_t addressField, int addressSize, int functionCode, const uint8_t* data, int dataLen);

    /// Shortest reply: address field, function code, one byte, CRC (an exception reply).
    static int minReplySize(int addressSize) { return addressSize + 4; }

    /// Size of the whole reply once its first minReplySize() bytes are in: an exception
    /// reply, or an expected data length of 1 or less, ends there; else replyLen + the rest.
    /// frame must hold minReplySize(addressSize) bytes; addressSize 1..MaxAddressSize
    /// (outside it the result is minReplySize(1) and frame is not read).
    static int replySize(const uint8_t* frame, int addressSize, int replyLen);

    /// Checks a received reply of frameLen bytes in this order: address size
    /// 1..MaxAddressSize (IllegalArgument), length at least minReplySize()
    /// (InvalidFrame), CRC (ChecksumError), function code and address field
    /// (InvalidFrame), exception (160 + code). Reads frame[0 .. frameLen - 1] only.
    /// Success: data at dataOffset().
    static MbusResult checkReply(
        const uint8_t* frame, int frameLen, uint32_t addressField, int addressSize, int functionCode);

    /// Whether the last two of frameLen bytes are the CRC of those before them;
    /// false below minReplySize(1) bytes. Reads frame[0 .. frameLen - 1] only.
    static bool hasValidCrc(const uint8_t* frame, int frameLen);

    /// Offset of the data after the function code.
    static int dataOffset(int addressSize) { return addressSize + 1; }

private:
    static bool isValidAddressSize(int addressSize) { return addressSize >= 1 && addressSize <= MaxAddressSize; }
};
