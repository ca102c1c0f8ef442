// SPDX-License-Identifier: MIT
// Each framing on its own: what it makes of a reply whose bytes have all
// come, a table per framing (a flipped byte, a frame cut short, a lying
// count, trailing bytes, an exception, a reply of an earlier transaction),
// and the bytes ahead of a reply that a serial line skips.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "support/Frames.h"
#include "support/HexBytes.h"
#include <kelvane/framing/AsciiFraming.h>
#include <kelvane/framing/MbapDatagramFraming.h>
#include <kelvane/framing/MbapFraming.h>
#include <kelvane/framing/RtuFraming.h>

namespace {

// The tables and outcome() both build the text here, so a row that expects an error matches only
// on the same result number.
std::string failed(MbusResult result)
{
    return "result " + std::to_string(result);
}

// What the exchange makes of reply once all of it is in: "data HEX" (plus
// ", N behind" for bytes after the frame), "skipped", "needs more" or a result.
std::string outcome(Framing& framing, int slave, int functionCode, int replyLen, const std::vector<uint8_t>& reply)
{
    // Start address 0 and a count of two registers. Function code 17 carries no request data, so
    // its length is passed as 0.
    const uint8_t request[] = {0x00, 0x00, 0x00, 0x02};
    // Must come before the reply is copied in: the reply is judged against this request, and both
    // use the buffer that frame() returns.
    framing.encodeRequest(slave, functionCode, request, functionCode == 3 ? 4 : 0);
    // A reply longer than the buffer is clipped to its capacity, so that the copy cannot run past
    // the end.
    const int available = std::min(static_cast<int>(reply.size()), framing.capacity());
    std::memcpy(framing.frame(), reply.data(), static_cast<size_t>(available));
    // replySize() is asked only when the smallest possible reply is in; fewer bytes mean waiting,
    // not an error.
    if (available < framing.minReplySize())
        return "needs more";
    int total = 0;
    MbusResult result = framing.replySize(replyLen, available, &total);
    if (result != Success)
        return failed(result);
    // total is the size the frame claims for itself. An MBAP length field of 9 makes 6 + 9 = 15
    // bytes, and with only 13 there the exchange would go on reading.
    if (total > available)
        return "needs more";
    // Comes before checkReply(), so that a late reply to an earlier request counts as skipped and
    // not as a failure.
    if (framing.isOtherTransaction())
        return "skipped";
    int dataLen = 0;
    result = framing.checkReply(total, slave, functionCode, replyLen, &dataLen);
    if (result != Success)
        return failed(result);
    std::string text = "data " + toHex(framing.replyData(), static_cast<size_t>(dataLen));
    // With two bytes appended to a 13-byte frame, available is 15 and total 13, which gives ", 2
    // behind".
    if (total < available)
        text += ", " + std::to_string(available - total) + " behind";
    return text;
}

// The MBAP framings are built on a transaction counter that the caller owns. The specialisations
// below leave it out, because serial frames carry no transaction number.
template <typename Kind> std::unique_ptr<Framing> makeFraming(uint16_t& transactionId)
{
    return std::make_unique<Kind>(transactionId);
}

template <> std::unique_ptr<Framing> makeFraming<RtuFraming>(uint16_t& /*transactionId*/)
{
    return std::make_unique<RtuFraming>();
}

template <> std::unique_ptr<Framing> makeFraming<AsciiFraming>(uint16_t& /*transactionId*/)
{
    return std::make_unique<AsciiFraming>();
}

// replyLen stands last and has a default, so that most rows can leave it out; a row sets it to
// test a caller that takes less than the slave sends.
struct FramingCase {
    std::string name;
    int functionCode; // 3: two registers asked for (replyLen 5); 17: report slave id
    std::vector<uint8_t> reply;
    std::string expected;
    int replyLen = 0; // 0: 5 for FC3, 252 (what the engine asks for) otherwise
};

int replyLenOf(const FramingCase& c)
{
    if (c.replyLen > 0)
        return c.replyLen;
    // Two registers make one byte count and four data bytes, hence 5.
    return c.functionCode == 3 ? 5 : 252;
}

// Each case on a new framing, whose first request is transaction 1, to slave 1.
template <typename Kind> void runTable(const std::vector<FramingCase>& cases)
{
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Counter and framing are new for each row, so no row depends on the one before. The
        // counter is declared first and therefore outlives the framing built on it.
        uint16_t transactionId = 0;
        std::unique_ptr<Framing> framing = makeFraming<Kind>(transactionId);
        EXPECT_EQ(outcome(*framing, 1, c.functionCode, replyLenOf(c), c.reply), c.expected);
    }
}

// Takes the frame by value, so the caller's good frame stays intact for the next rows. Flipping
// the lowest bit turns an ASCII '0' into '1', still a valid digit, so the checksum has to catch
// it. The index must lie within the frame.
std::vector<uint8_t> flipped(std::vector<uint8_t> frame, size_t at)
{
    frame[at] = static_cast<uint8_t>(frame[at] ^ 0x01);
    return frame;
}

std::vector<uint8_t> cut(std::vector<uint8_t> frame, size_t count)
{
    // count must not exceed the frame's size, or the unsigned subtraction wraps to a huge size.
    frame.resize(frame.size() - count);
    return frame;
}

std::vector<uint8_t> withTrailing(std::vector<uint8_t> frame, const std::string& hex)
{
    const std::vector<uint8_t> more = hexBytes(hex);
    frame.insert(frame.end(), more.begin(), more.end());
    return frame;
}

// Transaction 1, protocol 0, length 7, then the seven bytes counted: unit 1, function 3, byte
// count 4 and the registers 42 and 43.
const char* const Good = "00 01 00 00 00 07 01 03 04 00 2A 00 2B";
const char* const GoodData = "data 04 00 2A 00 2B";

TEST(FramingTest, MbapOnAStream)
{
    // On a stream the length field alone decides where the frame ends. A field of 5 ends it after
    // 6 + 5 = 11 of the 13 bytes, so the data is cut to 04 00 2A and two bytes stay behind,
    // although the byte count still says 4.
    runTable<MbapFraming>({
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

TEST(FramingTest, MbapInADatagram)
{
    // A datagram arrives whole, so nothing can follow later: a short frame, a length field that
    // claims more and trailing bytes are all InvalidReply here, where the stream gives "needs
    // more" or bytes behind. Transaction 0 is taken as an answer to request 1, but transaction 5
    // is skipped.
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

TEST(FramingTest, RtuFrames)
{
    const std::vector<uint8_t> good = rtuFrame("01 03 04 00 2A 00 2B");
    // In the rows with replyLen 2 the slave sends three data bytes, 02 0A FF, and the caller gets
    // the first two. The checksum still covers the whole frame: index 4 is the FF that the caller
    // never sees, and flipping it must give ChecksumError.
    runTable<RtuFraming>({
        {"as asked", 3, good, GoodData},
        {"flipped data byte", 3, flipped(good, 4), failed(ChecksumError)},
        {"other slave", 3, rtuFrame("02 03 04 00 2A 00 2B"), failed(InvalidFrame)},
        {"cut short", 3, cut(good, 2), "needs more"},
        {"byte count claims more", 17, rtuFrame("01 11 05 0A FF"), "needs more"},
        {"byte count as sent", 17, rtuFrame("01 11 02 0A FF"), "data 02 0A FF"},
        {"self-sized, longer than the caller takes", 17, rtuFrame("01 11 02 0A FF"), "data 02 0A", 2},
        {"self-sized, flipped byte behind what the caller takes", 17, flipped(rtuFrame("01 11 02 0A FF"), 4),
            failed(ChecksumError), 2},
        {"trailing bytes", 3, withTrailing(good, "FF"), GoodData + std::string(", 1 behind")},
        {"exception", 3, rtuFrame("01 83 02"), failed(IllegalDataAddressResponse)},
    });
}

TEST(FramingTest, AsciiFrames)
{
    const std::vector<uint8_t> good = asciiFrame("01 03 04 00 2A 00 2B");
    // Offsets count characters here, two for each byte after the colon, so index 8 is the second
    // digit of the first data byte. In the row with a bad digit pair the count reads "0G", so no
    // frame size can be derived and the result is InvalidFrame instead of a wait for more.
    runTable<AsciiFraming>({
        {"as asked", 3, good, GoodData},
        {"flipped digit", 3, flipped(good, 8), failed(ChecksumError)},
        {"other slave", 3, asciiFrame("02 03 04 00 2A 00 2B"), failed(InvalidFrame)},
        {"cut short", 3, cut(good, 4), "needs more"},
        {"byte count claims more", 17, asciiFrame("01 11 05 0A FF"), "needs more"},
        {"byte count as sent", 17, asciiFrame("01 11 02 0A FF"), "data 02 0A FF"},
        {"self-sized, longer than the caller takes", 17, asciiFrame("01 11 02 0A FF"), "data 02 0A", 2},
        {"byte count not a digit pair", 17, hexBytes("3A 30 31 31 31 30 47 45 45 0D 0A"), failed(InvalidFrame)},
        {"trailing bytes", 3, withTrailing(good, "3A"), GoodData + std::string(", 1 behind")},
        {"exception", 3, asciiFrame("01 83 02"), failed(IllegalDataAddressResponse)},
    });
}

TEST(FramingTest, RtuWithExtendedAddresses)
{
    // Slave 300 travels as F8 34 (0xF800 + 300 - 248).
    RtuFraming framing(2, 5007);
    // One framing serves all the calls below, as outcome() encodes a new request each time. F8 35
    // is slave 301, so it fails as another slave's frame, and the exception code must be found one
    // byte further on than with one-byte addresses.
    EXPECT_FALSE(framing.acceptsSlave(247));
    EXPECT_TRUE(framing.acceptsSlave(300));
    EXPECT_EQ(outcome(framing, 300, 3, 5, rtuFrame("F8 34 03 04 00 2A 00 2B")), GoodData);
    EXPECT_EQ(outcome(framing, 300, 3, 5, rtuFrame("F8 35 03 04 00 2A 00 2B")), failed(InvalidFrame));
    EXPECT_EQ(outcome(framing, 300, 3, 5, rtuFrame("F8 34 83 02")), failed(IllegalDataAddressResponse));
}

struct JunkCase {
    std::string name;
    std::string head; // the first bytes read, as hex
    int expected;     // bytes to skip ahead of the reply
};

// The head of a reply to FC3 for slave 1 as a serial line reads it.
int junkAhead(Framing& framing, const std::string& headHex)
{
    const uint8_t request[] = {0x00, 0x00, 0x00, 0x02};
    framing.encodeRequest(1, 3, request, sizeof request);
    const std::vector<uint8_t> head = hexBytes(headHex);
    // Nothing is clipped here, so a head in the tables must fit into the framing's buffer.
    std::memcpy(framing.frame(), head.data(), head.size());
    return framing.leadingJunk(static_cast<int>(head.size()), 1);
}

void runJunkTable(Framing& framing, const std::vector<JunkCase>& cases)
{
    for (const JunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(junkAhead(framing, c.head), c.expected);
    }
}

TEST(FramingTest, RtuGlitchBytesAheadOfAReply)
{
    RtuFraming framing;
    // Junk ends where the slave's address is followed by the function code. An address in the last
    // byte counts too, since its code may still come: FF 00 FF 00 01 skips 4. Where no address
    // turns up, or another slave's reply starts cleanly, nothing is skipped and the bytes stay for
    // the later checks.
    runJunkTable(framing,
        {
            {"clean head", "01 03 04 00 2A", 0},
            {"one glitch byte", "FF 01 03 04 00", 1},
            {"two glitch bytes", "00 FF 01 03 04", 2},
            {"address last, code not read yet", "FF 00 FF 00 01", 4},
            {"another slave's reply to this request", "02 03 04 00 2A", 0},
            {"no address in reach", "FF FF FF FF FF", 0},
        });
    EXPECT_EQ(framing.maxJunk(), RtuFraming::MaxGlitchBytes);
}

TEST(FramingTest, AsciiNoiseAheadOfAReply)
{
    AsciiFraming framing;
    // The colon marks the start, so 00 7F before it gives 2. Without a colon the end of the head
    // decides: if it ends in noise, all 11 bytes go; if it ends in digits, none do.
    runJunkTable(framing,
        {
            {"clean head", "3A 30 31 30 33 30 34 30 30 32 41", 0},
            {"noise then colon", "00 7F 3A 30 31 30 33 30 34 30 30", 2},
            {"no colon, ends in noise", "00 7F 00 7F 00 7F 00 7F 00 7F 00", 11},
            {"no colon, ends in digits", "30 31 30 33 30 34 30 30 32 41 30", 0},
        });
}

TEST(FramingTest, MbapSkipsNothingAheadOfAReply)
{
    uint16_t transactionId = 0;
    MbapFraming framing(transactionId);
    // The stray FF shifts the whole header by one byte, and still nothing is skipped:
    // leadingJunk() is 0 even for a head that does not start with the frame.
    EXPECT_EQ(junkAhead(framing, "FF 00 01 00 00 00 07 01 03"), 0);
    EXPECT_EQ(framing.maxJunk(), 0);
}

} // namespace
