#pragma once

#include <cstddef>

namespace solvane::test
{
// Counts (and optionally fails) heap allocations made by this thread while one of these is alive.
// The test executable replaces the global operator new to make this possible.
class AllocationGuard
{
public:
    // failAfter < 0: never fail; otherwise the allocation after that many succeeds throws bad_alloc.
    explicit AllocationGuard (long failAfter = -1) noexcept;
    ~AllocationGuard();

    std::size_t count() const noexcept;
    bool failed() const noexcept;
};
} // namespace solvane::test
