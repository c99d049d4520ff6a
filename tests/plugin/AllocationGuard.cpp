/*
 * Replaces the global operator new and delete so that a test can count its own thread's heap
 * allocations and make one of them fail. The replaced forms of new go through allocate(), which
 * consults four thread-local variables. The guard's constructor arms them and its destructor
 * disarms them. The guard object holds no data: count() and failed() read the variables of the
 * calling thread.
 */
#include "AllocationGuard.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local long failAt = -1;
thread_local bool didFail = false;

void* allocate (std::size_t size, std::size_t alignment = 0)
{
    if (counting)
    {
        // With failAfter 3 the first three allocations succeed and the fourth throws. A failure
        // does not advance the counter, so later requests under the same guard throw too.
        if (failAt >= 0 && static_cast<long> (allocations) >= failAt)
        {
            didFail = true;
            throw std::bad_alloc();
        }
        ++allocations;
    }
    // malloc (0) may return null, which would be taken for exhaustion below.
    size = size == 0 ? 1 : size;
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
    void* p = alignment > alignof (std::max_align_t) ? std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
                                                     : std::malloc (size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace solvane::test
{
AllocationGuard::AllocationGuard (long failAfter) noexcept
{
    allocations = 0;
    failAt = failAfter;
    didFail = false;
    counting = true;
}

AllocationGuard::~AllocationGuard()
{
    counting = false;
    failAt = -1;
}

std::size_t AllocationGuard::count() const noexcept { return allocations; }
bool AllocationGuard::failed() const noexcept { return didFail; }
} // namespace solvane::test
