#pragma once

namespace solvane::test
{

// The store tests replace the global operator new so that one allocation of the calling thread can be
// made to fail with std::bad_alloc: the one after the given number of further allocations (0: the
// next). Other threads, and this one once disarmed, allocate as usual.
void failAllocationAfter (int allocations) noexcept;
void allocateNormally() noexcept;
bool allocationWasFailed() noexcept; // since the last failAllocationAfter

} // namespace solvane::test
