#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace solvane
{
// One cycle of a band-limited wave, normalised to a peak magnitude of 1, read with linear
// interpolation at a phase in cycles (any real value; it wraps).
struct ShifterWaveTable
{
    static constexpr std::size_t size = 4096;
    std::array<double, size> table{};

    double lookup (double phase) const noexcept
    {
        const double p = (phase - std::floor (phase)) * static_cast<double> (size);
        const double whole = std::floor (p);
        const double f = p - whole;
        // A phase just below an integer can round up to a whole cycle; the mask wraps it.
        const auto i = static_cast<std::size_t> (whole) & (size - 1);
        return (1.0 - f) * table[i] + f * table[(i + 1) & (size - 1)];
    }
};

// The rising sawtooth (0 at phase 0) and the triangle (peak at phase 0.25) that drive the grain
// shifters. Built once per process, thread-safely, at the first call (about 12.6 million sines):
// FxChain::prepare calls both so that the audio thread never builds them.
const ShifterWaveTable& shifterSawTable();
const ShifterWaveTable& shifterTriangleTable();
} // namespace solvane
