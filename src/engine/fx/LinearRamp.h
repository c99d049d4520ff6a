#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace solvane
{
// A control value that glides linearly to each new target over a fixed number of samples. The first
// target after construction or unstart() is taken at once, so a freshly prepared chain starts at its
// settings instead of sweeping up to them.
struct LinearRamp
{
    double current = 0.0;
    double target = 0.0;
    double step = 0.0;
    std::uint64_t lengthSamples = 1;
    std::uint64_t remaining = 0;
    bool started = false;

    void setLength (double seconds, double sampleRate) noexcept
    {
        const double samples = std::floor (seconds * sampleRate);
        lengthSamples = samples >= 1.0 ? static_cast<std::uint64_t> (samples) : 1;
    }

    // Keeps current and target; the next setTarget snaps.
    void unstart() noexcept
    {
        started = false;
        remaining = 0;
        step = 0.0;
    }

    void setTarget (double value) noexcept
    {
        if (!started)
        {
            started = true;
            remaining = 0;
            step = 0.0;
            current = target = value;
            return;
        }
        if (std::abs (value - target) > 0.0)
        {
            target = value;
            remaining = lengthSamples;
            step = (value - current) / static_cast<double> (lengthSamples);
        }
    }

    double next() noexcept
    {
        if (remaining > 0)
        {
            current += step;
            if (--remaining == 0)
                current = target;
        }
        return current;
    }

    bool isMoving() const noexcept { return remaining > 0; }
};
} // namespace solvane
