#pragma once

#include <array>
#include <cstddef>

namespace solvane
{
inline constexpr std::size_t oversamplingTapCount = 64;
using OversamplingTaps = std::array<double, oversamplingTapCount>;

// The 64 taps shared by every saturator: a Blackman-windowed sinc with its cutoff at 1/8 of the rate
// it runs at (the chain's Nyquist frequency at four-times oversampling), normalised to unity gain at
// 0 Hz. Built once per process, thread-safely; FxChain::prepare builds it so the audio thread only
// reads it.
const OversamplingTaps& oversamplingTaps();

// A 64-tap FIR on a ring of its last 64 inputs. The ring is stored twice over, so that the newest 64
// inputs always stand contiguously (newest last) and the sum reads them without wrapping.
struct OversamplingFir
{
    std::array<double, 2 * oversamplingTapCount> history{};
    std::size_t position = 0;               // 0..63
    const OversamplingTaps* taps = nullptr; // set by the owner before use

    double process (double x) noexcept;
    void push (double x) noexcept;
    void clear() noexcept;
};

// The saturator's upsampler: a 64-tap FIR fed with x * 4 followed by three zeros per input sample.
// Only the non-zero inputs are kept, so each of the four outputs costs 16 multiplies; the terms left
// out are the products with those zeros, and the sums otherwise run in the same order as the full FIR.
struct ZeroStuffingInterpolator
{
    static constexpr std::size_t factor = 4;
    static constexpr std::size_t length = oversamplingTapCount / factor;

    std::array<double, 2 * length> history{}; // the stuffed values 4x, stored twice over like the FIR's
    std::size_t position = 0;                 // 0..15
    const OversamplingTaps* taps = nullptr;

    // Pushes one input sample; out receives the four oversampled values.
    void process (double x, double (&out)[factor]) noexcept;
    void clear() noexcept;
};
} // namespace solvane
