#pragma once

#include <cstddef>

namespace solvane
{
// The per-sample arithmetic of the voices over a run of samples, on the SSE2 path (portable code) or
// the AVX2 path (a translation unit of its own). Both give the same bits: every lane does exactly the
// operations of the one-sample code, in the same order.
struct VoiceKernels
{
    // out[j] = gain * (the Catmull-Rom read of `table`, a power of two long, at phase[j] radians), or
    // out[j] += that when accumulate is set, for j < n.
    void (*readTable) (const double* table, std::size_t length, const double* phase, double* out, std::size_t n,
                       double gain, bool accumulate) noexcept;

    // The wave folder on x[0..n): drive is foldAmount * driveRange + driveMin.
    void (*fold) (double* x, std::size_t n, double drive, double outputScale, double foldGain) noexcept;

    // The vibrato delay on x[0..n) in place: each input is written to the ring at its write position and
    // the output read behind it by the delay that lfo[j] gives. halfDepth is 0.5 * depth.
    void (*vibrato) (double* ring, std::size_t length, std::size_t writeIndex, double* x, const double* lfo,
                     std::size_t n, double halfDepth, double baseDelay, double sampleRate) noexcept;

    // Four direct-form-I sections side by side, each over its own n samples in place: section[k] points
    // at the nine fields of a Biquad (b0, b1, b2, a1, a2, x1, x2, y1, y2), x[k] at its samples.
    void (*biquads4) (double* const* section, double* const* x, std::size_t n) noexcept;

    // left[j] += v panLeft and right[j] += v panRight for v = level[j] x[j], j < n; returns the
    // largest |v| and peak, as std::max taking them one by one.
    double (*accumulate) (double* left, double* right, const double* level, const double* x, std::size_t n,
                          double panLeft, double panRight, double peak) noexcept;
};

// The SSE2 path's kernels, and the AVX2 path's (only on processors that have it).
extern const VoiceKernels sse2VoiceKernels;
extern const VoiceKernels avx2VoiceKernels;

// The kernels of the process's vector path (dsp/VectorPath.h). Call it while preparing.
const VoiceKernels& voiceKernels() noexcept;
} // namespace solvane
