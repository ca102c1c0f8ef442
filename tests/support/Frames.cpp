// SPDX-License-Identifier: MIT
#include "support/Frames.h"

#include <kelvane/util/Checksum.h>
#include <kelvane/util/HexCoding.h>

// Builds complete RTU and ASCII frames from hex by appending the check value to the decoded bytes;
// the variants that return hex pass those frames through toHex(). A malformed string ends in the
// exception that hexBytes() throws.
std::vector<uint8_t> rtuFrame(const std::string& hex)
{
    std::vector<uint8_t> bytes = hexBytes(hex);
    const uint16_t crc = computeCrc16(bytes.data(), bytes.size());
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    return bytes;
}

std::vector<uint8_t> asciiFrame(const std::string& hex, const std::string& ending)
{
    std::vector<uint8_t> bytes = hexBytes(hex);
    // Appended before the encoding, so that the loop below writes the LRC as a digit pair too: "01
    // 03 00 00 00 0A" has LRC F2 and becomes ":01030000000AF2" plus ending.
    bytes.push_back(computeLrc(bytes.data(), bytes.size()));
    std::string text = ":";
    for (uint8_t b : bytes) {
        text += hexDigitHigh(b);
        text += hexDigitLow(b);
    }
    return textBytes(text + ending);
}

std::vector<uint8_t> textBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string rtuFrameHex(const std::string& hex)
{
    return toHex(rtuFrame(hex));
}

std::string asciiFrameHex(const std::string& hex, const std::string& ending)
{
    return toHex(asciiFrame(hex, ending));
}

std::string textHex(const std::string& text)
{
    return toHex(textBytes(text));
}
