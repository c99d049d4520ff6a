#pragma once

#include "dsp/VectorMath.h"
#include "engine/voices/VoiceKernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace solvane
{
// Pitch vibrato as a modulated short delay. The LFO phase comes from a sample counter, not an
// accumulator, so the vibrato never drifts; its sine is the vector one (dsp/VectorMath.h), a run of
// samples at a time.
struct VibratoDelay
{
    double baseDelay = 0.005; // seconds
    double rate = 5.0;        // Hz
    double depth = 0.0;
    double sampleRate = 44100.0;
    std::vector<double> buffer;
    std::size_t writeIndex = 0;
    std::int64_t sampleCounter = 0;

    // Enough for the longest delay, 5 ms at depth 1, plus the interpolation neighbour.
    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        baseDelay = 0.005;
        rate = 5.0;
        depth = 0.0;
        buffer.assign (static_cast<std::size_t> (std::floor (newSampleRate * 0.005)) + 8, 0.0);
        writeIndex = 0;
        sampleCounter = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0);
        writeIndex = 0;
        sampleCounter = 0;
    }

    double process (double x) noexcept
    {
        const std::size_t length = buffer.size();
        if (length == 0)
            return x;
        buffer[writeIndex] = x;
        const double lfo = vectorSin (2.0 * std::numbers::pi * rate * static_cast<double> (sampleCounter) / sampleRate);
        double d = (0.5 + 0.5 * depth * lfo) * baseDelay * sampleRate;
        if (! (d > 0.0))
            d = 0.0;
        const double whole = std::floor (d);
        const auto i = static_cast<std::size_t> (whole);
        // The delay never reaches the buffer's length at depth 1 or less; deeper settings wrap.
        const std::size_t i1 = i + 1;
        const double s0 = buffer[behind (i < length ? i : i % length)];
        const double s1 = buffer[behind (i1 < length ? i1 : i1 % length)];
        if (++writeIndex == length)
            writeIndex = 0;
        ++sampleCounter;
        return s0 + (d - whole) * (s1 - s0);
    }

    // process for x[0..n) in place; lfo receives the n LFO values.
    void processBlock (double* x, std::size_t n, double* lfo, const VoiceKernels& kernels, const MathKernels& math) noexcept
    {
        const std::size_t length = buffer.size();
        if (length == 0)
            return;
        const double radiansPerSample = 2.0 * std::numbers::pi * rate;
        for (std::size_t j = 0; j < n; ++j)
            lfo[j] = radiansPerSample * static_cast<double> (sampleCounter + static_cast<std::int64_t> (j)) / sampleRate;
        math.sin (lfo, lfo, n);
        kernels.vibrato (buffer.data(), length, writeIndex, x, lfo, n, 0.5 * depth, baseDelay, sampleRate);
        writeIndex = (writeIndex + n) % length;
        sampleCounter += static_cast<std::int64_t> (n);
    }

private:
    // The sample `back` places behind the write position (back < length).
    std::size_t behind (std::size_t back) const noexcept
    {
        return writeIndex >= back ? writeIndex - back : writeIndex + buffer.size() - back;
    }
};
} // namespace solvane
