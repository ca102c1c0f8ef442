// SPDX-License-Identifier: MIT
// The IP exchange over an in-memory link: what reaches the link, in how many
// calls, and how late replies, surplus and failures are dealt with.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/HexBytes.h"
#include "support/MemoryMasters.h"

namespace {

const char* const ReadTwo = "00 01 00 00 00 06 01 03 00 00 00 02";
const char* const TwoValues = "00 01 00 00 00 07 01 03 04 00 2A 00 2B";

MbusResult readTwo(MbusMasterFunctions& master, int16_t* values)
{
    return master.readHoldingRegisters(1, 1, values, 2);
}

TEST(IpExchangeTest, ModbusTcpOverAnotherLinkIsOneClassAndItsWiring)
{
    MemoryStreamMaster master;
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    master.wire().scriptReply(hexBytes(TwoValues));
    int16_t values[2] = {};
    ASSERT_EQ(readTwo(master, values), Success);
    EXPECT_EQ(values[0], 42);
    EXPECT_EQ(values[1], 43);
    ASSERT_EQ(master.wire().sent().size(), 1u);
    EXPECT_EQ(toHex(master.wire().sent()[0]), ReadTwo);
}

TEST(IpExchangeTest, CleanExchangeIsOneSendAndOneReceiveAndTheTimeOutIsHandedOnAtOpen)
{
    for (const char* kind : {"tcp", "udp"}) {
        SCOPED_TRACE(kind);
        MemoryMaster memory(kind);
        MemoryLink& wire = *memory.wire;
        int16_t values[2] = {};
        for (int i = 1; i <= 3; ++i) {
            wire.scriptReply(hexBytes("00 0" + std::to_string(i) + " 00 00 00 07 01 03 04 00 2A 00 2B"));
            ASSERT_EQ(readTwo(*memory.master, values), Success);
        }
        EXPECT_EQ(wire.sends(), 3);
        EXPECT_EQ(wire.receives(), 3);
        EXPECT_EQ(wire.waits(), 0);
        EXPECT_EQ(wire.timeoutChanges(), 1);
        memory.master->closeLink();
        ASSERT_EQ(memory.master->setReplyTimeout(250), Success);
        ASSERT_EQ(memory.master->openHost("127.0.0.1"), Success);
        wire.scriptReply(hexBytes("00 04 00 00 00 07 01 03 04 00 2A 00 2B"));
        ASSERT_EQ(readTwo(*memory.master, values), Success);
        EXPECT_EQ(wire.timeoutChanges(), 2);
        EXPECT_EQ(wire.timeout(), 250);
    }
}

TEST(IpExchangeTest, ReplyInPiecesIsReadOnWithoutAFailure)
{
    MemoryMaster memory("tcp");
    memory.wire->script(
        MemoryLink::Answer{{hexBytes("00 01 00 00"), hexBytes("00 07 01 03 04"), hexBytes("00 2A 00 2B")}});
    int16_t values[2] = {};
    ASSERT_EQ(readTwo(*memory.master, values), Success);
    EXPECT_EQ(values[1], 43);
    EXPECT_EQ(memory.wire->receives(), 3);
}

// Without a transaction identifier, only after a failure does the next
// exchange look for what may still be coming; a clean one does not.
TEST(IpExchangeTest, RtuOverAStreamResynchronisesOnlyAfterAFailure)
{
    MemoryMaster memory("rtu-over-tcp");
    MemoryLink& wire = *memory.wire;
    int16_t values[2] = {};
    wire.scriptReply(hexBytes("01 03 04 00 2A 00 2B 00 00"));
    EXPECT_EQ(readTwo(*memory.master, values), ChecksumError);
    EXPECT_EQ(wire.waits(), 0);
    wire.scriptReply(hexBytes("01 03 04 00 2A 00 2B 9B E4"));
    ASSERT_EQ(readTwo(*memory.master, values), Success);
    EXPECT_GE(wire.waits(), 1);
    const int waits = wire.waits();
    wire.scriptReply(hexBytes("01 03 04 00 2A 00 2B 9B E4"));
    ASSERT_EQ(readTwo(*memory.master, values), Success);
    EXPECT_EQ(wire.waits(), waits);
    EXPECT_EQ(wire.sends(), 3);
}

} // namespace
