// SPDX-License-Identifier: MIT
// Where a reply starts on a serial line: glitch bytes and noise ahead of it
// are skipped, a frame that is already there is never cut into, and an ASCII
// frame ends with CR LF where its length says.
#include <kelvane/serial/MbusAsciiMasterProtocol.h>
#include <kelvane/serial/MbusElamMasterProtocol.h>
#include <kelvane/serial/MbusRtuMasterProtocol.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/Frames.h"
#include "support/PtyFakeSlave.h"
#include "support/PtyPair.h"

namespace {

struct StartCase {
    const char* name;
    std::vector<uint8_t> reply;
    MbusResult expected;
};

std::vector<uint8_t> joined(std::vector<uint8_t> head, const std::vector<uint8_t>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Reads two registers of slave 1 for each case; the values must be 1 and 2 or untouched zeros.
template <class Master> void readEach(Master& master, const PtyPair& pty, const std::vector<StartCase>& cases)
{
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        PtyFakeSlave slave(pty, PtyFakeSlave::always(c.reply));
        int16_t values[2] = {7, 7};
        EXPECT_EQ(c.expected, master.readHoldingRegisters(1, 1, values, 2));
        EXPECT_EQ(c.expected == Success ? 1 : 0, values[0]);
        EXPECT_EQ(c.expected == Success ? 2 : 0, values[1]);
    }
}

TEST(RtuReplyStartTest, GlitchBytesAreSkippedAndFramesAreNot)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const std::vector<uint8_t> good = rtuFrame("01 03 04 00 01 00 02");
    // Slave 2's reply whose data carries a whole reply of slave 1, three bytes in.
    const std::vector<uint8_t> carrier = rtuFrame("02 03 0C " + toHex(good) + " 00 00 00");
    const std::vector<StartCase> cases = {
        {"four glitch bytes", joined(hexBytes("00 FF 00 FF"), good), Success},
        {"four glitch bytes, the first a slave address", joined(hexBytes("E0 00 00 FF"), good), Success},
        {"five glitch bytes", joined(hexBytes("00 FF 00 FF 00"), good), ChecksumError},
        {"another slave's reply carrying one of ours", carrier, ChecksumError},
        // 02 07 42 52 01 is a whole reply of slave 2 whose CRC ends in our address.
        {"another slave's whole frame ahead of ours", joined(hexBytes("02 07 42 52"), good), ChecksumError},
    };
    MbusRtuMasterProtocol master;
    ASSERT_EQ(Success, master.setReplyTimeout(2000));
    ASSERT_EQ(Success, master.openPort(pty.path(), 19200, 8, 1, 0));
    readEach(master, pty, cases);
}

TEST(RtuReplyStartTest, GlitchByteAheadOfASlaveWhoseAddressIsTheFunctionCode)
{
    // 00 03 03 ... could be read as slave 0 answering, but no slave answers from 0.
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    PtyFakeSlave slave(pty, PtyFakeSlave::always(joined(hexBytes("00"), rtuFrame("03 03 02 00 2A"))));
    MbusRtuMasterProtocol master;
    ASSERT_EQ(Success, master.setReplyTimeout(2000));
    ASSERT_EQ(Success, master.openPort(pty.path(), 19200, 8, 1, 0));
    int16_t value = 0;
    ASSERT_EQ(Success, master.readHoldingRegisters(3, 1, &value, 1));
    EXPECT_EQ(42, value);
}

TEST(RtuReplyStartTest, FourGlitchBytesAheadOfAnExtendedAddress)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Slave 1000 travels as FA F0.
    PtyFakeSlave slave(pty, PtyFakeSlave::always(joined(hexBytes("00 FF 00 FF"), rtuFrame("FA F0 03 00 02 12 34"))));
    MbusElamMasterProtocol master;
    ASSERT_EQ(Success, master.setReplyTimeout(2000));
    ASSERT_EQ(Success, master.openPort(pty.path(), 115200, 8, 1, 0));
    int16_t value = 0;
    ASSERT_EQ(Success, master.readHoldingRegisters(1000, 1, &value, 1));
    EXPECT_EQ(0x1234, value);
}

class AsciiReplyStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        ASSERT_EQ(Success, master.setReplyTimeout(2000));
        ASSERT_EQ(Success, master.openPort(pty.path(), 19200, 7, 1, 2));
    }

    PtyPair pty;
    MbusAsciiMasterProtocol master;
};

TEST_F(AsciiReplyStartTest, NoiseAheadOfTheColonIsSkipped)
{
    const std::vector<uint8_t> good = asciiFrame("01 03 04 00 01 00 02");
    const std::vector<StartCase> cases = {
        {"noise holding a colon", joined(textBytes(":Z"), good), Success},
        {"noise ending in a colon", joined(textBytes("X:"), good), Success},
        {"twelve characters of noise", joined(textBytes("line noise!!"), good), Success},
        {"twenty NUL bytes", joined(std::vector<uint8_t>(20, 0x00), good), Success},
        // Digits may be a reply that lost its ':'.
        {"noise ahead of digits", joined(textBytes("~~~~~~~~~~0"), good), InvalidFrame},
    };
    readEach(master, pty, cases);
}

TEST_F(AsciiReplyStartTest, FrameCutByALyingByteCountIsRefused)
{
    // Each stops where its count says on a pair that passes as the LRC.
    {
        PtyFakeSlave slave(pty, PtyFakeSlave::always(textBytes(":0111022AFFC342BE\r\n")));
        uint8_t id[16] = {};
        int idLen = 7;
        EXPECT_EQ(InvalidFrame, master.reportSlaveId(1, id, 16, &idLen));
        EXPECT_EQ(0, idLen);
    }
    {
        PtyFakeSlave slave(pty, PtyFakeSlave::always(textBytes(":010B00000108EB00\r\n")));
        int status = 7;
        int events = 7;
        EXPECT_EQ(InvalidFrame, master.getCommEventCounter(1, &status, &events));
        EXPECT_EQ(0, events);
    }
}

} // namespace
