// SPDX-License-Identifier: MIT
#include <kelvane/util/Checksum.h>

#include <array>

namespace {

// The two halves of the per-index CRC table, derived from the polynomial at
// compile time rather than typed in.
struct CrcTables {
    std::array<uint8_t, 256> high{};
    std::array<uint8_t, 256> low{};
};

constexpr CrcTables makeCrcTables()
{
    CrcTables tables{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xA001u : crc >> 1;
        tables.high[i] = static_cast<uint8_t>(crc >> 8);
        tables.low[i] = static_cast<uint8_t>(crc & 0xFFu);
    }
    return tables;
}

constexpr CrcTables crcTables = makeCrcTables();

} // namespace

uint16_t computeCrc16(const uint8_t* bytes, size_t length)
{
    // The register kept as two bytes, both seeded from 0xFF.
    uint8_t crcLow = 0xFF;
    uint8_t crcHigh = 0xFF;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t index = static_cast<uint8_t>(crcLow ^ bytes[i]);
        crcLow = static_cast<uint8_t>(crcHigh ^ crcTables.low[index]);
        crcHigh = crcTables.high[index];
    }
    return static_cast<uint16_t>((crcHigh << 8) | crcLow);
}

uint16_t crc16Step(uint8_t byte, uint16_t crc)
{
    for (int bit = 0; bit < 8; ++bit) {
        const bool lowBitSet = ((crc ^ byte) & 1u) != 0;
        crc = static_cast<uint16_t>(crc >> 1);
        if (lowBitSet)
            crc = static_cast<uint16_t>(crc ^ 0xA001u);
        byte = static_cast<uint8_t>(byte >> 1);
    }
    return crc;
}

uint8_t computeLrc(const uint8_t* bytes, size_t length)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint8_t>(-sum);
}
