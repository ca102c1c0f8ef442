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

} // namespace
