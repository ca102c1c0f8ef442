// SPDX-License-Identifier: MIT
#include <kelvane/serial/MbusAsciiMasterProtocol.h>

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "SerialTestHelpers.h"
#include "support/PtyChatter.h"
#include "support/PtyFakeSlave.h"
#include "support/PtyPair.h"

namespace {

// Turns raw request bytes into text, so that a mismatch prints as a readable frame instead of a
// list of numbers.
std::string asText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// SetUp checks just the pty pair; a test calls open() itself, so it can set the retry count or a
// short time-out first. Exchanges then run between the master on pty.path() and a PtyFakeSlave or
// PtyChatter working on the same pair.
class AsciiMasterTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a pair that
    // could not be created.
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    // A generous reply time-out: a loaded machine may be slow to answer. Tests
    // that expect a time-out set a short one first.
    void open(int replyTimeoutMs = 2000)
    {
        // A failed ASSERT leaves open() but not the calling test, whose later checks then fail as
        // well; the first failure reported is the one to look at.
        ASSERT_EQ(Success, master.setReplyTimeout(replyTimeoutMs));
        ASSERT_EQ(Success, master.openPort(pty.path(), 9600, 7, 1, 2));
    }

    // Declared ahead of the master so that it is destroyed after it: the master goes away while
    // the pty still exists.
    PtyPair pty;
    MbusAsciiMasterProtocol master;
};

TEST_F(AsciiMasterTest, ReadsTenRegistersCharacterExact)
{
    // 23 bytes plus the LRC make 24, or 48 hex digits; with the colon and CR LF that is 51
    // characters.
    const std::vector<uint8_t> reply =
        asciiFrame("01 03 14 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 FF FF 80 00");
    ASSERT_EQ(51u, reply.size()) << "11 characters and 40 more";
    PtyFakeSlave slave(pty, PtyFakeSlave::always(reply));
    open();
    int16_t values[10] = {};
    ASSERT_EQ(Success, master.readHoldingRegisters(1, 1, values, 10));
    ASSERT_EQ(1u, slave.requestCount());
    // Reference 1 goes out as address 0000. The LRC is the two's complement of the byte sum: 01 +
    // 03 + 0A = 0E, which gives F2.
    EXPECT_EQ(":01030000000AF2\r\n", asText(slave.requests()[0]));
    EXPECT_EQ(1, values[0]);
    EXPECT_EQ(-1, values[8]);
    EXPECT_EQ(-32768, values[9]);
}

TEST_F(AsciiMasterTest, RepliesAreCheckedInOrder)
{
    const std::string good = asText(asciiFrame("01 03 04 00 01 00 02"));
    std::string noLineEnd = good;
    // Overwriting CR LF keeps the length at 19 characters, so the read completes and the ending
    // itself is judged, not a time-out.
    noLineEnd.replace(noLineEnd.size() - 2, 2, "??");
    std::string badDigit = good;
    // Index 8 is the second digit of the first data byte: colon, then 01, 03, 04, then the pair at
    // 7 and 8.
    badDigit[8] = 'G';
    struct Case {
        const char* name;
        std::string reply;
        MbusResult expected;
    };
    // Where two faults could be reported, the table fixes which one wins. A bad digit is
    // InvalidFrame and not ChecksumError, and an exception with a wrong LRC is ChecksumError and
    // not the exception. The right LRC for 01 83 02 is 7A, as the sum is 86.
    const Case cases[] = {
        {"good", good, Success},
        {"no CR LF at the end", noLineEnd, InvalidFrame},
        {"exception", ":0183027A\r\n", IllegalDataAddressResponse},
        {"exception in lower case", ":0183027a\r\n", InvalidFrame},
        {"exception with a wrong LRC", ":0183027B\r\n", ChecksumError},
        {"not a hex digit", badDigit, InvalidFrame},
        // Noise ahead of the ':' (turnaround glitches) is skipped.
        {"junk before the colon", "X" + good, Success},
        {"no colon", "!" + good.substr(1), InvalidFrame},
        {"other slave", asText(asciiFrame("02 03 04 00 01 00 02")), InvalidFrame},
        {"other function", asText(asciiFrame("01 04 04 00 01 00 02")), InvalidFrame},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyFakeSlave slave(pty, PtyFakeSlave::always(textBytes(c.reply)));
        master.resetRequestCount();
        master.resetSuccessCount();
        int16_t values[2] = {7, 7};
        EXPECT_EQ(c.expected, master.readHoldingRegisters(1, 1, values, 2));
        // No retry count was set, so one request even after a bad frame shows that retries are off
        // by default.
        EXPECT_EQ(1u, master.getRequestCount());
        EXPECT_EQ(c.expected == Success ? 1u : 0u, master.getSuccessCount());
        // The 7 put in beforehand must be gone after a failure: the caller finds 0, not old data.
        EXPECT_EQ(c.expected == Success ? 2 : 0, values[1]);
        ASSERT_EQ(1u, slave.requestCount());
        EXPECT_EQ(":010300000002FA\r\n", asText(slave.requests()[0]));
    }
}

TEST_F(AsciiMasterTest, ShortOrMissingRepliesTimeOut)
{
    open(100);
    const std::string good = asText(asciiFrame("01 03 04 00 01 00 02"));
    // The full reply has 19 characters. 15 is more than a complete 11-character exception frame
    // and 5 is less, so the reply breaks off on either side of that shortest length.
    for (const std::string& reply : {good.substr(0, 15), good.substr(0, 5), std::string()}) {
        SCOPED_TRACE(reply);
        PtyFakeSlave slave(pty, PtyFakeSlave::always(textBytes(reply)));
        int16_t values[2] = {7, 7};
        const Stopwatch watch;
        EXPECT_EQ(ReplyTimeout, master.readHoldingRegisters(1, 1, values, 2));
        // The lower bound leaves 20 ms of slack below the 100 ms time-out; the upper one is wide
        // enough for a loaded machine.
        EXPECT_GE(watch.elapsedMs(), 80);
        EXPECT_LE(watch.elapsedMs(), 800);
    }
}

TEST_F(AsciiMasterTest, BadFramesAreRetriedAndExceptionsAreNot)
{
    // Two retries allow three sends: the bad LRC uses them all, while the valid exception is an
    // answer and ends the exchange after one.
    ASSERT_EQ(Success, master.setRetryCount(2));
    open();
    {
        PtyFakeSlave slave(pty, PtyFakeSlave::always(textBytes(":0183027B\r\n")));
        int16_t values[2] = {};
        EXPECT_EQ(ChecksumError, master.readHoldingRegisters(1, 1, values, 2));
        EXPECT_EQ(3u, slave.requestCount());
    }
    {
        PtyFakeSlave slave(pty, PtyFakeSlave::always(textBytes(":0183027A\r\n")));
        int16_t values[2] = {};
        EXPECT_EQ(IllegalDataAddressResponse, master.readHoldingRegisters(1, 1, values, 2));
        EXPECT_EQ(1u, slave.requestCount());
    }
}

TEST_F(AsciiMasterTest, BroadcastIsSentWithoutReading)
{
    PtyFakeSlave slave(pty, PtyFakeSlave::silent());
    ASSERT_EQ(Success, master.setReplyTimeout(2000));
    ASSERT_EQ(Success, master.openPort(pty.path(), 9600, 8, 1, 0));
    // Returning within 1000 ms, with a 2000 ms time-out set and a silent slave, shows that no
    // reply was awaited.
    const Stopwatch watch;
    EXPECT_EQ(Success, master.writeSingleCoil(0, 1, 1));
    EXPECT_LT(watch.elapsedMs(), 1000);
    // The broadcast returns without a reply to synchronise on, so the slave may not have read the
    // frame yet; requests()[0] needs this wait.
    ASSERT_TRUE(slave.waitForRequests(1, 2000));
    EXPECT_EQ(asText(asciiFrame("00 05 00 00 FF 00")), asText(slave.requests()[0]));
}

TEST_F(AsciiMasterTest, FloodedLineFailsInTimeAndRecovers)
{
    ASSERT_EQ(Success, master.setRetryCount(1));
    open();
    {
        // No pause between bytes and no colon among them, so a frame can never start. The block
        // ends the flood before the fake slave takes over the pty.
        PtyChatter flood(pty, 0, 'U');
        const Stopwatch watch;
        int16_t values[2] = {};
        EXPECT_EQ(InvalidFrame, master.readHoldingRegisters(1, 1, values, 2));
        // Less than two full time-outs of 2000 ms, although one retry is allowed.
        EXPECT_LE(watch.elapsedMs(), 3000);
    }
    PtyFakeSlave slave(pty, PtyFakeSlave::always(asciiFrame("01 03 04 00 01 00 02")));
    int16_t values[2] = {};
    EXPECT_EQ(Success, master.readHoldingRegisters(1, 1, values, 2));
    EXPECT_EQ(2, values[1]);
}

TEST_F(AsciiMasterTest, FrameBufferLimits)
{
    open();
    uint8_t data[256] = {};
    // A frame takes 2n + 9 characters for n data bytes: 256 would need 521, one more than the
    // buffer holds. Both directions are refused before the request is counted.
    EXPECT_EQ(IllegalArgument, master.transact(1, 0x41, data, 256, data, 4, nullptr));
    EXPECT_EQ(IllegalArgument, master.transact(1, 0x41, data, 4, data, 256, nullptr));
    EXPECT_EQ(0u, master.getRequestCount());

    // 255 data bytes each way is the most a 520-character frame holds.
    std::string replyHex = "01 41";
    for (int i = 0; i < 255; ++i)
        replyHex += " A5";
    PtyFakeSlave slave(pty, PtyFakeSlave::always(asciiFrame(replyHex)));
    uint8_t reply[255] = {};
    int actual = 0;
    ASSERT_EQ(Success, master.transact(1, 0x41, data, 255, reply, 255, &actual));
    EXPECT_EQ(255, actual);
    EXPECT_EQ(0xA5, reply[254]);
    // 255 data bytes plus slave, function and LRC are 258 bytes, so 516 digits and 3 framing
    // characters.
    EXPECT_EQ(519u, slave.requests()[0].size());
}

} // namespace
