// SPDX-License-Identifier: MIT
#pragma once

// Counts heap allocations, for the tests that a transaction allocates nothing.
//
// Include this header in exactly one source file of a test binary: it
// replaces that binary's allocation functions with counting ones. They count
// only on the thread that switched counting on (an AllocationCounter lives),
// so every other test of the binary, and the fake slaves' threads, allocate
// as usual and are never counted. Without AddressSanitizer, whose runtime owns
// malloc, the malloc family is counted too (KELVANE_OWN_MALLOC is 1).

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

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
