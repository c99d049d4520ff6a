#pragma once

#include "engine/fx/LinearRamp.h"
#include "engine/fx/OversamplingFir.h"
#include "engine/fx/ShapingCurve.h"

namespace solvane
{
// One channel of four-times oversampled waveshaping, mixed with the dry signal at equal power. At a
// wet value of 0 it returns its input untouched and does no work.
struct Saturator
{
    ShapingCurve curve{};
    ZeroStuffingInterpolator upsampler;
    OversamplingFir downsampler;
    LinearRamp wet;
    double curveAmount = 0.0;

    // The equal-power gains of the last wet value, kept while the ramp stands still.
    double cachedWet = 0.0;
    double cachedDryGain = 1.0;
    double cachedWetGain = 0.0;

    Saturator() noexcept { buildShapingCurve (0.0, curve); }

    // Points both filters at the shared taps (built here if need be), sets the wet ramp's length and
    // clears the filter histories.
    void prepare (double sampleRate);

    void clearFilters() noexcept
    {
        upsampler.clear();
        downsampler.clear();
    }

    // Rebuilds the curve only when the amount moved by more than 0.01 since the last build.
    void setCurveAmount (double amount) noexcept;

    double process (double x) noexcept;

private:
    double mix (double w, double x, double z) noexcept;
};
} // namespace solvane
