// SPDX-License-Identifier: MIT
// The engine's function codes against pymodbus over MODBUS/TCP on loopback.
// pymodbus_slave.py describes the peer's table. Writes use addresses of their
// own, so the tests do not depend on each other's order.
#include <gtest/gtest.h>

#include <cstring>

#include "support/HexBytes.h"
#include "support/PeerSlaveProcess.h"
#include <kelvane/flat/MbusMasterFlat.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>

namespace {

// One pymodbus process serves the whole suite, since starting it for each test would be slow,
// while each test has a master and a connection of its own. Registers written by one test
// therefore keep their values for the later ones.
class FunctionCodeInteropTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        peer = new PeerSlaveProcess;
        // The outcome is only stored here; SetUp checks it, so that a peer that did not start
        // fails each test with a message.
        peerStarted = peer->startOnFreePort("tcp");
    }

    static void TearDownTestSuite()
    {
        delete peer;
        // Cleared because a repeated run in the same process calls SetUpTestSuite again.
        peer = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a peer
        // that is not there.
        ASSERT_TRUE(peerStarted) << "pymodbus slave did not start";
        master.setIpPort(peer->port());
        master.setReplyTimeout(2000);
        ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    }

    static PeerSlaveProcess* peer;
    static bool peerStarted;
    MbusTcpMasterProtocol master;
};

PeerSlaveProcess* FunctionCodeInteropTest::peer = nullptr;
bool FunctionCodeInteropTest::peerStarted = false;

TEST_F(FunctionCodeInteropTest, ReadExceptionStatus)
{
    // Preset to a value other than the expected zero, so that the zero must have been stored by
    // the call. The sevens in later tests serve the same end.
    uint8_t status = 0xEE;
    EXPECT_EQ(master.readExceptionStatus(1, &status), Success);
    EXPECT_EQ(status, 0x00);
}

// pymodbus takes the query data of sub-function 0 as one 16-bit word.
TEST_F(FunctionCodeInteropTest, ReturnQueryDataOfOneWord)
{
    const uint8_t query[2] = {0xA5, 0x5A};
    uint8_t echo[2] = {};
    EXPECT_EQ(master.returnQueryData(1, query, echo, 2), Success);
    EXPECT_EQ(toHex(echo, 2), "A5 5A");
}

TEST_F(FunctionCodeInteropTest, RestartCommunicationsOption)
{
    // Both values of the option are sent. There is no data to compare, so the result is all that
    // is checked.
    EXPECT_EQ(master.restartCommunicationsOption(1, 1), Success);
    EXPECT_EQ(master.restartCommunicationsOption(1, 0), Success);
}

TEST_F(FunctionCodeInteropTest, MaskWriteRegister)
{
    ASSERT_EQ(master.writeSingleRegister(1, 501, 0x1234), Success);
    // Worked through: 0x1234 AND 0xF2F2 is 0x1230, 0x2525 AND 0x0D0D is 0x0505, and together they
    // give 0x1735.
    EXPECT_EQ(master.maskWriteRegister(1, 501, 0xF2F2, 0x2525), Success);
    int16_t value = 0;
    ASSERT_EQ(master.readHoldingRegisters(1, 501, &value, 1), Success);
    // (0x1234 AND 0xF2F2) OR (0x2525 AND NOT 0xF2F2)
    EXPECT_EQ(static_cast<uint16_t>(value), 0x1735);
}

TEST_F(FunctionCodeInteropTest, ReadWriteMultipleRegisters)
{
    const int16_t written[2] = {0x1111, -2};
    int16_t read[4] = {};
    // Registers 1 to 4 are read while 601 and 602 are written, so the reply cannot show the write;
    // the separate read below does.
    ASSERT_EQ(master.readWriteMultipleRegisters(1, 1, read, 4, 601, written, 2), Success);
    EXPECT_EQ(read[0], 0x1234);
    EXPECT_EQ(read[1], -1);
    EXPECT_EQ(read[2], 0x00AB);
    EXPECT_EQ(read[3], 100);
    int16_t back[2] = {};
    ASSERT_EQ(master.readHoldingRegisters(1, 601, back, 2), Success);
    EXPECT_EQ(back[0], 0x1111);
    EXPECT_EQ(back[1], -2);

    // One array for both directions, on the same registers: the slave writes first.
    int16_t values[2] = {0x0A0B, 0x0C0D};
    // The request must be encoded before the array is touched for the reply. If the array were
    // cleared first, zeros would be written and zeros read back, and the checks would fail.
    ASSERT_EQ(master.readWriteMultipleRegisters(1, 701, values, 2, 701, values, 2), Success);
    EXPECT_EQ(values[0], 0x0A0B);
    EXPECT_EQ(values[1], 0x0C0D);
}

TEST_F(FunctionCodeInteropTest, ReadWriteMultipleRegistersAtTheLimits)
{
    static int16_t read[125];
    static int16_t written[121];
    for (int i = 0; i < 121; ++i)
        written[i] = static_cast<int16_t>(i + 1);
    // 125 registers read and 121 written are the most that one such request may carry. The write
    // covers 801 to 921 and the read 801 to 925, so read[121] is register 922, which no test
    // writes.
    ASSERT_EQ(master.readWriteMultipleRegisters(1, 801, read, 125, 801, written, 121), Success);
    for (int i = 0; i < 121; ++i)
        ASSERT_EQ(read[i], i + 1) << i;
    EXPECT_EQ(read[121], 0);
}

TEST_F(FunctionCodeInteropTest, CustomFunctionReportsTheReplyLength)
{
    uint8_t reply[252];
    // The length goes in as the room in reply and comes back as the bytes received, which is why
    // it is set again before the next call.
    size_t replyLen = sizeof reply;
    ASSERT_EQ(master.customFunction(1, 17, nullptr, 0, reply, &replyLen), Success);
    // Report slave id: a byte count, then that many bytes.
    ASSERT_GE(replyLen, 1u);
    EXPECT_EQ(replyLen, static_cast<size_t>(reply[0]) + 1);

    replyLen = sizeof reply;
    // The data is raw PDU content: address 0, quantity 1. Addresses on the wire count from zero,
    // so this is register 1, and the reply is a byte count of 2 followed by 0x1234.
    const uint8_t request[4] = {0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(master.customFunction(1, 3, request, 4, reply, &replyLen), Success);
    EXPECT_EQ(replyLen, 3u);
    EXPECT_EQ(toHex(reply, 3), "02 12 34");
}

TEST_F(FunctionCodeInteropTest, ExceptionResponsesComeBackAsResults)
{
    // Filled with ones so that the check below can tell that a refused read clears the array and
    // does not leave old values in it.
    int16_t values[4] = {1, 1, 1, 1};
    EXPECT_EQ(master.readHoldingRegisters(1, 999, values, 4), IllegalDataAddressResponse);
    EXPECT_EQ(values[0] | values[3], 0);
    size_t replyLen = 8;
    uint8_t reply[8];
    EXPECT_EQ(master.customFunction(1, 65, nullptr, 0, reply, &replyLen), IllegalFunctionResponse);
    // The exception code comes back as the result and not as data, so the reply length drops from
    // 8 to 0.
    EXPECT_EQ(replyLen, 0u);
}

// One row of the table: where the pair of values lies, which word order to switch on, and what to
// expect. For floats the expected numbers are bit patterns, so that all kinds share one
// comparison.
struct PairCase {
    const char* name;
    int ref;
    uint8_t options;
    int kind; // 0 int32, 1 float, 2 mod10k
    int32_t first;
    int32_t second;
};

TEST_F(FunctionCodeInteropTest, ThirtyTwoBitValuesFromThePeerTable)
{
    // Copying the bytes gives the float's exact pattern without breaking the aliasing rules, and
    // comparing patterns allows no rounding.
    auto bitsOf = [](float f) {
        int32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    };
    // 305419896 is 0x12345678, whose halves differ, so a swapped word order cannot go unnoticed.
    // For mod10k, 123456 is 12 times 10000 plus 3456, and -10001 is -1 times 10000 plus -1, so
    // both parts carry the sign.
    const PairCase cases[] = {
        {"int32 low word first", 100, 0, 0, 305419896, -2},
        {"int32 high word first", 110, SlaveOptBigEndianInts, 0, 305419896, -2},
        {"float low word first", 200, 0, 1, bitsOf(1.5f), bitsOf(-2.25f)},
        {"float high word first", 210, SlaveOptBigEndianFloats, 1, bitsOf(1.5f), bitsOf(-2.25f)},
        {"mod10k", 300, 0, 2, 123456, -10001},
    };
    for (const PairCase& c : cases) {
        // The word order is kept in the master for the slave address, so it is reset before each
        // row; otherwise the option of one row would still hold in the next.
        master.clearBigEndianInts(1);
        master.clearBigEndianFloats(1);
        if (c.options & SlaveOptBigEndianInts)
            master.setBigEndianInts(1);
        if (c.options & SlaveOptBigEndianFloats)
            master.setBigEndianFloats(1);
        int32_t values[2] = {};
        float floats[2] = {};
        MbusResult result = IllegalArgument;
        if (c.kind == 0)
            result = master.readHoldingInt32(1, c.ref, values, 2);
        else if (c.kind == 2)
            result = master.readInputMod10k(1, c.ref, values, 2);
        else {
            // Floats are read into an array of their own and then turned into bit patterns, so
            // that the checks below are the same for every kind.
            result = master.readInputFloat32(1, c.ref, floats, 2);
            values[0] = bitsOf(floats[0]);
            values[1] = bitsOf(floats[1]);
        }
        EXPECT_EQ(result, Success) << c.name;
        EXPECT_EQ(values[0], c.first) << c.name;
        EXPECT_EQ(values[1], c.second) << c.name;
    }
}

TEST_F(FunctionCodeInteropTest, ThirtyTwoBitWritesReadBack)
{
    master.setBigEndianInts(1);
    const int32_t ints[2] = {-123456789, 0x7FFFFFFF};
    ASSERT_EQ(master.writeHoldingInt32(1, 901, ints, 2), Success);
    int16_t words[4] = {};
    // The raw registers are read first, because a word order wrong in both directions would cancel
    // out when reading back as int32. -123456789 is 0xF8A432EB, so F8A4 must come first.
    ASSERT_EQ(master.readHoldingRegisters(1, 901, words, 4), Success);
    EXPECT_EQ(static_cast<uint16_t>(words[0]), 0xF8A4);
    EXPECT_EQ(static_cast<uint16_t>(words[1]), 0x32EB);
    int32_t back[2] = {};
    ASSERT_EQ(master.readHoldingInt32(1, 901, back, 2), Success);
    EXPECT_EQ(back[0], ints[0]);
    EXPECT_EQ(back[1], ints[1]);

    // -12345 splits into -1 times 10000 plus -2345, which are 0xFFFF and 0xF6D7. The high part
    // comes first, with big-endian ints still set from above.
    const int32_t mod10k[1] = {-12345};
    ASSERT_EQ(master.writeHoldingMod10k(1, 911, mod10k, 1), Success);
    ASSERT_EQ(master.readHoldingRegisters(1, 911, words, 2), Success);
    EXPECT_EQ(static_cast<uint16_t>(words[0]), 0xFFFF);
    EXPECT_EQ(static_cast<uint16_t>(words[1]), 0xF6D7);
}

// ---- Counters, slave id, device identification, file records, FIFO ----
// What pymodbus 3.0 answers: FC11 and FC12 with zero counters and no events,
// FC17 with the basic identification objects joined by "-" and run indicator
// FF, FC43/14 from pymodbus_slave.py's identity (an extended read takes three
// replies), FC21 with an echo (it stores nothing), FC24 with an empty queue
// whatever the address, and FC20 with no sub-response at all, which is refused.

TEST_F(FunctionCodeInteropTest, GetCommEventCounterAndLog)
{
    int status = 7;
    int eventCount = 7;
    EXPECT_EQ(master.getCommEventCounter(1, &status, &eventCount), Success);
    EXPECT_EQ(status, 0);

    int messageCount = 7;
    uint8_t events[64];
    int eventLen = 7;
    EXPECT_EQ(master.getCommEventLog(1, &status, &eventCount, &messageCount, events, 64, &eventLen), Success);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(eventLen, 0);
}

TEST_F(FunctionCodeInteropTest, ReportSlaveId)
{
    uint8_t data[251];
    int len = 0;
    ASSERT_EQ(master.reportSlaveId(1, data, 251, &len), Success);
    // 13 characters of "kelvane tests", 4 of "KT-1", 3 of "1.0" and two dashes make 22; the run
    // indicator is the last byte.
    ASSERT_EQ(len, 23);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 22), "kelvane tests-KT-1-1.0");
    EXPECT_EQ(data[22], 0xFF);
}

// Builds the string from the reported length and not up to a terminating zero, so a wrong length
// fails the comparison too.
std::string valueOf(const MbusDeviceIdObject& object)
{
    return std::string(object.value, static_cast<size_t>(object.length));
}

TEST_F(FunctionCodeInteropTest, ReadDeviceIdentificationStreams)
{
    MbusDeviceIdObject objects[16];
    int count = 0;
    ASSERT_EQ(master.readDeviceIdentification(1, MbusDeviceIdBasic, 0, objects, 16, &count), Success);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(valueOf(objects[0]), "kelvane tests");
    EXPECT_EQ(valueOf(objects[1]), "KT-1");
    EXPECT_EQ(valueOf(objects[2]), "1.0");

    ASSERT_EQ(master.readDeviceIdentification(1, MbusDeviceIdRegular, 0, objects, 16, &count), Success);
    // The regular category includes the basic objects: ids 0 to 6 make seven. The extended one
    // adds 0x80 to 0x83, which makes eleven.
    ASSERT_EQ(count, 7);
    EXPECT_EQ(objects[6].id, 6);
    EXPECT_STREQ(objects[6].value, "pymodbus_slave.py");

    // The private objects do not fit one reply: "more follows" twice.
    const uint64_t before = master.getRequestCount();
    ASSERT_EQ(master.readDeviceIdentification(1, MbusDeviceIdExtended, 0, objects, 16, &count), Success);
    EXPECT_EQ(master.getRequestCount() - before, 3u);
    ASSERT_EQ(count, 11);
    // Each private object holds one letter 100 times, "a" for 0x80 up to "d" for 0x83, so a piece
    // lost or repeated where two replies join would show.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(objects[7 + i].id, 0x80 + i);
        EXPECT_EQ(valueOf(objects[7 + i]), std::string(100, static_cast<char>('a' + i)));
    }

    // Room for nine: the third request is not sent.
    const uint64_t second = master.getRequestCount();
    // A full array is not an error: the call returns Success with the first nine objects, ids 0 to
    // 6 and then 0x80 and 0x81.
    ASSERT_EQ(master.readDeviceIdentification(1, MbusDeviceIdExtended, 0, objects, 9, &count), Success);
    EXPECT_EQ(master.getRequestCount() - second, 2u);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(objects[8].id, 0x81);
}

TEST_F(FunctionCodeInteropTest, ReadDeviceIdentificationOneObject)
{
    MbusDeviceIdObject objects[1];
    int count = 0;
    // An individual read starts at the object asked for and returns that one alone, so an array of
    // one is enough.
    ASSERT_EQ(master.readDeviceIdentification(1, MbusDeviceIdIndividual, 5, objects, 1, &count), Success);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(objects[0].id, 5);
    EXPECT_STREQ(objects[0].value, "pymodbus");
    ASSERT_EQ(master.readDeviceIdentification(1, MbusDeviceIdIndividual, 0x83, objects, 1, &count), Success);
    EXPECT_EQ(valueOf(objects[0]), std::string(100, 'd'));
}

TEST_F(FunctionCodeInteropTest, FileRecordsAndFifo)
{
    const int16_t values[3] = {0x06AF, -1, 0x100D};
    EXPECT_EQ(master.writeFileRecord(1, 4, 7, values, 3), Success);

    int16_t read[2] = {7, 7};
    // The write above succeeded only because it was echoed, so nothing can be read back. The
    // refused reply must also clear both sevens.
    EXPECT_EQ(master.readFileRecord(1, 4, 7, read, 2), InvalidReply);
    EXPECT_EQ(read[0] | read[1], 0);

    int16_t fifo[31];
    int count = 7;
    EXPECT_EQ(master.readFifoQueue(1, 1, fifo, 31, &count), Success);
    EXPECT_EQ(count, 0);
}

// UDP carries the self-sized replies as they come, like TCP: one datagram each.
TEST(FunctionCodeUdpInteropTest, SelfSizedRepliesOverUdp)
{
    // The suite's shared peer speaks TCP only, so this test starts its own for UDP and does not
    // use the fixture.
    PeerSlaveProcess peer;
    ASSERT_TRUE(peer.startOnFreePort("udp"));
    MbusUdpMasterProtocol udp;
    udp.setIpPort(peer.port());
    udp.setReplyTimeout(2000);
    ASSERT_EQ(udp.openHost("127.0.0.1"), Success);
    MbusDeviceIdObject objects[16];
    int count = 0;
    ASSERT_EQ(udp.readDeviceIdentification(1, MbusDeviceIdExtended, 0, objects, 16, &count), Success);
    EXPECT_EQ(count, 11);
    EXPECT_EQ(objects[10].id, 0x83);
    uint8_t data[251];
    EXPECT_EQ(udp.reportSlaveId(1, data, 251, &count), Success);
    EXPECT_EQ(count, 23);
    int16_t fifo[31];
    EXPECT_EQ(udp.readFifoQueue(1, 1, fifo, 31, &count), Success);
    EXPECT_EQ(count, 0);
}

TEST_F(FunctionCodeInteropTest, FlatHandleWritesSignedRegistersAndReadsZeroBased)
{
    // The handle is a second connection to the shared peer, next to the fixture's own master.
    const MbusMasterHandle handle = mbusMasterCreateTcp();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(mbusMasterSetIpPort(handle, peer->port()), Success);
    EXPECT_EQ(mbusMasterOpenHost(handle, "127.0.0.1"), Success);
    EXPECT_EQ(mbusMasterIsOpen(handle), 1);
    EXPECT_EQ(mbusMasterSetIpPort(handle, 1), IllegalState);

    EXPECT_EQ(mbusMasterWriteSingleRegister(handle, 1, 951, -1), Success);
    // The register holds 0xFFFF after writing -1. The AND mask 0x00FF keeps the low byte, and the
    // OR mask 0 sets nothing in the high one.
    EXPECT_EQ(mbusMasterMaskWriteRegister(handle, 1, 951, 0x00FF, 0), Success);
    int16_t value = 0;
    EXPECT_EQ(mbusMasterReadHoldingRegisters(handle, 1, 951, &value, 1), Success);
    EXPECT_EQ(static_cast<uint16_t>(value), 0x00FF);

    mbusMasterSetZeroBasedRefsAll(handle);
    // With zero-based references, 0 names the register that was 1 before, so the value is the
    // 0x1234 known from the other tests.
    EXPECT_EQ(mbusMasterReadHoldingRegisters(handle, 1, 0, &value, 1), Success);
    EXPECT_EQ(value, 0x1234);

    unsigned char reply[16];
    int replyLen = 16;
    EXPECT_EQ(mbusMasterCustomFunction(handle, 1, 7, nullptr, 0, reply, &replyLen), Success);
    EXPECT_EQ(replyLen, 1);
    // Five transactions have succeeded by now: the write, the mask write, two reads and the custom
    // function.
    EXPECT_GE(mbusMasterGetSuccessCount(handle), 5u);

    MbusDeviceIdObject objects[4];
    int count = 0;
    EXPECT_EQ(mbusMasterReadDeviceIdentification(handle, 1, 1, 0, objects, 4, &count), Success);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(objects[1].value, "KT-1");
    uint8_t data[251];
    EXPECT_EQ(mbusMasterReportSlaveId(handle, 1, data, 251, &count), Success);
    EXPECT_EQ(count, 23);
    // The handle has to be released by hand. After the null check only non-fatal checks are used,
    // so a failing one cannot skip this call.
    mbusMasterDestroy(handle);
}

} // namespace
