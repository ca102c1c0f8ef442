// SPDX-License-Identifier: MIT
// A transaction allocates nothing: the frame buffers live in the master
// object, and the poll loop of the tool runs for days on end.
//
// The test binary's allocation functions are replaced by counting ones
// (support/AllocationCounter.h).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "support/AllocationCounter.h"
#include "support/FakeTcpSlave.h"
#include "support/FakeUdpSlave.h"
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>

namespace {

// Counts the allocations made while a run of reads goes to a fake slave on the loopback address,
// and expects none. The first tests show that the counter notices an allocation at all, without
// which a zero would mean nothing. The transport tests keep one order: script and start the slave,
// open the master, make one uncounted read, then count over a fixed number of reads. Test
// assertions stay outside the counted scope, since they may allocate themselves.
constexpr int Transactions = 50;

// Keeps the compiler from treating the counted allocation below as removable.
void* volatile keptPointer = nullptr;

TEST(Allocation, CounterSeesAnAllocation)
{
    unsigned long counted = 0;
    {
        AllocationCounter counter;
        int* p = new int(7);
        // The volatile store makes the pointer's value observable, so the new and delete pair
        // cannot be optimised away.
        keptPointer = p;
        counted = counter.count();
        delete p;
    }
    // At least one, not exactly one: the test only needs to know that operator new is seen.
    EXPECT_GE(counted, 1u);
}

#if KELVANE_OWN_MALLOC
TEST(Allocation, CounterSeesMalloc)
{
    unsigned long counted = 0;
    {
        AllocationCounter counter;
        // Covers memory taken directly from malloc, which counting operator new alone would miss.
        void* p = std::malloc(16);
        keptPointer = p;
        counted = counter.count();
        std::free(p);
    }
    EXPECT_EQ(counted, 1u);
}
#endif

TEST(Allocation, TcpTransactionsAllocateNothing)
{
    FakeTcpSlave slave;
    // Function 03, byte count 0x14 = 20, then ten registers holding 1 to 10, so values[9] must
    // read 10.
    slave.serveMbap("03 14 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A");
    slave.start();
    MbusTcpMasterProtocol master;
    ASSERT_EQ(master.setIpPort(slave.port()), Success);
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    int16_t values[10] = {};
    // The first transaction may set up what later ones reuse.
    ASSERT_EQ(master.readHoldingRegisters(1, 1, values, 10), Success);

    unsigned long counted = 0;
    int ok = 0;
    {
        // Created only after the first read, so that opening the connection and one-time setup are
        // not counted.
        AllocationCounter counter;
        for (int i = 0; i < Transactions; ++i)
            ok += master.readHoldingRegisters(1, 1, values, 10) == Success ? 1 : 0;
        // Taken inside the scope, while the counter still exists, and kept for the checks after
        // it.
        counted = counter.count();
    }
    // A read that fails early might allocate nothing either, so the zero below counts only
    // together with 50 successes.
    EXPECT_EQ(ok, Transactions);
    EXPECT_EQ(values[9], 10);
    EXPECT_EQ(counted, 0u);
}

TEST(Allocation, RtuOverTcpTransactionsAllocateNothing)
{
    // 10 registers from slave 1 at address 0, and a reply holding 1..10.
    const std::string request = "01 03 00 00 00 0A C5 CD";
    const std::string reply = "01 03 14 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 8F 16";
    FakeTcpSlave slave;
    // One exchange for the uncounted read and 50 for the counted ones, 51 in all; the frames are
    // scripted before counting begins.
    for (int i = 0; i < Transactions + 1; ++i)
        slave.expect(request).send(reply);
    slave.start();
    MbusRtuOverTcpMasterProtocol master;
    ASSERT_EQ(master.setIpPort(slave.port()), Success);
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    int16_t values[10] = {};
    // Address 1 of this call is 00 00 in the scripted request, and the count of 10 is 00 0A.
    ASSERT_EQ(master.readHoldingRegisters(1, 1, values, 10), Success);

    unsigned long counted = 0;
    int ok = 0;
    {
        AllocationCounter counter;
        for (int i = 0; i < Transactions; ++i)
            ok += master.readHoldingRegisters(1, 1, values, 10) == Success ? 1 : 0;
        counted = counter.count();
    }
    EXPECT_EQ(ok, Transactions);
    EXPECT_EQ(values[9], 10);
    EXPECT_EQ(counted, 0u);
    EXPECT_TRUE(slave.waitDone());
    EXPECT_EQ(slave.failures(), "");
}

TEST(Allocation, UdpTransactionsAllocateNothing)
{
    FakeUdpSlave slave;
    // The same ten registers as in the TCP test, so both transports are held to the same result.
    slave.serveMbap("03 14 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A");
    slave.start();
    MbusUdpMasterProtocol master;
    ASSERT_EQ(master.setIpPort(slave.port()), Success);
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    int16_t values[10] = {};
    ASSERT_EQ(master.readHoldingRegisters(1, 1, values, 10), Success);

    unsigned long counted = 0;
    int ok = 0;
    {
        // The slave runs in this test as well, but its setup and the first datagram exchange are
        // over before counting starts.
        AllocationCounter counter;
        for (int i = 0; i < Transactions; ++i)
            ok += master.readHoldingRegisters(1, 1, values, 10) == Success ? 1 : 0;
        counted = counter.count();
    }
    EXPECT_EQ(ok, Transactions);
    EXPECT_EQ(values[9], 10);
    EXPECT_EQ(counted, 0u);
}

} // namespace
