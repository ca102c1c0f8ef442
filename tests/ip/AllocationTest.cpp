// SPDX-License-Identifier: MIT
// A transaction allocates nothing: the frame buffers live in the master
// object, and the poll loop of the tool runs for days on end.
//
// The test binary's allocation functions are replaced by counting ones. They
// count only on the thread that switched counting on, and only while it is on,
// so every other test in this binary (and the fake slaves' helper threads)
// allocates as usual and is never counted.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "support/FakeTcpSlave.h"
#include "support/FakeUdpSlave.h"
#include <kelvane/ip/MbusRtuOverTcpMasterProtocol.h>
#include <kelvane/ip/MbusTcpMasterProtocol.h>
#include <kelvane/ip/MbusUdpMasterProtocol.h>

namespace {

thread_local bool countingOn = false;
thread_local unsigned long countedAllocations = 0;

void noteAllocation()
{
    if (countingOn)
        ++countedAllocations;
}

// Counts the allocations that the calling thread makes while it lives.
class AllocationCounter {
public:
    AllocationCounter()
    {
        countedAllocations = 0;
        countingOn = true;
    }
    ~AllocationCounter() { countingOn = false; }
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    unsigned long count() const { return countedAllocations; }
};

} // namespace

// operator new: counted here, so the count holds under the sanitizers too,
// whose runtimes own malloc.
void* operator new(std::size_t size)
{
    noteAllocation();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    noteAllocation();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}

namespace {

// Out of line, so that the compiler does not pair a new-expression in this
// file with a free() it can see and warn about the mismatch.
__attribute__((noinline)) void releaseBlock(void* p) noexcept
{
    std::free(p);
}

} // namespace

void operator delete(void* p) noexcept
{
    releaseBlock(p);
}
void operator delete[](void* p) noexcept
{
    releaseBlock(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    releaseBlock(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    releaseBlock(p);
}

#if defined(__SANITIZE_ADDRESS__)
#define KELVANE_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVANE_OWN_MALLOC 0
#endif
#endif
#ifndef KELVANE_OWN_MALLOC
#define KELVANE_OWN_MALLOC 1
#endif

#if KELVANE_OWN_MALLOC
// The malloc family as well, for allocations made from C (the resolver,
// stdio) rather than through operator new; operator new above comes here
// too, so while counting it is seen twice, which only makes a failure louder.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    noteAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

namespace {

constexpr int Transactions = 50;

// Keeps the compiler from treating the counted allocation below as removable.
void* volatile keptPointer = nullptr;

TEST(Allocation, CounterSeesAnAllocation)
{
    unsigned long counted = 0;
    {
        AllocationCounter counter;
        int* p = new int(7);
        keptPointer = p;
        counted = counter.count();
        delete p;
    }
    EXPECT_GE(counted, 1u);
}

#if KELVANE_OWN_MALLOC
TEST(Allocation, CounterSeesMalloc)
{
    unsigned long counted = 0;
    {
        AllocationCounter counter;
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
        AllocationCounter counter;
        for (int i = 0; i < Transactions; ++i)
            ok += master.readHoldingRegisters(1, 1, values, 10) == Success ? 1 : 0;
        counted = counter.count();
    }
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
    for (int i = 0; i < Transactions + 1; ++i)
        slave.expect(request).send(reply);
    slave.start();
    MbusRtuOverTcpMasterProtocol master;
    ASSERT_EQ(master.setIpPort(slave.port()), Success);
    ASSERT_EQ(master.openHost("127.0.0.1"), Success);
    int16_t values[10] = {};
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
