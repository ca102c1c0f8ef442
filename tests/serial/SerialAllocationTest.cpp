// SPDX-License-Identifier: MIT
// A serial transaction must not touch the heap. Every operator new of this test
// binary is counted per thread, so the fake slave's own allocations on its
// thread do not count.

#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <vector>

#include "SerialTestHelpers.h"
#include "support/PtyFakeSlave.h"
#include "support/PtyPair.h"
#include <kelvane/serial/MbusAsciiMasterProtocol.h>
#include <kelvane/serial/MbusElamMasterProtocol.h>
#include <kelvane/serial/MbusRtuMasterProtocol.h>

// GCC sees malloc inside operator new and free inside operator delete once both
// are inlined, and takes them for a mismatched pair; they are matched here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

thread_local long allocations = 0;

} // namespace

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

template <class Master> long allocationsOfReads(Master& master, int slave, const PtyPair& pty, int count)
{
    if (master.openPort(pty.path(), 19200, 8, 1, 0) != Success)
        return -1;
    int16_t values[2] = {};
    const long before = allocations;
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(Success, master.readHoldingRegisters(slave, 1, values, 2));
    return allocations - before;
}

TEST(SerialAllocationTest, TransactionsAllocateNothing)
{
    // The counter itself must see an allocation, or the test proves nothing.
    const long start = allocations;
    std::vector<int>* probe = new std::vector<int>(16);
    delete probe;
    ASSERT_GE(allocations - start, 1);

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
