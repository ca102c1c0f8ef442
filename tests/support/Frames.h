// SPDX-License-Identifier: MIT
#pragma once

// Frame builders for the tests: frames are written as the hex of their
// address, function code and data; the builders add the check sequence.

#include <cstdint>
#include <string>
#include <vector>

#include "support/HexBytes.h"

// The RTU frame of the bytes of hex: the bytes, then their CRC-16 low byte first.
std::vector<uint8_t> rtuFrame(const std::string& hex);
// The ASCII frame of the bytes of hex: ':', a digit pair per byte, the LRC
// pair, then ending (CR LF unless a test wants another).
std::vector<uint8_t> asciiFrame(const std::string& hex, const std::string& ending = "\r\n");
// The characters of text as bytes.
std::vector<uint8_t> textBytes(const std::string& text);

// The same as hex strings, for the fake slaves that take their script as hex.
std::string rtuFrameHex(const std::string& hex);
std::string asciiFrameHex(const std::string& hex, const std::string& ending = "\r\n");
std::string textHex(const std::string& text);
