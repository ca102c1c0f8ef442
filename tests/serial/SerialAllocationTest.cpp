// SPDX-License-Identifier: MIT
// A serial transaction must not touch the heap. The test binary's allocations
// are counted per thread (support/AllocationCounter.h), so the fake slave's
// own allocations on its thread do not count.

#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <vector>

#include "SerialTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/PtyFakeSlave.h"
#include "support/PtyPair.h"
#include <kelvane/serial/MbusAsciiMasterProtocol.h>
#include <kelvane/serial/MbusElamMasterProtocol.h>
#include <kelvane/serial/MbusRtuMasterProtocol.h>

namespace {

template <class Master> long allocationsOfReads(Master& master, int slave, const PtyPair& pty, int count)
{
    if (master.openPort(pty.path(), 19200, 8, 1, 0) != Success)
        return -1;
    int16_t values[2] = {};
    int ok = 0;
    long counted = 0;
    {
        AllocationCounter counter;
        for (int i = 0; i < count; ++i)
            ok += master.readHoldingRegisters(slave, 1, values, 2) == Success ? 1 : 0;
        counted = static_cast<long>(counter.count());
    }
    EXPECT_EQ(count, ok);
    return counted;
}

TEST(SerialAllocationTest, TransactionsAllocateNothing)
{
    // The counter itself must see an allocation, or the test proves nothing.
    unsigned long counted = 0;
    {
        AllocationCounter counter;
        std::vector<int>* probe = new std::vector<int>(16);
        counted = counter.count();
        delete probe;
    }
    ASSERT_GE(counted, 1u);

    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    {
        PtyFakeSlave slave(pty, PtyFakeSlave::always(rtuFrame("01 03 04 00 01 00 02")));
        MbusRtuMasterProtocol rtu;
        EXPECT_EQ(0, allocationsOfReads(rtu, 1, pty, 3));
    }
    {
        PtyFakeSlave slave(pty, PtyFakeSlave::always(asciiFrame("01 03 04 00 01 00 02")));
        MbusAsciiMasterProtocol ascii;
        EXPECT_EQ(0, allocationsOfReads(ascii, 1, pty, 3));
    }
    {
        PtyFakeSlave slave(pty, PtyFakeSlave::always(rtuFrame("FA F0 03 00 04 00 01 00 02")));
        MbusElamMasterProtocol elam;
        EXPECT_EQ(0, allocationsOfReads(elam, 1000, pty, 3));
    }
}

} // namespace
