// SPDX-License-Identifier: MIT
// The further function codes over a real MODBUS/TCP connection to the scripted
// fake slave: whole frames byte for byte, for what pymodbus does not answer
// (file records with data, a FIFO with values, an event log with events) and
// for replies that lie about their lengths or never end a stream.
// Frames: transaction id, protocol 0, length, unit 1, function code, data.
#include <gtest/gtest.h>

#include <cstring>

#include "support/FakeTcpSlave.h"
#include <kelvane/ip/MbusTcpMasterProtocol.h>

namespace {

class FunctionCodeFakeSlaveTest : public ::testing::Test {
protected:
    void open()
    {
        slave.start();
        ASSERT_EQ(master.setReplyTimeout(2000), Success);
        ASSERT_EQ(master.setIpPort(slave.port()), Success);
        ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    }

    void expectScriptDone()
    {
        EXPECT_TRUE(slave.waitDone());
        EXPECT_EQ(slave.failures(), "");
    }

    FakeTcpSlave slave;
    MbusTcpMasterProtocol master;
};

TEST_F(FunctionCodeFakeSlaveTest, FileRecordsFifoAndEventLog)
{
    slave.expect("00 01 00 00 00 0A 01 14 07 06 00 04 00 01 00 02")
        .send("00 01 00 00 00 09 01 14 06 05 06 0D FE 80 20")
        .expect("00 02 00 00 00 0E 01 15 0B 06 00 04 00 01 00 02 0D FE 80 20")
        .send("00 02 00 00 00 0E 01 15 0B 06 00 04 00 01 00 02 0D FE 80 20")
        .expect("00 03 00 00 00 04 01 18 04 DE")
        .send("00 03 00 00 00 0A 01 18 00 06 00 02 01 B8 12 84")
        .expect("00 04 00 00 00 02 01 0C")
        .send("00 04 00 00 00 0B 01 0C 08 00 00 01 08 01 21 20 00");
    open();

    int16_t records[2] = {};
    ASSERT_EQ(master.readFileRecord(1, 4, 1, records, 2), Success);
    EXPECT_EQ(records[0], 0x0DFE);
    EXPECT_EQ(records[1], static_cast<int16_t>(0x8020));
    EXPECT_EQ(master.writeFileRecord(1, 4, 1, records, 2), Success);

    int16_t fifo[31] = {};
    int count = 0;
    ASSERT_EQ(master.readFifoQueue(1, 1247, fifo, 31, &count), Success);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(fifo[0], 440);
    EXPECT_EQ(fifo[1], 4740);

    int status = 7;
    int eventCount = 0;
    int messageCount = 0;
    uint8_t events[64] = {};
    int eventLen = 0;
    ASSERT_EQ(master.getCommEventLog(1, &status, &eventCount, &messageCount, events, 64, &eventLen), Success);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(eventCount, 264);
    EXPECT_EQ(messageCount, 289);
    ASSERT_EQ(eventLen, 2);
    EXPECT_EQ(events[0], 0x20);
    expectScriptDone();
}

TEST_F(FunctionCodeFakeSlaveTest, LengthsPastTheFrameAreRefused)
{
    // Each frame is whole by its MBAP length; the lengths inside it lie.
    slave.expect("00 01 00 00 00 04 01 18 00 00")
        .send("00 01 00 00 00 08 01 18 00 08 00 02 01 B8")
        .expect("00 02 00 00 00 05 01 2B 0E 01 00")
        .send("00 02 00 00 00 0C 01 2B 0E 01 01 00 00 01 00 05 41 42")
        .expect("00 03 00 00 00 02 01 11")
        .send("00 03 00 00 00 06 01 11 09 01 FF 41");
    open();
    master.setZeroBasedRefs(1);

    int16_t fifo[31] = {};
    int count = 7;
    EXPECT_EQ(master.readFifoQueue(1, 0, fifo, 31, &count), InvalidReply);
    EXPECT_EQ(count, 0);
    MbusDeviceIdObject objects[4];
    EXPECT_EQ(master.readDeviceIdentification(1, 1, 0, objects, 4, &count), InvalidReply);
    EXPECT_EQ(count, 0);
    uint8_t data[251];
    EXPECT_EQ(master.reportSlaveId(1, data, 251, &count), InvalidReply);
    EXPECT_EQ(count, 0);
    expectScriptDone();
}

TEST_F(FunctionCodeFakeSlaveTest, ADeviceIdStreamThatNeverEndsIsCutOff)
{
    // The slave answers every request alike: objects 0 and 1, "more follows" from object 2.
    slave.serveMbap("2B 0E 01 01 FF 02 02 00 01 41 01 01 42");
    open();
    MbusDeviceIdObject objects[16];
    int count = 7;
    EXPECT_EQ(master.readDeviceIdentification(1, 1, 0, objects, 16, &count), InvalidReply);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(master.getRequestCount(), 2u);
    // The second request asked for object 2, where the slave said to go on.
    const std::vector<uint8_t> received = slave.received();
    ASSERT_EQ(received.size(), 22u);
    EXPECT_EQ(received[21], 0x02);
}

} // namespace
