// SPDX-License-Identifier: MIT
#include <kelvane/serial/MbusElamMasterProtocol.h>

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "SerialTestHelpers.h"
#include "support/PtyFakeSlave.h"
#include "support/PtyPair.h"

namespace {

// Same arrangement as the other serial fixtures: SetUp checks the pty, and the test opens the port
// once its settings are made. The master is wrapped in ProbedMaster because a test here replaces
// the line underneath it with routeThrough().
class ElamMasterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    // A generous reply time-out: a loaded machine may be slow to answer. Tests
    // that expect a time-out set a short one first.
    void open(int replyTimeoutMs = 2000)
    {
        ASSERT_EQ(Success, master.setReplyTimeout(replyTimeoutMs));
        ASSERT_EQ(Success, master.openPort(pty.path(), 115200, 8, 1, 0));
    }

    PtyPair pty;
    ProbedMaster<MbusElamMasterProtocol> master;
};

TEST_F(ElamMasterTest, AddressFieldByRange)
{
    struct Case {
        int slave;
        const char* request; // without CRC
        const char* reply;   // without CRC
    };
    // Up to 247 the address is one byte and the frame is plain RTU. From 248 on it is two bytes,
    // 0xF800 + (slave - 248): 1000 gives 752 = 0x2F0, so FA F0. Extended read replies also carry a
    // two-byte byte count, 00 02 instead of 02. The cases sit on both sides of the switch and at
    // the top address, 2295.
    const Case cases[] = {
        {1, "01 03 00 00 00 01", "01 03 02 12 34"},
        {247, "F7 03 00 00 00 01", "F7 03 02 12 34"},
        {248, "F8 00 03 00 00 00 01", "F8 00 03 00 02 12 34"},
        {1000, "FA F0 03 00 00 00 01", "FA F0 03 00 02 12 34"},
        {2295, "FF FF 03 00 00 00 01", "FF FF 03 00 02 12 34"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slave);
        PtyFakeSlave slave(pty, PtyFakeSlave::always(rtuFrame(c.reply)));
        int16_t value = 0;
        EXPECT_EQ(Success, master.readHoldingRegisters(c.slave, 1, &value, 1));
        EXPECT_EQ(0x1234, value);
        ASSERT_EQ(1u, slave.requestCount());
        EXPECT_EQ(toHex(rtuFrame(c.request)), toHex(slave.requests()[0]));
    }
}

TEST_F(ElamMasterTest, ExtendedWritesUseTheEngineUnchanged)
{
    // A single write has no byte count, so apart from the address it looks like plain RTU. The
    // slave echoes the request, which is why one frame serves as reply and as expected request;
    // reference 10 is address 0009.
    PtyFakeSlave slave(pty, PtyFakeSlave::always(rtuFrame("FA F0 06 00 09 AB CD")));
    open();
    EXPECT_EQ(Success, master.writeSingleRegister(1000, 10, static_cast<int16_t>(0xABCD)));
    EXPECT_EQ(toHex(rtuFrame("FA F0 06 00 09 AB CD")), toHex(slave.requests()[0]));
}

TEST_F(ElamMasterTest, LargestBlockReadFillsAllValues)
{
    // Slave 300 is 0xF800 + 52; 2500 registers come back with byte count 5000.
    std::string reply = "F8 34 03 13 88";
    char word[8];
    for (int i = 0; i < 2500; ++i) {
        // The shift binds tighter than the mask, so this prints the high byte and then the low
        // byte. Each word is six characters and a terminator, which fits in 8. The largest value,
        // 2499 * 7 = 17493, stays positive as int16_t.
        std::snprintf(word, sizeof word, " %02X %02X", (i * 7) >> 8 & 0xFF, (i * 7) & 0xFF);
        reply += word;
    }
    const std::vector<uint8_t> frame = rtuFrame(reply);
    // Two address bytes, the function, two for the byte count, 5000 of data and two of CRC.
    ASSERT_EQ(5007u, frame.size());
    PtyFakeSlave slave(pty, PtyFakeSlave::always(frame));
    open();
    // Filled with -1, a value the pattern does not contain, so a register left unfilled is
    // noticed.
    std::vector<int16_t> values(2500, -1);
    ASSERT_EQ(Success, master.readHoldingRegisters(300, 1, values.data(), 2500));
    for (int i = 0; i < 2500; ++i)
        ASSERT_EQ(static_cast<int16_t>(i * 7), values[static_cast<size_t>(i)]) << i;
    // 2500 is 0x09C4.
    EXPECT_EQ(toHex(rtuFrame("F8 34 03 00 00 09 C4")), toHex(slave.requests()[0]));
}

TEST_F(ElamMasterTest, RefusedReadsSendNothing)
{
    PtyFakeSlave slave(pty, PtyFakeSlave::silent());
    open();
    struct Case {
        int slave, ref, count;
    };
    // Each case breaks one limit: 2500 registers for an extended slave but 125 for slave 247, at
    // least one register, slaves 0 to 2295 and references 1 to 65536.
    const Case cases[] = {
        {300, 1, 2501}, {300, 1, 0}, {2296, 1, 1}, {-1, 1, 1}, {247, 1, 126}, {300, 0, 1}, {300, 65537, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slave);
        // As long as the largest count in the table, because the read clears count values even
        // when it refuses the request: 2501 zeros must fit.
        std::vector<int16_t> values(2501, 9);
        EXPECT_EQ(IllegalArgument, master.readHoldingRegisters(c.slave, c.ref, values.data(), c.count));
        for (int i = 0; i < c.count; ++i)
            ASSERT_EQ(0, values[static_cast<size_t>(i)]) << "cleared before the checks";
    }
    EXPECT_EQ(0u, master.getRequestCount());
    // The request counter alone would not show a stray write, so the slave's side is watched for
    // 50 ms too.
    EXPECT_FALSE(slave.waitForRequests(1, 50));
}

TEST_F(ElamMasterTest, ExtendedRepliesAreChecked)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> reply;
        MbusResult expected;
    };
    std::vector<uint8_t> damaged = rtuFrame("FA F0 03 00 02 12 34");
    // Index 6 is the low data byte, 34, which becomes 35 while the CRC still belongs to 34.
    damaged[6] ^= 0x01;
    // The wrong addresses carry a valid CRC, so they test the address comparison by itself, one
    // byte at a time. The last frame is intact but announces 3 bytes where one register takes 2.
    const Case cases[] = {
        {"good", rtuFrame("FA F0 03 00 02 12 34"), Success},
        {"exception", rtuFrame("FA F0 83 02"), IllegalDataAddressResponse},
        {"high address byte differs", rtuFrame("F9 F0 03 00 02 12 34"), InvalidFrame},
        {"low address byte differs", rtuFrame("FA F1 03 00 02 12 34"), InvalidFrame},
        {"damaged", damaged, ChecksumError},
        {"wrong byte count", rtuFrame("FA F0 03 00 03 12 34"), InvalidReply},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyFakeSlave slave(pty, PtyFakeSlave::always(c.reply));
        master.resetSuccessCount();
        int16_t value = 7;
        EXPECT_EQ(c.expected, master.readHoldingRegisters(1000, 1, &value, 1));
        EXPECT_EQ(c.expected == Success ? 0x1234 : 0, value);
        // InvalidReply still counts as a success here: the frame passed its checks and was
        // rejected afterwards for its contents. An exception does not count.
        EXPECT_EQ(c.expected == Success || c.expected == InvalidReply ? 1u : 0u, master.getSuccessCount());
    }
}

TEST_F(ElamMasterTest, PlainRtuReplyToAnExtendedRequestTimesOut)
{
    open(100);
    // With its CRC this reply has 7 bytes, two short of the 9 in an extended reply for one
    // register, so the master runs into its time-out instead of reporting a bad frame.
    PtyFakeSlave slave(pty, PtyFakeSlave::always(rtuFrame("FA 03 02 12 34")));
    int16_t value = 7;
    EXPECT_EQ(ReplyTimeout, master.readHoldingRegisters(1000, 1, &value, 1));
}

TEST_F(ElamMasterTest, SendTimeoutIsNotRetried)
{
    RecordingLine recorder(master.serialPort());
    master.routeThrough(&recorder);
    ASSERT_EQ(Success, master.setRetryCount(3));
    open();
    // Set after open(), so the failure hits the exchange and not the opening of the port.
    recorder.writeFailure = SerialTimeout;
    int16_t value = 0;
    EXPECT_EQ(SendTimeout, master.readHoldingRegisters(1000, 1, &value, 1));
    // With three retries allowed, a retried send would have counted 4.
    EXPECT_EQ(1u, master.getRequestCount());
}

TEST_F(ElamMasterTest, OptionsCoverEveryAddressAndStayWithTheirSlave)
{
    EXPECT_EQ(2295, master.maxSlaveAddress());
    EXPECT_EQ(Success, master.setZeroBasedRefs(2000));
    // The per-slave form refuses the first address above the maximum.
    EXPECT_EQ(IllegalArgument, master.setZeroBasedRefs(2296));
    EXPECT_EQ(SlaveOptZeroBased, master.slaveOptions(2000));
    EXPECT_EQ(0, master.slaveOptions(1999));
    EXPECT_EQ(0, master.slaveOptions(2001));
    // 1744 and 208 are the entries that a table index cut to eight bits, or off by 256, would
    // confuse with 2000.
    EXPECT_EQ(0, master.slaveOptions(2000 - 256)) << "no aliasing into a 256-entry table";
    EXPECT_EQ(0, master.slaveOptions(2000 & 0xFF));

    // Slave 2000 is 0xF800 + 1752 = 0xFED8; 2001 is 0xFED9.
    PtyFakeSlave slave(
        pty, PtyFakeSlave::sequence({rtuFrame("FE D8 03 00 02 00 01"), rtuFrame("FE D9 03 00 02 00 02")}));
    open();
    int16_t value = 0;
    EXPECT_EQ(Success, master.readHoldingRegisters(2000, 5, &value, 1));
    EXPECT_EQ(Success, master.readHoldingRegisters(2001, 5, &value, 1));
    const auto requests = slave.requests();
    // Must be fatal: both entries are indexed next.
    ASSERT_EQ(2u, requests.size());
    // The same reference 5 becomes address 0005 for the zero-based slave 2000 and 0004 for slave
    // 2001, which kept the one-based default.
    EXPECT_EQ(toHex(rtuFrame("FE D8 03 00 05 00 01")), toHex(requests[0]));
    EXPECT_EQ(toHex(rtuFrame("FE D9 03 00 04 00 01")), toHex(requests[1]));

    // The all-slaves form still covers 0..255 only.
    master.setBigEndianInts();
    // Slave 255 is the last one reached by the call without an address; 256 keeps its default
    // although this protocol can address it.
    EXPECT_EQ(SlaveOptBigEndianInts, master.slaveOptions(255));
    EXPECT_EQ(0, master.slaveOptions(256));
}

} // namespace
