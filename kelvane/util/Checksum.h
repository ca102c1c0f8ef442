// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF, no final xor),
// table-driven. The low byte of the result goes on the wire first.
uint16_t computeCrc16(const uint8_t* bytes, size_t length);

// One byte of the same CRC, bit by bit; chained from 0xFFFF it equals computeCrc16.
uint16_t crc16Step(uint8_t byte, uint16_t crc);

// Modbus ASCII LRC: the two's complement of the 8-bit sum of the bytes.
uint8_t computeLrc(const uint8_t* bytes, size_t length);
