// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <kelvane/util/MbusResult.h>

/// The MBAP frame shared by MODBUS/TCP and MODBUS over UDP: transaction
/// identifier, protocol identifier 0, length of what follows, unit identifier,
/// function code, data; every field high byte first. Stateless; buffers belong
/// to the caller, who checks the identifiers in the order its transport needs.
///
/// Every member checks the arguments it can see and refuses what lies outside
/// the ranges below instead of reading or writing past the frame. The field
/// readers and the three-argument checkReply cannot see the frame's length:
/// the caller reads MinReplySize bytes before it looks at a reply.
class MbapCodec {
public:
    /// Bytes before the function code.
    static constexpr int HeaderSize = 7;
    /// Header, function code and one more byte: the shortest reply read first.
    static constexpr int MinReplySize = 9;
    /// Offset of the data after the function code.
    static constexpr int DataOffset = 8;
    /// Largest data part the length field can count (it counts unit, function and data).
    static constexpr int MaxDataSize = 0xFFFF - 2;

    /// Builds a request; returns its length (dataLen + 8). dataLen 0..MaxDataSize;
    /// outside it nothing is written and the result is 0. frame must hold the
    /// returned length (the transports bound dataLen by their buffers); data (may
    /// be null with 0) may alias frame + 8.
    static int encode(
        uint8_t* frame, uint16_t transactionId, int slave, int functionCode, const uint8_t* data, int dataLen);

    /// Header fields of a frame of at least HeaderSize bytes.
    static uint16_t transactionId(const uint8_t* frame) { return field(frame, 0); }
    /// Protocol identifier: 0 for Modbus.
    static uint16_t protocolId(const uint8_t* frame) { return field(frame, 2); }
    /// Number of bytes after the length field, as the sender claims.
    static uint16_t lengthField(const uint8_t* frame) { return field(frame, 4); }
    /// Unit identifier (the slave address).
    static uint8_t unitId(const uint8_t* frame) { return frame[6]; }
    /// Function code; frame must hold at least 8 bytes.
    static uint8_t functionCode(const uint8_t* frame) { return frame[7]; }
    /// Bit 7 of the function code; frame must hold at least 8 bytes.
    static bool isException(const uint8_t* frame) { return (frame[7] & 0x80) != 0; }

    /// Checks function code, then unit (0 always accepted), then turns an exception
    /// reply into 160 + code. Success means the data starts at DataOffset.
    /// frame must hold MinReplySize bytes.
    static MbusResult checkReply(const uint8_t* frame, int slave, int functionCode);

    /// The same for a reply of frameLen bytes: shorter than MinReplySize gives
    /// InvalidFrame without reading the frame.
    static MbusResult checkReply(const uint8_t* frame, int frameLen, int slave, int functionCode);

private:
    static uint16_t field(const uint8_t* frame, int offset)
    {
        return static_cast<uint16_t>((frame[offset] << 8) | frame[offset + 1]);
    }
};
