/*
 * Supplies repeatable input signals and the measurements applied to rendered output. Noise comes
 * from a seeded generator, while RMS level and strongest frequency each reduce a buffer to one
 * number. A scoped guard changes the calling thread's floating-point mode, so it has to be alive
 * around the processing it is meant to cover.
 */
#pragma once

#include "dsp/Fft.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace solvane::fxtest
{
// Flush-to-zero and denormals-are-zero while in scope, as the processor renders.
class ScopedNoDenormals
{
public:
#if defined(__SSE__) || defined(_M_X64)
    ScopedNoDenormals() noexcept
        : saved (_mm_getcsr())
    {
        // Bit 0x8000 flushes denormal results and 0x0040 zeroes denormal operands; the OR keeps
        // the caller's rounding mode and exception masks.
        _mm_setcsr (saved | 0x8040u);
    }
    ~ScopedNoDenormals()
    {
        _mm_setcsr (saved);
    }

private:
    unsigned int saved;
#else
    ScopedNoDenormals() noexcept = default;
#endif
};

// A small deterministic generator for test signals.
struct TestRandom
{
    // Must not be zero, or the shifts and XORs below would return zero forever.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;

    std::uint64_t nextBits() noexcept
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }

    // Uniform in [-1, 1).
    double bipolar() noexcept { return static_cast<double> (nextBits() >> 11) * 0x1.0p-52 - 1.0; }

    // A zero n would divide by zero.
    std::size_t below (std::size_t n) noexcept { return static_cast<std::size_t> (nextBits() % n); }
};

inline std::vector<double> sine (double hz, double amplitude, double rate, std::size_t n)
{
    std::vector<double> v (n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = amplitude * std::sin (2.0 * std::numbers::pi * hz * static_cast<double> (i) / rate);
    return v;
}

inline double rms (const double* v, std::size_t n) noexcept
{
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += v[i] * v[i];
    return n > 0 ? std::sqrt (sum / static_cast<double> (n)) : 0.0;
}

// Frequency of the strongest bin of a Hann-windowed power-of-two stretch of the signal.
inline double dominantFrequency (const double* v, std::size_t n, double rate)
{
    std::vector<std::complex<double>> spectrum (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double window =
            0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * static_cast<double> (i) / static_cast<double> (n));
        spectrum[i] = {v[i] * window, 0.0};
    }
    fftInPlace (spectrum, false);
    // Bin 0 is left out. The answer is a multiple of rate / n, about 10.8 Hz for 4096 samples at
    // 44.1 kHz.
    std::size_t best = 1;
    for (std::size_t k = 1; k < n / 2; ++k)
        if (std::abs (spectrum[k]) > std::abs (spectrum[best]))
            best = k;
    return static_cast<double> (best) * rate / static_cast<double> (n);
}
} // namespace solvane::fxtest
