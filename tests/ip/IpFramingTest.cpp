// SPDX-License-Identifier: MIT
// Each IP framing on its own: what it makes of a reply whose bytes have all
// come, a table per framing (a flipped byte, a frame cut short, a lying
// count, trailing bytes, an exception, a reply of an earlier transaction).
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "support/Frames.h"
#include "support/HexBytes.h"
#include <kelvane/ip/AsciiIpFraming.h>
#include <kelvane/ip/MbapDatagramFraming.h>
#include <kelvane/ip/MbapIpFraming.h>
#include <kelvane/ip/RtuIpFraming.h>

namespace {

// The prefix keeps a failure apart from the other outcomes, so a table can expect
// failed(ChecksumError) and compare plain strings.
std::string failed(MbusResult result)
{
    return "result " + std::to_string(result);
}

// What the exchange makes of reply once all of it is in: "data HEX" (plus
// ", N behind" for bytes after the frame), "skipped", "needs more" or a result.
std::string outcome(IpFraming& framing, int functionCode, int replyLen, const std::vector<uint8_t>& reply)
{
    // The data of a read request: address 0, two registers. Function 17 sends none of it, because
    // its length is passed as 0.
    const uint8_t request[] = {0x00, 0x00, 0x00, 0x02};
    // The request must be encoded before the reply is looked at: it gives the framing the
    // transaction that isOtherTransaction compares the reply with.
    framing.encodeRequest(1, functionCode, request, functionCode == 3 ? 4 : 0);
    // A reply longer than the frame is cut to its capacity, so the copy below cannot run past the
    // buffer.
    const int available = std::min(static_cast<int>(reply.size()), framing.capacity());
    std::memcpy(framing.frame(), reply.data(), static_cast<size_t>(available));
    // replySize reads header fields, so it is asked only once the framing's minimum number of
    // bytes is in.
    if (available < framing.minReplySize())
        return "needs more";
    int total = 0;
    MbusResult result = framing.replySize(replyLen, available, &total);
    if (result != Success)
        return failed(result);
    // On a stream this means waiting for the rest. With 13 bytes in and an MBAP length of 9, total
    // is 6 + 9 = 15, so two bytes are still to come.
    if (total > available)
        return "needs more";
    // Asked only for a complete frame and before checkReply, so a stale reply is passed over as a
    // whole instead of being reported as a failure.
    if (framing.isOtherTransaction())
        return "skipped";
    int dataLen = 0;
    result = framing.checkReply(total, 1, functionCode, replyLen, &dataLen);
    if (result != Success)
        return failed(result);
    std::string text = "data " + toHex(framing.replyData(), static_cast<size_t>(dataLen));
    // Bytes behind the frame are no error here. An MBAP length of 5 makes an 11-byte frame, so a
    // 13-byte reply leaves 2 behind.
    if (total < available)
        text += ", " + std::to_string(available - total) + " behind";
    return text;
}

// The MBAP framings are built on the caller's transaction counter, which has to live as long as
// the framing.
template <typename Framing> std::unique_ptr<IpFraming> makeFraming(uint16_t& transactionId)
{
    return std::make_unique<Framing>(transactionId);
}

// RTU frames carry no transaction identifier, so the counter goes unused and the RTU table has no
// skipped case.
template <> std::unique_ptr<IpFraming> makeFraming<RtuIpFraming>(uint16_t& /*transactionId*/)
{
    return std::make_unique<RtuIpFraming>();
}

// The same holds for ASCII frames.
template <> std::unique_ptr<IpFraming> makeFraming<AsciiIpFraming>(uint16_t& /*transactionId*/)
{
    return std::make_unique<AsciiIpFraming>();
}

struct FramingCase {
    std::string name;
    int functionCode; // 3: two registers asked for (replyLen 5); 17: report slave id
    std::vector<uint8_t> reply;
    std::string expected;
};

// Each case on a new framing, whose first request is transaction 1.
template <typename Framing> void runTable(const std::vector<FramingCase>& cases)
{
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at 0 makes the first request transaction 1, the identifier in the good MBAP
        // replies. It is declared before framing and so outlives it.
        uint16_t transactionId = 0;
        std::unique_ptr<IpFraming> framing = makeFraming<Framing>(transactionId);
        // 5 is the byte count plus two registers of two bytes. For function 17, 252 is no exact
        // demand: the three bytes 02 0A FF are accepted as well.
        EXPECT_EQ(outcome(*framing, c.functionCode, c.functionCode == 3 ? 5 : 252, c.reply), c.expected);
    }
}

// Inverts the lowest bit of one byte and leaves the checksum as it was. The frame is taken by
// value, so the caller's good frame stays intact for the next rows; at must lie within it.
std::vector<uint8_t> flipped(std::vector<uint8_t> frame, size_t at)
{
    frame[at] = static_cast<uint8_t>(frame[at] ^ 0x01);
    return frame;
}

// Drops count bytes from the end. count must not exceed the frame's size, or the unsigned
// subtraction wraps round to a huge size.
std::vector<uint8_t> cut(std::vector<uint8_t> frame, size_t count)
{
    frame.resize(frame.size() - count);
    return frame;
}

std::vector<uint8_t> withTrailing(std::vector<uint8_t> frame, const std::string& hex)
{
    const std::vector<uint8_t> more = hexBytes(hex);
    frame.insert(frame.end(), more.begin(), more.end());
    return frame;
}

// The length field 7 counts the unit, the function code, the byte count and four data bytes. The
// delivered data starts with the byte count 04, as GoodData shows.
const char* const Good = "00 01 00 00 00 07 01 03 04 00 2A 00 2B";
const char* const GoodData = "data 04 00 2A 00 2B";

// A stream may still deliver more, so a short frame waits and surplus bytes are merely counted.
// The length field alone sets the frame's end: 5 leaves three data bytes, 04 00 2A, although the
// byte count says four.
TEST(IpFramingTest, MbapOnAStream)
{
    runTable<MbapIpFraming>({
        {"as asked", 3, hexBytes(Good), GoodData},
        {"other unit", 3, hexBytes("00 01 00 00 00 07 03 03 04 00 2A 00 2B"), failed(InvalidFrame)},
        {"flipped protocol identifier", 3, flipped(hexBytes(Good), 3), failed(InvalidMbapId)},
        {"cut short", 3, cut(hexBytes(Good), 2), "needs more"},
        {"length field claims more", 3, hexBytes("00 01 00 00 00 09 01 03 04 00 2A 00 2B"), "needs more"},
        {"length field claims less", 3, hexBytes("00 01 00 00 00 05 01 03 04 00 2A 00 2B"), "data 04 00 2A, 2 behind"},
        {"trailing bytes", 3, withTrailing(hexBytes(Good), "FF FF"), GoodData + std::string(", 2 behind")},
        {"more data than asked for", 3, hexBytes("00 01 00 00 00 09 01 03 06 00 2A 00 2B 00 2C"), failed(InvalidReply)},
        {"exception", 3, hexBytes("00 01 00 00 00 03 01 83 02"), failed(IllegalDataAddressResponse)},
        {"earlier transaction", 3, hexBytes("00 00 00 00 00 07 01 03 04 00 2A 00 2B"), "skipped"},
        {"self-sized, longer than asked", 17, hexBytes("00 01 00 00 00 05 01 11 02 0A FF"), "data 02 0A FF"},
    });
}

// A datagram is complete when it arrives, so a length field that does not match its size is
// InvalidReply where the stream would wait or leave bytes behind. Transaction 0 is accepted here
// but skipped on the stream; another wrong identifier, such as 5, is skipped in both.
TEST(IpFramingTest, MbapInADatagram)
{
    runTable<MbapDatagramFraming>({
        {"as asked", 3, hexBytes(Good), GoodData},
        {"transaction 0", 3, hexBytes("00 00 00 00 00 07 01 03 04 00 2A 00 2B"), GoodData},
        {"other unit", 3, hexBytes("00 01 00 00 00 07 03 03 04 00 2A 00 2B"), failed(InvalidFrame)},
        {"flipped protocol identifier", 3, flipped(hexBytes(Good), 3), failed(InvalidMbapId)},
        {"cut short", 3, cut(hexBytes(Good), 2), failed(InvalidReply)},
        {"length field claims more", 3, hexBytes("00 01 00 00 00 09 01 03 04 00 2A 00 2B"), failed(InvalidReply)},
        {"trailing bytes", 3, withTrailing(hexBytes(Good), "FF FF"), failed(InvalidReply)},
        {"more data than asked for", 3, hexBytes("00 01 00 00 00 09 01 03 06 00 2A 00 2B 00 2C"), failed(InvalidReply)},
        {"exception", 3, hexBytes("00 01 00 00 00 03 01 83 02"), failed(IllegalDataAddressResponse)},
        {"earlier transaction", 3, hexBytes("00 05 00 00 00 07 01 03 04 00 2A 00 2B"), "skipped"},
    });
}

TEST(IpFramingTest, RtuOnAStream)
{
    // For function 17 the size follows from the byte count: address, function, count, data and two
    // CRC bytes. A count of 5 asks for 10 bytes where 7 are there; a count of 2 fits exactly.
    const std::vector<uint8_t> good = rtuFrame("01 03 04 00 2A 00 2B");
    runTable<RtuIpFraming>({
        {"as asked", 3, good, GoodData},
        {"flipped data byte", 3, flipped(good, 4), failed(ChecksumError)},
        {"other slave", 3, rtuFrame("02 03 04 00 2A 00 2B"), failed(InvalidFrame)},
        {"cut short", 3, cut(good, 2), "needs more"},
        {"byte count claims more", 17, rtuFrame("01 11 05 0A FF"), "needs more"},
        {"byte count as sent", 17, rtuFrame("01 11 02 0A FF"), "data 02 0A FF"},
        {"trailing bytes", 3, withTrailing(good, "FF"), GoodData + std::string(", 1 behind")},
        {"exception", 3, rtuFrame("01 83 02"), failed(IllegalDataAddressResponse)},
    });
}

TEST(IpFramingTest, AsciiOnAStream)
{
    // Index 8 is the second digit of the first data byte, behind the colon and seven digits.
    // Flipping it turns 0 into 1, still a valid hex digit, so the checksum has to catch it.
    // Cutting four characters removes the checksum digits and the line end.
    const std::vector<uint8_t> good = asciiFrame("01 03 04 00 2A 00 2B");
    runTable<AsciiIpFraming>({
        {"as asked", 3, good, GoodData},
        {"flipped digit", 3, flipped(good, 8), failed(ChecksumError)},
        {"other slave", 3, asciiFrame("02 03 04 00 2A 00 2B"), failed(InvalidFrame)},
        {"cut short", 3, cut(good, 4), "needs more"},
        {"byte count claims more", 17, asciiFrame("01 11 05 0A FF"), "needs more"},
        {"byte count as sent", 17, asciiFrame("01 11 02 0A FF"), "data 02 0A FF"},
        {"trailing bytes", 3, withTrailing(good, "3A"), GoodData + std::string(", 1 behind")},
        {"exception", 3, asciiFrame("01 83 02"), failed(IllegalDataAddressResponse)},
    });
}

} // namespace
