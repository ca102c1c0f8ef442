// SPDX-License-Identifier: MIT
#pragma once

/// @file
/// The checksums of the Modbus serial frames: CRC-16 for RTU, LRC for ASCII.

#include <cstddef>
#include <cstdint>

/// CRC-16/MODBUS of @p length bytes (reflected polynomial 0xA001, initial value
/// 0xFFFF, no final xor), table-driven. The low byte of the result goes on the
/// wire first. @p bytes may be null only when @p length is 0.
uint16_t computeCrc16(const uint8_t* bytes, size_t length);

/// Advances the same CRC by one @p byte, bit by bit; chained from 0xFFFF over
/// a message it gives what computeCrc16() gives.
uint16_t crc16Step(uint8_t byte, uint16_t crc);

/// Modbus ASCII LRC of @p length bytes: the two's complement of their 8-bit
/// sum. @p bytes may be null only when @p length is 0.
uint8_t computeLrc(const uint8_t* bytes, size_t length);
