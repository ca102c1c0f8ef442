// SPDX-License-Identifier: MIT
// Every data type read and written against pymodbus, an implementation no one
// here wrote, over each IP transport. The expected values are those that
// pymodbus_slave.py documents for its datastore.

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "ip/IpPeerTest.h"
#include "ip/IpTestHelpers.h"
#include "support/PeerSlaveProcess.h"
#include <kelvane/ip/MbusAsciiOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>

namespace {

// Runs the same three steps once per transport, on the master inherited from IpPeerTest: bits and
// 16-bit registers, then 32-bit values, then writes that are read back. The steps share that
// master, including its word order settings for unit 1, so each switch to big-endian is cleared
// again before the default order is used. Writes go to addresses from 501 up, apart from those the
// read steps check. The request counters span all steps, so an added request that is meant to fail
// changes the final check.
const int Bits[16] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1};

class PeerInteropTest : public IpPeerTest {
protected:
    void readBitsAndRegisters();
    void read32BitValues();
    void writeAndReadBack();
};

void PeerInteropTest::readBitsAndRegisters()
{
    MbusMasterFunctions& m = *master;
    int bits[16] = {};
    ASSERT_EQ(m.readCoils(1, 1, bits, 16), Success);
    EXPECT_TRUE(std::equal(bits, bits + 16, Bits));
    ASSERT_EQ(m.readDiscreteInputs(1, 1, bits, 16), Success);
    EXPECT_TRUE(std::equal(bits, bits + 16, Bits));
    // An odd count ends inside a byte.
    int three[3] = {};
    ASSERT_EQ(m.readCoils(1, 2, three, 3), Success);
    // Coils 2 to 4 are 0, 1, 1, which as decimal digits give 011, that is 11.
    EXPECT_EQ(three[0] * 100 + three[1] * 10 + three[2], 11);

    int16_t regs[4] = {};
    const int16_t expected[4] = {0x1234, -1, 0xAB, 100};
    ASSERT_EQ(m.readHoldingRegisters(1, 1, regs, 4), Success);
    EXPECT_TRUE(std::equal(regs, regs + 4, expected));
    ASSERT_EQ(m.readInputRegisters(1, 1, regs, 4), Success);
    EXPECT_TRUE(std::equal(regs, regs + 4, expected));
    // Outside the datastore pymodbus answers with exception 2.
    EXPECT_EQ(m.readHoldingRegisters(1, 1200, regs, 1), IllegalDataAddressResponse);
}

void PeerInteropTest::read32BitValues()
{
    MbusMasterFunctions& m = *master;
    int32_t ints[2] = {};
    float floats[2] = {};
    using IntRead = MbusResult (MbusMasterFunctions::*)(int, int, int32_t*, int);
    using FloatRead = MbusResult (MbusMasterFunctions::*)(int, int, float*, int);
    // Holding and input registers run through the same checks by way of member function pointers.
    for (IntRead read : {&MbusMasterFunctions::readHoldingInt32, &MbusMasterFunctions::readInputInt32}) {
        m.clearBigEndianInts(1);
        ASSERT_EQ((m.*read)(1, 100, ints, 2), Success);
        // This is 0x12345678, whose two words differ, so a swapped word order can't go unnoticed.
        EXPECT_EQ(ints[0], 305419896);
        EXPECT_EQ(ints[1], -2);
        m.setBigEndianInts(1);
        ASSERT_EQ((m.*read)(1, 110, ints, 2), Success);
        EXPECT_EQ(ints[0], 305419896);
        EXPECT_EQ(ints[1], -2);
        // The setting stays on the master and would otherwise reverse the first integer write in
        // writeAndReadBack().
        m.clearBigEndianInts(1);
    }
    for (FloatRead read : {&MbusMasterFunctions::readHoldingFloat32, &MbusMasterFunctions::readInputFloat32}) {
        ASSERT_EQ((m.*read)(1, 200, floats, 2), Success);
        // Exact comparison works because 1.5 and -2.25 have exact binary representations.
        EXPECT_EQ(floats[0], 1.5f);
        EXPECT_EQ(floats[1], -2.25f);
        m.setBigEndianFloats(1);
        ASSERT_EQ((m.*read)(1, 210, floats, 2), Success);
        EXPECT_EQ(floats[0], 1.5f);
        EXPECT_EQ(floats[1], -2.25f);
        m.clearBigEndianFloats(1);
    }
    for (IntRead read : {&MbusMasterFunctions::readHoldingMod10k, &MbusMasterFunctions::readInputMod10k}) {
        ASSERT_EQ((m.*read)(1, 300, ints, 2), Success);
        EXPECT_EQ(ints[0], 123456);
        EXPECT_EQ(ints[1], -10001);
    }
}

void PeerInteropTest::writeAndReadBack()
{
    MbusMasterFunctions& m = *master;
    int bits[10] = {};
    ASSERT_EQ(m.writeSingleCoil(1, 501, 1), Success);
    const int pattern[9] = {0, 1, 1, 0, 1, 0, 0, 1, 1};
    // Nine coils need a second data byte. They follow the single coil at 501, so one read of ten
    // covers both writes.
    ASSERT_EQ(m.writeMultipleCoils(1, 502, pattern, 9), Success);
    ASSERT_EQ(m.readCoils(1, 501, bits, 10), Success);
    EXPECT_EQ(bits[0], 1);
    EXPECT_TRUE(std::equal(bits + 1, bits + 10, pattern));

    int16_t regs[4] = {};
    ASSERT_EQ(m.writeSingleRegister(1, 601, 0xBEEF), Success);
    const int16_t words[3] = {-3, 0x7FFF, 0};
    ASSERT_EQ(m.writeMultipleRegisters(1, 602, words, 3), Success);
    ASSERT_EQ(m.readHoldingRegisters(1, 601, regs, 4), Success);
    // 0xBEEF doesn't fit a positive int16_t and would compare as a negative number without the
    // cast.
    EXPECT_EQ(static_cast<uint16_t>(regs[0]), 0xBEEF);
    EXPECT_TRUE(std::equal(regs + 1, regs + 4, words));

    // The words as pymodbus stores them show the word order on the wire.
    const int32_t ints[1] = {0x12345678};
    ASSERT_EQ(m.writeHoldingInt32(1, 701, ints, 1), Success);
    ASSERT_EQ(m.readHoldingRegisters(1, 701, regs, 2), Success);
    EXPECT_EQ(regs[0], 0x5678);
    EXPECT_EQ(regs[1], 0x1234);
    m.setBigEndianInts(1);
    ASSERT_EQ(m.writeHoldingInt32(1, 703, ints, 1), Success);
    // The raw words are read after the setting is cleared, so they show what the write alone put
    // there.
    m.clearBigEndianInts(1);
    ASSERT_EQ(m.readHoldingRegisters(1, 703, regs, 2), Success);
    EXPECT_EQ(regs[0], 0x1234);
    EXPECT_EQ(regs[1], 0x5678);

    const float floats[2] = {1.5f, -2.25f};
    float back[2] = {};
    ASSERT_EQ(m.writeHoldingFloat32(1, 711, floats, 2), Success);
    ASSERT_EQ(m.readHoldingRegisters(1, 711, regs, 2), Success);
    // 1.5f is 0x3FC00000; the low word comes first by default.
    EXPECT_EQ(regs[0], 0x0000);
    EXPECT_EQ(regs[1], 0x3FC0);
    ASSERT_EQ(m.readHoldingFloat32(1, 711, back, 2), Success);
    EXPECT_EQ(back[1], -2.25f);
    m.setBigEndianFloats(1);
    ASSERT_EQ(m.writeHoldingFloat32(1, 721, floats, 2), Success);
    ASSERT_EQ(m.readHoldingFloat32(1, 721, back, 2), Success);
    m.clearBigEndianFloats(1);
    EXPECT_EQ(back[0], 1.5f);
    EXPECT_EQ(back[1], -2.25f);
    // Writing and reading back under the same setting would succeed even if it had no effect. The
    // raw word 0x3FC0 in first place shows that the order really changed.
    ASSERT_EQ(m.readHoldingRegisters(1, 721, regs, 2), Success);
    EXPECT_EQ(regs[0], 0x3FC0);

    // Each value is split into value / 10000 and value % 10000, high part first, and both parts
    // keep the sign. So -12345 becomes -1 and -2345 (0xFFFF, 0xF6D7), and 123456 becomes 12 and
    // 3456 (0x000C, 0x0D80).
    const int32_t mod10k[2] = {-12345, 123456};
    int32_t modBack[2] = {};
    ASSERT_EQ(m.writeHoldingMod10k(1, 731, mod10k, 2), Success);
    ASSERT_EQ(m.readHoldingRegisters(1, 731, regs, 4), Success);
    EXPECT_EQ(static_cast<uint16_t>(regs[0]), 0xFFFF);
    EXPECT_EQ(static_cast<uint16_t>(regs[1]), 0xF6D7);
    EXPECT_EQ(regs[2], 0x000C);
    EXPECT_EQ(regs[3], 0x0D80);
    ASSERT_EQ(m.readHoldingMod10k(1, 731, modBack, 2), Success);
    EXPECT_EQ(modBack[0], -12345);
    EXPECT_EQ(modBack[1], 123456);
}

// A failed ASSERT ends only the step it is in; the following steps still run.
TEST_P(PeerInteropTest, EveryDataTypeReadsAndWrites)
{
    readBitsAndRegisters();
    read32BitValues();
    writeAndReadBack();
    // The exception comes from the read at address 1200. Equality also means that no request was
    // repeated after a failure.
    EXPECT_EQ(master->getRequestCount(), master->getSuccessCount() + 1); // the one exception
}

INSTANTIATE_TEST_SUITE_P(Transports, PeerInteropTest, ::testing::Values("tcp", "udp", "rtu-over-tcp", "ascii-over-tcp"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        // GoogleTest allows only letters, digits and underscores in these names, so "rtu-over-tcp"
        // becomes "rtuovertcp".
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

} // namespace
