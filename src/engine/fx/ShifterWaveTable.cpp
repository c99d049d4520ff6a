/*
 * Builds the saw and triangle tables by adding up sine harmonics point by point, then scaling each
 * table to its peak. Both accessors keep their table in a function-local static, so the sum runs
 * on the first call and later calls return the same object.
 */
#include "engine/fx/ShifterWaveTable.h"

#include <algorithm>
#include <numbers>

namespace solvane
{
namespace
{
    void normalise (ShifterWaveTable& wave) noexcept
    {
        double peak = 0.0;
        for (double v : wave.table)
            peak = std::max (peak, std::abs (v));
        if (peak > 0.0)
            for (double& v : wave.table)
                v /= peak;
    }

    double phaseAngle (std::size_t i) noexcept
    {
        return static_cast<double> (i) * 2.0 * std::numbers::pi * (1.0 / static_cast<double> (ShifterWaveTable::size));
    }

    ShifterWaveTable buildSaw() noexcept
    {
        ShifterWaveTable wave;
        for (std::size_t i = 0; i < ShifterWaveTable::size; ++i)
        {
            const double theta = phaseAngle (i);
            double sum = 0.0;
            // Harmonic 2048 is half the table size, the highest that 4,096 points can hold. The
            // sum overshoots beside the jump, so normalise is what brings the peak to 1.
            for (int k = 1; k <= 2048; ++k)
                sum += std::sin (k * theta) * ((k & 1) != 0 ? 1.0 : -1.0) / k;
            wave.table[i] = sum * 0.6366197723675814;
        }
        normalise (wave);
        return wave;
    }

    ShifterWaveTable buildTriangle() noexcept
    {
        ShifterWaveTable wave;
        for (std::size_t i = 0; i < ShifterWaveTable::size; ++i)
        {
            const double theta = phaseAngle (i);
            double sum = 0.0;
            // At a quarter cycle (i = 1024) the alternating signs cancel those of the sines, so
            // the terms all add up to the peak.
            for (int k = 1; k <= 2047; k += 2)
                sum += std::sin (k * theta) * ((k & 3) == 1 ? 1.0 : -1.0) / (static_cast<double> (k) * k);
            wave.table[i] = sum * 0.8105694691387022;
        }
        normalise (wave);
        return wave;
    }
} // namespace

const ShifterWaveTable& shifterSawTable()
{
    static const ShifterWaveTable wave = buildSaw();
    return wave;
}

const ShifterWaveTable& shifterTriangleTable()
{
    static const ShifterWaveTable wave = buildTriangle();
    return wave;
}
} // namespace solvane
