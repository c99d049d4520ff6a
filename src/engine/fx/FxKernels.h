#pragma once

#include <cstddef>
#include <cstdint>

namespace solvane
{
// One run of a grain pitch shifter's taps, its lines already holding the run's inputs.
struct GrainTapsRun
{
    const double* saw; // the shifter wave tables, 4,096 points each
    const double* triangle;
    std::uint64_t counter; // the LFO's sample count at the run's first sample
    double lfoRateHz;
    double sampleRate;
    double range;  // sawTopDelay - sawBottomDelay, seconds
    double bottom; // sawBottomDelay, seconds
    const double* lineA;
    const double* lineB;
    std::size_t lineLength; // both lines
    std::size_t writeA;     // each line's write index before the run's first input
    std::size_t writeB;
    double lineRateA;
    double lineRateB;
    std::size_t n;
    double* theta; // out: the crossfade angle
    double* tapA;  // out: each tap's interpolated read
    double* tapB;
};

// The effects chain's per-sample arithmetic over runs of samples, on the SSE2 path (portable code) or
// the AVX2 path (a translation unit of its own). Both give the same bits: every lane does exactly the
// operations of the one-sample code, every sum over taps or partitions in the same order.
struct FxKernels
{
    // The saturator's upsampler over n input samples: u[4t + j] = sum over m = 0..15 of
    // taps[j + 4m] * stuffed[15 + t - m], summed from m = 0, for t < n and j < 4. stuffed holds the 15
    // earlier stuffed values (oldest first), then the n new ones.
    void (*interpolate4) (const double* taps, const double* stuffed, double* u, std::size_t n) noexcept;

    // The saturator's curve read (readShapingCurve) of u[0..count) into y.
    void (*shape) (const double* curve, const double* u, double* y, std::size_t count) noexcept;

    // The saturator's downsampler at the first sub-sample of each of n frames: z[t] = sum over
    // k = 0..63 of taps[k] * history[63 + 4t - k], summed from k = 0. history holds the 63 earlier
    // samples at four times the rate (oldest first), then the 4n new ones.
    void (*decimate4) (const double* taps, const double* history, double* z, std::size_t n) noexcept;

    // GrainPitchShifter::process's LFO lookups, tap delays and tap reads for a run; the caller makes
    // sure that no tap reaches back as far as the run's own inputs wrap.
    void (*grainTaps) (const GrainTapsRun& run) noexcept;

    // The reverb's spectrum products: for each of `bins` bins, the complex product of a history
    // spectrum and a partition spectrum (both laid out as all real parts, then all imaginary parts),
    // formed in single precision and added to the double-precision accumulator. The second form adds
    // two partitions' products, A's then B's, in one pass.
    void (*spectrumMultiplyAdd) (const float* history, const float* partition, double* accRe, double* accIm,
                                 std::size_t bins) noexcept;
    void (*spectrumMultiplyAdd2) (const float* historyA, const float* partitionA, const float* historyB,
                                  const float* partitionB, double* accRe, double* accIm, std::size_t bins) noexcept;

    // Spectrum bins 0..bins-1 of re and im, rounded to single precision, into a slot laid out as all
    // real parts followed by all imaginary parts.
    void (*storeSpectrum) (const double* re, const double* im, float* slot, std::size_t bins) noexcept;
};

extern const FxKernels sse2FxKernels;
extern const FxKernels avx2FxKernels;

// The kernels of the process's vector path (dsp/VectorPath.h). Call it while preparing.
const FxKernels& fxKernels() noexcept;
} // namespace solvane
