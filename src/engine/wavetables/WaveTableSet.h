#pragma once

#include "engine/wavetables/PeriodicWave.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace solvane
{
inline constexpr int waveTableSlotCount = 144;

// Slot s serves fundamentals from 8 * 2^(s/12) Hz up to the next slot's edge; slot 0 also takes
// everything at or below 8 Hz and slot 143 everything above its edge.
inline std::int32_t slotForFrequency (double frequency) noexcept
{
    if (! (frequency > 8.0))
        return 0;
    const double slot = std::floor (12.0 * std::log2 (frequency / 8.0));
    if (! (slot < static_cast<double> (waveTableSlotCount - 1)))
        return waveTableSlotCount - 1;
    return slot > 0.0 ? static_cast<std::int32_t> (slot) : 0;
}

// One period of a table; its length is a power of two so reads wrap by masking.
struct WaveTableView
{
    const double* samples = nullptr;
    std::size_t length = 0;

    // Catmull-Rom read at `phase` radians (any real value; it wraps).
    double read (double phase) const noexcept
    {
        const double size = static_cast<double> (length);
        double pos = phase * size / (2.0 * std::numbers::pi);
        // Dividing by a power of two and multiplying by its reciprocal give the same bits.
        pos = pos - std::floor (pos * (1.0 / size)) * size;
        // A phase a hair below a whole period can round up to exactly the length; that point is the
        // start of the table, so index and fraction both wrap to 0. NaN lands there too.
        if (! (pos >= 0.0 && pos < size))
            pos = 0.0;

        const std::size_t mask = length - 1;
        const std::size_t i = static_cast<std::size_t> (pos);
        const double f = pos - static_cast<double> (i);
        const double ym1 = samples[(i - 1) & mask];
        const double y0 = samples[i];
        const double y1 = samples[(i + 1) & mask];
        const double y2 = samples[(i + 2) & mask];
        return y0 + 0.5 * f * ((y1 - ym1) + f * ((2.0 * ym1 - 5.0 * y0 + 4.0 * y1 - y2) + f * (3.0 * (y0 - y1) + y2 - ym1)));
    }
};

// The band-limited tables of one wave at one sample rate. Immutable once built and shared.
struct WaveTableSet
{
    std::vector<std::vector<double>> tables;
    std::array<std::int32_t, waveTableSlotCount> slotTable {};
    // (phase offset in radians, gain ratio) for reads of this set shifted by that phase.
    std::vector<std::pair<double, double>> phaseGains;
    double normalizationScale = 1.0;

    void build (const PeriodicWave& wave, double sampleRate);

    WaveTableView view (std::int32_t slot) const noexcept
    {
        const auto& table = tables[static_cast<std::size_t> (slotTable[static_cast<std::size_t> (slot)])];
        return { table.data(), table.size() };
    }

    double read (std::int32_t slot, double phase) const noexcept { return view (slot).read (phase); }

    // The gain that corrects a read shifted by `phase`; 1 when no entry lies within 1e-9.
    double phaseGain (double phase) const noexcept
    {
        for (const auto& [offset, gain] : phaseGains)
            if (std::abs (offset - phase) <= 1e-9)
                return gain;
        return 1.0;
    }

    // Heap and object bytes held by the set, for memory figures.
    std::size_t memoryBytes() const noexcept;
};

// One table holding harmonics 1..harmonics of the wave, scaled by the wave's normalisation.
std::vector<double> makeBandLimitedTable (const PeriodicWave& wave, std::int32_t harmonics);
} // namespace solvane
