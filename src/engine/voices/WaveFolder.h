#pragma once

#include <algorithm>
#include <cmath>

namespace solvane
{
// Folds the raw signal back on itself as a cell nears a neighbour; the species' reference peak sets
// where folding starts, so every timbre folds by the same amount at the same closeness.
struct WaveFolder
{
    double driveMin = 0.0;
    double driveRange = 0.0;
    double outputScale = 1.0;
    double compensationDb = 0.0;
    double foldGain = 1.0;
    double foldAmount = 0.0; // 0..1

    // k is 2 for strings and 1.15 otherwise; R the species' reference peak.
    void configure (double referencePeak, double k, double compensation) noexcept
    {
        outputScale = 16.0 * k * referencePeak;
        driveMin = 1.0 / (16.0 * k * referencePeak);
        driveRange = 4.0 / (16.0 * referencePeak) - 1.0 / (16.0 * k * referencePeak);
        compensationDb = compensation;
        foldAmount = 0.0;
        foldGain = 1.0;
    }

    double process (double x) const noexcept
    {
        if (! (foldAmount > 0.0))
            return x;
        // The input clamp limits folding to four turns each way.
        const double g = std::clamp ((foldAmount * driveRange + driveMin) * x, -1.0, 1.0);
        double y = std::fmod (16.0 * g + 1.0, 4.0);
        if (y < 0.0)
            y += 4.0;
        y -= 1.0;
        if (y > 1.0)
            y = 2.0 - y;
        return y * 0.0625 * outputScale * foldGain;
    }
};
} // namespace solvane
