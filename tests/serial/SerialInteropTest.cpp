// SPDX-License-Identifier: MIT
// The serial masters against a real peer: pymodbus serial slaves on one end of
// a socat pty pair. Table contents: see tests/support/pymodbus_slave.py.
// Pseudo-terminals carry neither parity nor 7-bit characters, and pyserial
// refuses such settings on them, so both peers run at 8N1.

#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "support/SocatPymodbusSlave.h"
#include <kelvane/serial/MbusAsciiMasterProtocol.h>
#include <kelvane/serial/MbusRtuMasterProtocol.h>

namespace {

// A single write's reply equals its request. On a pseudo-terminal it comes
// with no wire time, and bytes first seen later than the request's own wire
// time could be its echo; at 1200 baud that time (67 ms for an RTU write) is
// far longer than the peer takes to answer, even on a loaded machine.
constexpr int PeerBaud = 1200;

// One row of the test matrix. The framing text picks the master class, is handed to the slave
// process and names the test instance, so a new value has to fit all three uses.
struct Peer {
    const char* framing;
    int dataBits;
    char parity;
};

// Runs each test once per framing against a live slave. The slaves are static and shared by the
// whole suite, while every test gets a new master. What a test writes therefore stays in the
// slave's tables, which is why the write test uses references from 500 up, apart from the ones
// other tests expect fixed values at.
class SerialInteropTest : public ::testing::TestWithParam<Peer> {
protected:
    // Runs once, after the last test of both framings, and ends the slaves here instead of leaving
    // them to static destruction.
    static void TearDownTestSuite()
    {
        rtuSlave.reset();
        asciiSlave.reset();
    }

    void SetUp() override
    {
        const Peer peer = GetParam();
        const bool rtu = std::string(peer.framing) == "rtu";
        // A reference to the static slot, so a slave created below stays there for the next test
        // of the same framing.
        std::unique_ptr<SocatPymodbusSlave>& slave = rtu ? rtuSlave : asciiSlave;
        // Tests for an empty slot, not for a working slave: one that failed to start stays in its
        // slot, and later tests of that framing skip without another attempt.
        if (!slave)
            slave = std::make_unique<SocatPymodbusSlave>(peer.framing, PeerBaud, peer.dataBits, peer.parity);
        if (!slave->ok())
            GTEST_SKIP() << "no socat or pymodbus serial slave";
        if (rtu)
            master = std::make_unique<MbusRtuMasterProtocol>();
        else
            master = std::make_unique<MbusAsciiMasterProtocol>();
        ASSERT_EQ(Success, master->setReplyTimeout(2000));
        // Parity 'E' becomes the master's number 2; any other letter opens the port without
        // parity.
        ASSERT_EQ(
            Success, master->openPort(slave->masterPath(), PeerBaud, peer.dataBits, 1, peer.parity == 'E' ? 2 : 0));
    }

    static std::unique_ptr<SocatPymodbusSlave> rtuSlave;
    static std::unique_ptr<SocatPymodbusSlave> asciiSlave;
    std::unique_ptr<MbusSerialClientBase> master;
};

std::unique_ptr<SocatPymodbusSlave> SerialInteropTest::rtuSlave;
std::unique_ptr<SocatPymodbusSlave> SerialInteropTest::asciiSlave;

TEST_P(SerialInteropTest, ReadsEveryDataType)
{
    int bits[16] = {};
    ASSERT_EQ(Success, master->readCoils(1, 1, bits, 16));
    // With the first coil in the lowest bit these are the bytes 0x4D and 0x87. Neither reads the
    // same backwards, so a reversed bit order would show.
    const int expectedBits[16] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(expectedBits[i], bits[i]) << i;
    // The coil read left 1, 0 in these two elements, so the second one passes only if this read
    // stored its own value.
    ASSERT_EQ(Success, master->readDiscreteInputs(1, 3, bits, 2));
    EXPECT_EQ(1, bits[0]);
    EXPECT_EQ(1, bits[1]);

    int16_t registers[4] = {};
    ASSERT_EQ(Success, master->readHoldingRegisters(1, 1, registers, 4));
    EXPECT_EQ(0x1234, registers[0]);
    EXPECT_EQ(-1, registers[1]);
    EXPECT_EQ(0xAB, registers[2]);
    EXPECT_EQ(100, registers[3]);
    ASSERT_EQ(Success, master->readInputRegisters(1, 4, registers, 1));
    EXPECT_EQ(100, registers[0]);

    int32_t ints[2] = {};
    ASSERT_EQ(Success, master->readHoldingInt32(1, 100, ints, 2));
    EXPECT_EQ(305419896, ints[0]);
    EXPECT_EQ(-2, ints[1]);
    // Switches the word order for slave 1. In the wrong order 305419896 (0x12345678) would come
    // out as 0x56781234. The default is put back before the float and mod-10000 reads.
    ASSERT_EQ(Success, master->setBigEndianInts(1));
    ASSERT_EQ(Success, master->readInputInt32(1, 110, ints, 2));
    EXPECT_EQ(305419896, ints[0]);
    EXPECT_EQ(-2, ints[1]);
    ASSERT_EQ(Success, master->clearBigEndianInts(1));

    float floats[2] = {};
    ASSERT_EQ(Success, master->readHoldingFloat32(1, 200, floats, 2));
    EXPECT_FLOAT_EQ(1.5f, floats[0]);
    EXPECT_FLOAT_EQ(-2.25f, floats[1]);

    // Both values need both parts of a base-10000 split: 123456 is 12 * 10000 + 3456, and -10001
    // is -1 * 10000 - 1.
    ASSERT_EQ(Success, master->readHoldingMod10k(1, 300, ints, 2));
    EXPECT_EQ(123456, ints[0]);
    EXPECT_EQ(-10001, ints[1]);
}

TEST_P(SerialInteropTest, WritesEveryDataTypeAndReadsThemBack)
{
    ASSERT_EQ(Success, master->writeSingleCoil(1, 500, 1));
    const int coils[5] = {1, 1, 0, 1, 0};
    // Five coils leave a byte partly filled. They directly follow coil 500, so one read of six
    // checks the single and the multiple write together.
    ASSERT_EQ(Success, master->writeMultipleCoils(1, 501, coils, 5));
    int bits[6] = {};
    ASSERT_EQ(Success, master->readCoils(1, 500, bits, 6));
    const int expectedBits[6] = {1, 1, 1, 0, 1, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expectedBits[i], bits[i]) << i;

    ASSERT_EQ(Success, master->writeSingleRegister(1, 500, -5));
    // The two ends of the 16-bit range, where a wrong sign conversion would show.
    const int16_t words[3] = {1, -32768, 32767};
    ASSERT_EQ(Success, master->writeMultipleRegisters(1, 501, words, 3));
    int16_t registers[4] = {};
    ASSERT_EQ(Success, master->readHoldingRegisters(1, 500, registers, 4));
    EXPECT_EQ(-5, registers[0]);
    EXPECT_EQ(1, registers[1]);
    EXPECT_EQ(-32768, registers[2]);
    EXPECT_EQ(32767, registers[3]);

    const int32_t ints[2] = {-123456789, 2147483647};
    ASSERT_EQ(Success, master->writeHoldingInt32(1, 600, ints, 2));
    int32_t intsBack[2] = {};
    ASSERT_EQ(Success, master->readHoldingInt32(1, 600, intsBack, 2));
    EXPECT_EQ(ints[0], intsBack[0]);
    EXPECT_EQ(ints[1], intsBack[1]);

    const float floats[2] = {3.25f, -1.0e-3f};
    ASSERT_EQ(Success, master->writeHoldingFloat32(1, 700, floats, 2));
    float floatsBack[2] = {};
    ASSERT_EQ(Success, master->readHoldingFloat32(1, 700, floatsBack, 2));
    EXPECT_FLOAT_EQ(floats[0], floatsBack[0]);
    EXPECT_FLOAT_EQ(floats[1], floatsBack[1]);

    // 98765432 is 9876 * 10000 + 5432; -42 has a zero upper part, so its sign has to survive in
    // the lower one.
    const int32_t mod10k[2] = {98765432, -42};
    ASSERT_EQ(Success, master->writeHoldingMod10k(1, 800, mod10k, 2));
    int32_t mod10kBack[2] = {};
    ASSERT_EQ(Success, master->readHoldingMod10k(1, 800, mod10kBack, 2));
    EXPECT_EQ(mod10k[0], mod10kBack[0]);
    EXPECT_EQ(mod10k[1], mod10kBack[1]);
}

TEST_P(SerialInteropTest, PeerExceptionsAndSilence)
{
    int16_t registers[2] = {};
    EXPECT_EQ(IllegalDataAddressResponse, master->readHoldingRegisters(1, 2000, registers, 2));
    // pymodbus serves unit 1 only: another unit gets no answer.
    ASSERT_EQ(Success, master->readHoldingRegisters(1, 1, registers, 1));
    master->closeLink();
    // Unit 7 stays silent, so the read below lasts the whole reply time-out; 200 ms instead of the
    // 2000 from SetUp keeps the test short.
    ASSERT_EQ(Success, master->setReplyTimeout(200));
    const Peer peer = GetParam();
    // SetUp has filled this slot: had the slave not been usable, the test would have been skipped
    // before its body.
    const SocatPymodbusSlave& slave = std::string(peer.framing) == "rtu" ? *rtuSlave : *asciiSlave;
    ASSERT_EQ(Success, master->openPort(slave.masterPath(), PeerBaud, peer.dataBits, 1, peer.parity == 'E' ? 2 : 0));
    EXPECT_EQ(ReplyTimeout, master->readHoldingRegisters(7, 1, registers, 2));
}

// Replies that tell their own length are read to their real end; the
// extended stream takes three replies, the longest near the largest PDU.
TEST_P(SerialInteropTest, CountersSlaveIdAndDeviceIdentification)
{
    // The outputs start at 7 so that an expected 0 must have been written by the call.
    int status = 7;
    int eventCount = 7;
    ASSERT_EQ(Success, master->getCommEventCounter(1, &status, &eventCount));
    EXPECT_EQ(0, status);
    int messageCount = 7;
    uint8_t events[64];
    int eventLen = 7;
    ASSERT_EQ(Success, master->getCommEventLog(1, &status, &eventCount, &messageCount, events, 64, &eventLen));
    EXPECT_EQ(0, status);
    EXPECT_EQ(0, eventLen);

    uint8_t id[251];
    int idLen = 0;
    ASSERT_EQ(Success, master->reportSlaveId(1, id, 251, &idLen));
    // 22 characters of text plus one run indicator byte, 0xFF for running. The text has no
    // terminating zero, hence the explicit length below.
    ASSERT_EQ(23, idLen);
    EXPECT_EQ("kelvane tests-KT-1-1.0", std::string(reinterpret_cast<const char*>(id), 22));
    EXPECT_EQ(0xFF, id[22]);

    MbusDeviceIdObject objects[16];
    int count = 0;
    ASSERT_EQ(Success, master->readDeviceIdentification(1, MbusDeviceIdBasic, 0, objects, 16, &count));
    ASSERT_EQ(3, count);
    EXPECT_STREQ("kelvane tests", objects[0].value);
    EXPECT_STREQ("KT-1", objects[1].value);
    EXPECT_STREQ("1.0", objects[2].value);
    const uint64_t before = master->getRequestCount();
    ASSERT_EQ(Success, master->readDeviceIdentification(1, MbusDeviceIdExtended, 0, objects, 16, &count));
    // One call, three requests: a 100-character object takes 102 bytes with its id and length, so
    // at most two fit into a 253-byte PDU and the master has to ask again for the rest.
    EXPECT_EQ(3u, master->getRequestCount() - before);
    ASSERT_EQ(11, count);
    for (int i = 0; i < 4; ++i) {
        // Seven objects come before the long ones, so index 7 holds id 0x80 with 100 times 'a',
        // and index 10 holds 0x83 with 100 times 'd'.
        EXPECT_EQ(0x80 + i, objects[7 + i].id);
        EXPECT_EQ(std::string(100, static_cast<char>('a' + i)), objects[7 + i].value);
    }
    ASSERT_EQ(Success, master->readDeviceIdentification(1, MbusDeviceIdIndividual, 5, objects, 1, &count));
    EXPECT_STREQ("pymodbus", objects[0].value);

    // A fixed-size reply right after: nothing of the last reply was left behind.
    int16_t registers[1] = {};
    ASSERT_EQ(Success, master->readHoldingRegisters(1, 1, registers, 1));
    EXPECT_EQ(0x1234, registers[0]);
}

// The generator names the instances after their framing, giving ".../rtu" and ".../ascii" instead
// of numbers. Test names allow only letters, digits and underscores, so the framing text must keep
// to these.
INSTANTIATE_TEST_SUITE_P(Pymodbus, SerialInteropTest, ::testing::Values(Peer{"rtu", 8, 'N'}, Peer{"ascii", 8, 'N'}),
    [](const ::testing::TestParamInfo<Peer>& info) { return std::string(info.param.framing); });

} // namespace
