// SPDX-License-Identifier: MIT
#include "harness/ReplyMending.h"

#include <kelvane/util/Checksum.h>
#include <kelvane/util/HexCoding.h>

// Turns one chunk into the bytes a peer sends back, working on a copy so the script stays
// unchanged. The framing picks the repair: Mbap, Rtu and Ascii overwrite header or checksum bytes
// in place, and only when the matching flag is set and the chunk is long enough. Otherwise the
// chunk passes through as it is. MbapWrap instead builds a new frame around every chunk, whatever
// its flags.
std::vector<uint8_t> mendReply(ReplyFraming framing, const ReplyChunk& chunk, const std::vector<uint8_t>& request)
{
    std::vector<uint8_t> reply = chunk.bytes;
    const bool fixUp = (chunk.flags & ReplyChunk::FixUp) != 0;
    switch (framing) {
    case ReplyFraming::MbapWrap: {
        // Header copied from the request; the chunk is the PDU.
        std::vector<uint8_t> pdu = chunk.bytes;
        // An empty chunk becomes a single zero byte, because pdu[0] is written below.
        if (pdu.empty())
            pdu.push_back(0);
        if ((chunk.flags & ReplyChunk::OwnFunction) != 0 && request.size() > 7)
            pdu[0] = request[7];
        // Applied after OwnFunction, so both flags together turn request function 0x03 into 0x83.
        if ((chunk.flags & ReplyChunk::Exception) != 0)
            pdu[0] = static_cast<uint8_t>(pdu[0] | 0x80);
        // The length field counts the unit byte as well as the PDU: a 5-byte PDU gives 6.
        const size_t length = pdu.size() + 1;
        reply.assign({request.size() > 1 ? request[0] : uint8_t{0}, request.size() > 1 ? request[1] : uint8_t{0}, 0, 0,
            static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
            request.size() > 6 ? request[6] : uint8_t{0}});
        reply.insert(reply.end(), pdu.begin(), pdu.end());
        break;
    }
    case ReplyFraming::Mbap:
        if (fixUp && reply.size() >= 2 && request.size() >= 2) {
            reply[0] = request[0];
            reply[1] = request[1];
        }
        // Independent of FixUp. The field counts what follows its own two bytes, so a 12-byte
        // reply gets 6.
        if ((chunk.flags & ReplyChunk::FixLength) != 0 && reply.size() >= 6) {
            const size_t length = reply.size() - 6;
            reply[4] = static_cast<uint8_t>(length >> 8);
            reply[5] = static_cast<uint8_t>(length);
        }
        break;
    case ReplyFraming::Rtu:
        if (fixUp && reply.size() >= 3) {
            // The CRC replaces the chunk's last two bytes, low byte first; nothing is appended.
            const size_t body = reply.size() - 2;
            const uint16_t crc = computeCrc16(reply.data(), body);
            reply[body] = static_cast<uint8_t>(crc & 0xFF);
            reply[body + 1] = static_cast<uint8_t>(crc >> 8);
        }
        break;
    case ReplyFraming::Ascii:
        // ':' digit pairs, then the LRC pair and CR LF: the LRC sits 4 from the end.
        if (fixUp && reply.size() >= 7) {
            const size_t lrcAt = reply.size() - 4;
            uint8_t sum = 0;
            // With 11 characters lrcAt is 7, so the pairs at 1, 3 and 5 are summed. Pairs that are
            // not hex digits add nothing.
            for (size_t i = 1; i + 1 < lrcAt; i += 2) {
                const int value = hexPairValue(static_cast<char>(reply[i]), static_cast<char>(reply[i + 1]));
                if (value >= 0)
                    sum = static_cast<uint8_t>(sum + value);
            }
            // The two's complement makes data and LRC sum to 0 modulo 256: a sum of 0x0F gives
            // 0xF1.
            const uint8_t lrc = static_cast<uint8_t>(-sum);
            reply[lrcAt] = static_cast<uint8_t>(hexDigitHigh(lrc));
            reply[lrcAt + 1] = static_cast<uint8_t>(hexDigitLow(lrc));
        }
        break;
    }
    return reply;
}
