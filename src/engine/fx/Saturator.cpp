#include "engine/fx/Saturator.h"

#include <cmath>
#include <numbers>

namespace solvane
{
void Saturator::prepare (double sampleRate)
{
    const OversamplingTaps& taps = oversamplingTaps();
    upsampler.taps = &taps;
    downsampler.taps = &taps;
    wet.setLength (0.04, sampleRate);
    wet.unstart();
    clearFilters();
}

void Saturator::setCurveAmount (double amount) noexcept
{
    if (std::abs (amount - curveAmount) > 0.01)
    {
        buildShapingCurve (amount, curve);
        curveAmount = amount;
    }
}

double Saturator::process (double x) noexcept
{
    const double w = wet.next();
    if (w <= 0.0)
        return x;

    double up[ZeroStuffingInterpolator::factor];
    upsampler.process (x, up);
    // Only the first sub-sample's decimated value is kept; the others just enter the history.
    const double z = downsampler.process (readShapingCurve (curve, up[0]));
    for (std::size_t j = 1; j < ZeroStuffingInterpolator::factor; ++j)
        downsampler.push (readShapingCurve (curve, up[j]));
    return mix (w, x, z);
}

double Saturator::mix (double w, double x, double z) noexcept
{
    if (w != cachedWet)
    {
        const double theta = w * std::numbers::pi * 0.5;
        cachedWet = w;
        cachedDryGain = std::cos (theta);
        cachedWetGain = std::sin (theta);
    }
    return cachedDryGain * x + cachedWetGain * z;
}
} // namespace solvane
