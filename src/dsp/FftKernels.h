#pragma once

#include <cstddef>

namespace solvane
{
// The radix-2 stages of FftPlan, on the SSE2 path (two butterflies per instruction) or the AVX2 path
// (four, in a translation unit of its own). Every butterfly is the plain one, so both give the same
// bits. The twiddle tables hold the stage of length len from index len / 2 - 1.
struct FftKernels
{
    // The stage of length len (8 and up) over all n points.
    void (*singleStage) (double* re, double* im, std::size_t n, std::size_t len, const double* cosTable,
                         const double* sinTable) noexcept;
    // The stages of length len and 2 len (len 8 and up) in one pass.
    void (*doubleStage) (double* re, double* im, std::size_t n, std::size_t len, const double* cosTable,
                         const double* sinTable) noexcept;
};

extern const FftKernels sse2FftKernels;
extern const FftKernels avx2FftKernels;

// The kernels of the process's vector path (dsp/VectorPath.h).
const FftKernels& fftKernels() noexcept;
} // namespace solvane
