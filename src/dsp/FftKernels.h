#pragma once

#include <cstddef>
#include <cstdint>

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

    // The stages of length 2 and 4 in one pass (n a multiple of 4); turn is -1 forward, +1 inverse.
    void (*firstStages) (double* re, double* im, std::size_t n, double turn) noexcept;

    // RealFftPlan's steps around its half-size transform (m points, m a multiple of 4):
    // zRe[i], zIm[i] = x[2 r(i)], x[2 r(i) + 1], r the bit reversal (its own inverse);
    void (*gatherReversed) (const double* x, double* zRe, double* zIm, std::size_t m,
                            const std::uint32_t* reversal) noexcept;
    // the forward split of bins 1..m-1;
    void (*forwardSplit) (const double* zRe, const double* zIm, double* re, double* im, std::size_t m,
                          const double* splitCos, const double* splitSin) noexcept;
    // the inverse split of bins 1..m-1, each written to its bit-reversed place;
    void (*inverseSplit) (const double* re, const double* im, double* zRe, double* zIm, std::size_t m,
                          const double* splitCos, const double* splitSin, const std::uint32_t* reversal) noexcept;
    // x[2 j], x[2 j + 1] = zRe[j] scale, zIm[j] scale.
    void (*interleaveScaled) (const double* zRe, const double* zIm, double* x, std::size_t m, double scale) noexcept;
};

extern const FftKernels sse2FftKernels;
extern const FftKernels avx2FftKernels;

// The kernels of the process's vector path (dsp/VectorPath.h).
const FftKernels& fftKernels() noexcept;
} // namespace solvane
