// SPDX-License-Identifier: MIT
// Replies that tell their own length (FC12, FC17, FC24, FC43) over RTU over
// TCP and ASCII over TCP: the engine asks for them with the largest length a
// PDU allows, so the framing must find their end in their first bytes. Exact
// frames against the scripted fake slave, then pymodbus over its framers.

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ip/IpPeerTest.h"
#include "ip/IpTestHelpers.h"
#include "support/FakeTcpSlave.h"
#include "support/Frames.h"
#include "support/PeerSlaveProcess.h"
#include <kelvane/master/MbusDeviceIdObject.h>
#include <kelvane/master/MbusFunctionCode.h>

namespace {

// Address 1 and the PDU as the framing carries them, as hex for the fake slave.
std::string slaveOneRtu(const std::string& pduHex)
{
    return rtuFrameHex("01 " + pduHex);
}

std::string slaveOneAscii(const std::string& pduHex)
{
    return asciiFrameHex("01 " + pduHex);
}

struct Framing {
    const char* name;
    std::string (*frame)(const std::string& pduHex);
};

const Framing framings[] = {{"rtu-over-tcp", slaveOneRtu}, {"ascii-over-tcp", slaveOneAscii}};

void PrintTo(const Framing& framing, std::ostream* out)
{
    *out << framing.name;
}

// Report slave id: "KT-1" and run indicator FF.
const char* const SlaveIdReply = "11 05 4B 54 2D 31 FF";
// Basic device identification: object 0 "KT-1", object 1 "1.0".
const char* const DeviceIdRequest = "2B 0E 01 00";
const char* const DeviceIdReply = "2B 0E 01 01 00 00 02 00 04 4B 54 2D 31 01 03 31 2E 30";

class SelfSizedFakeTest : public ::testing::TestWithParam<Framing> {
protected:
    void open()
    {
        slave.start();
        master = makeIpMaster(GetParam().name);
        master->setReplyTimeout(300);
        master->setRetryCount(0);
        master->setIpPort(slave.port());
        ASSERT_EQ(master->openHost("127.0.0.1"), Success);
    }

    std::string frame(const std::string& pduHex) const { return GetParam().frame(pduHex); }

    MbusResult reportSlaveId(std::string* data)
    {
        uint8_t bytes[251] = {};
        int len = -1;
        const MbusResult result = master->reportSlaveId(1, bytes, 251, &len);
        *data = deliveredHex(bytes, len);
        return result;
    }

    FakeTcpSlave slave;
    std::unique_ptr<MbusIpClientBase> master;
};

TEST_P(SelfSizedFakeTest, ReportSlaveIdEndsWhereItsByteCountSays)
{
    struct Case {
        const char* name;
        std::string reply; // as sent, hex
        bool trickle;      // byte by byte, so that the end is found in rounds
        MbusResult result;
        const char* data;
    };
    const Case cases[] = {
        {"whole", frame(SlaveIdReply), false, Success, "4B 54 2D 31 FF"},
        {"byte by byte", frame(SlaveIdReply), true, Success, "4B 54 2D 31 FF"},
        // Bytes that come along after the frame are not taken for part of it.
        {"junk after the frame", frame(SlaveIdReply) + " 00 00 00", false, Success, "4B 54 2D 31 FF"},
        {"exception", frame("91 01"), false, IllegalFunctionResponse, ""},
        // A count short of the data puts the check sequence in the wrong place.
        {"count too small", frame("11 02 4B 54 2D 31 FF"), false, ChecksumError, ""},
        // A count past the bytes sent waits for bytes that never come.
        {"count too large", frame("11 20 4B 54 2D 31 FF"), false, ReplyTimeout, ""},
    };
    for (const Case& c : cases) {
        slave.expect(frame("11"));
        if (c.trickle)
            slave.trickle(c.reply, 2);
        else
            slave.send(c.reply);
    }
    open();
    for (const Case& c : cases) {
        std::string data;
        EXPECT_EQ(reportSlaveId(&data), c.result) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
    }
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

TEST_P(SelfSizedFakeTest, DeviceIdentificationEndsAfterItsLastObject)
{
    // Whole, then byte by byte, then with an object length past the bytes sent.
    slave.expect(frame(DeviceIdRequest)).send(frame(DeviceIdReply));
    slave.expect(frame(DeviceIdRequest)).trickle(frame(DeviceIdReply), 2);
    slave.expect(frame(DeviceIdRequest)).send(frame("2B 0E 01 01 00 00 02 00 04 4B 54 2D 31 01 09 31 2E 30"));
    open();
    for (int round = 0; round < 2; ++round) {
        MbusDeviceIdObject objects[4];
        int count = 0;
        ASSERT_EQ(master->readDeviceIdentification(1, MbusDeviceIdBasic, 0, objects, 4, &count), Success) << round;
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(objects[0].value, "KT-1");
        EXPECT_EQ(objects[1].id, 1);
        EXPECT_STREQ(objects[1].value, "1.0");
    }
    MbusDeviceIdObject objects[4];
    int count = 0;
    EXPECT_EQ(master->readDeviceIdentification(1, MbusDeviceIdBasic, 0, objects, 4, &count), ReplyTimeout);
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Framings, SelfSizedFakeTest, ::testing::ValuesIn(framings), [](const ::testing::TestParamInfo<Framing>& info) {
        std::string name = info.param.name;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

// pymodbus_slave.py's identity and report slave id; pymodbus answers FC11 and
// FC12 with zero counters and no events.
class SelfSizedPeerTest : public IpPeerTest { };

TEST_P(SelfSizedPeerTest, SelfSizedRepliesFromPymodbus)
{
    uint8_t data[251];
    int len = 0;
    ASSERT_EQ(master->reportSlaveId(1, data, 251, &len), Success);
    ASSERT_EQ(len, 23);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 22), "kelvane tests-KT-1-1.0");
    EXPECT_EQ(data[22], 0xFF);

    // The private objects do not fit one reply: three replies joined by "more follows".
    MbusDeviceIdObject objects[16];
    int count = 0;
    const uint64_t before = master->getRequestCount();
    ASSERT_EQ(master->readDeviceIdentification(1, MbusDeviceIdExtended, 0, objects, 16, &count), Success);
    EXPECT_EQ(master->getRequestCount() - before, 3u);
    ASSERT_EQ(count, 11);
    EXPECT_STREQ(objects[6].value, "pymodbus_slave.py");
    EXPECT_EQ(objects[10].id, 0x83);
    EXPECT_EQ(std::string(objects[10].value, static_cast<size_t>(objects[10].length)), std::string(100, 'd'));

    int status = 7;
    int eventCount = 7;
    int messageCount = 7;
    uint8_t events[64];
    int eventLen = 7;
    EXPECT_EQ(master->getCommEventCounter(1, &status, &eventCount), Success);
    EXPECT_EQ(master->getCommEventLog(1, &status, &eventCount, &messageCount, events, 64, &eventLen), Success);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(eventLen, 0);

    // A fixed-size read still works after them on the same connection.
    int16_t regs[4] = {};
    ASSERT_EQ(master->readHoldingRegisters(1, 1, regs, 4), Success);
    EXPECT_EQ(regs[0], 0x1234);
}

INSTANTIATE_TEST_SUITE_P(Framings, SelfSizedPeerTest, ::testing::Values("rtu-over-tcp", "ascii-over-tcp"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

} // namespace
