// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <kelvane/util/MbusResult.h>

// The MBAP frame shared by MODBUS/TCP and MODBUS over UDP: transaction
// identifier, protocol identifier 0, length of what follows, unit identifier,
// function code, data; every field high byte first. Stateless; buffers belong
// to the caller, who checks the identifiers in the order its transport needs.
class MbapCodec {
public:
    static constexpr int HeaderSize = 7;
    // Header, function code and one more byte: the shortest reply read first.
    static constexpr int MinReplySize = 9;
    static constexpr int DataOffset = 8;

    // Builds a request; returns its length (dataLen + 8). data may alias frame + 8.
    static int encode(
        uint8_t* frame, uint16_t transactionId, int slave, int functionCode, const uint8_t* data, int dataLen);

    static uint16_t transactionId(const uint8_t* frame) { return field(frame, 0); }
    static uint16_t protocolId(const uint8_t* frame) { return field(frame, 2); }
    static uint16_t lengthField(const uint8_t* frame) { return field(frame, 4); }
    static uint8_t unitId(const uint8_t* frame) { return frame[6]; }
    static uint8_t functionCode(const uint8_t* frame) { return frame[7]; }
    static bool isException(const uint8_t* frame) { return (frame[7] & 0x80) != 0; }

    // Checks function code, then unit (0 always accepted), then turns an exception
    // reply into 160 + code. Success means the data starts at DataOffset.
    static MbusResult checkReply(const uint8_t* frame, int slave, int functionCode);

private:
    static uint16_t field(const uint8_t* frame, int offset)
    {
        return static_cast<uint16_t>((frame[offset] << 8) | frame[offset + 1]);
    }
};
