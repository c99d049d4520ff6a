#pragma once

namespace solvane
{
// The vector instructions the signal-processing kernels run on. Every kernel gives the same bits on
// either path: the paths differ in how many lanes an instruction carries, never in the arithmetic.
enum class VectorPath
{
    sse2, // every x86-64 processor
    avx2
};

// Decided once per process, at the first call (make it while preparing, not while rendering): AVX2
// when the processor and the operating system support it, unless the environment variable
// SOLVANE_VECTOR_PATH is "sse2", which keeps the SSE2 path on any machine (the tests run both).
VectorPath vectorPath() noexcept;

const char* vectorPathName (VectorPath path) noexcept;
} // namespace solvane
