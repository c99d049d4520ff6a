/*
 * Replaces the global operator new and delete with malloc and free, plus a countdown in each
 * thread that makes one chosen allocation throw.
 */
#include "FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace
{
// Negative means disarmed.
thread_local int allocationsBeforeFailure = -1;
thread_local bool failed = false;
} // namespace

namespace solvane::test
{

void failAllocationAfter (int allocations) noexcept
{
    allocationsBeforeFailure = allocations;
    failed = false;
}

void allocateNormally() noexcept
{
    allocationsBeforeFailure = -1;
}

bool allocationWasFailed() noexcept
{
    return failed;
}

} // namespace solvane::test

void* operator new (std::size_t size)
{
    // Armed with 2, successive calls see 2, 1 and 0: the third throws and leaves -1, so later ones
    // succeed.
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0)
    {
        failed = true;
        throw std::bad_alloc();
    }

    // malloc (0) may return null, which operator new must not.
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void operator delete (void* memory) noexcept
{
    std::free (memory);
}

void operator delete[] (void* memory) noexcept
{
    std::free (memory);
}

void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}

void operator delete[] (void* memory, std::size_t) noexcept
{
    std::free (memory);
}
