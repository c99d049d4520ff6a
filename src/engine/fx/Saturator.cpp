/*
 * Runs a signal through the shaping curve at four times the sample rate and blends the result with
 * the dry input. Single samples and blocks share the wet ramp and the two filter histories, so
 * calls to process and processBlock can follow one another on one signal. prepare must come first,
 * because it gives both filters their taps.
 */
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
    kernels = &fxKernels();
    wet.setLength (0.04, sampleRate);
    wet.unstart();
    clearFilters();
}

void Saturator::setCurveAmount (double amount) noexcept
{
    // Measured from the last built amount, so slow drifts add up: after 0.20, 0.205 is skipped and
    // 0.211 rebuilds.
    if (std::abs (amount - curveAmount) > 0.01)
    {
        buildShapingCurve (amount, curve);
        curveAmount = amount;
    }
}

double Saturator::process (double x) noexcept
{
    return processWet (wet.next(), x);
}

double Saturator::processWet (double w, double x) noexcept
{
    // The filters' histories stand still here and resume from the old values once the wet value
    // rises.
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

void Saturator::processBlock (double* x, std::size_t n) noexcept
{
    bool allWet = true;
    for (std::size_t i = 0; i < n; ++i)
    {
        // The ramp moves once per sample here, so the fallback below calls processWet and not
        // process, which would advance it again.
        wetValues[i] = wet.next();
        allWet = allWet && wetValues[i] > 0.0;
    }
    if (! allWet)
    {
        // The filters run only for the samples whose wet value is above 0.
        for (std::size_t i = 0; i < n; ++i)
            x[i] = processWet (wetValues[i], x[i]);
        return;
    }

    // The filters' rings, oldest first, ahead of the block's new values.
    constexpr std::size_t upLength = ZeroStuffingInterpolator::length; // 16
    constexpr std::size_t downLength = oversamplingTapCount;            // 64
    // Starts one past the oldest value, which the block's first input pushes out of the 16-value
    // window.
    for (std::size_t i = 0; i < upLength - 1; ++i)
        stuffed[i] = upsampler.history[(upsampler.position + i + 1) & (upLength - 1)];
    for (std::size_t t = 0; t < n; ++t)
        stuffed[upLength - 1 + t] = 4.0 * x[t];
    for (std::size_t i = 0; i < downLength - 1; ++i)
        shaped[i] = downsampler.history[(downsampler.position + i + 1) & (downLength - 1)];

    const double* taps = upsampler.taps->data();
    const std::size_t subSamples = ZeroStuffingInterpolator::factor * n;
    kernels->interpolate4 (taps, stuffed.data(), upsampled.data(), n);
    kernels->shape (curve.data(), upsampled.data(), shaped.data() + downLength - 1, subSamples);
    kernels->decimate4 (downsampler.taps->data(), shaped.data(), decimated.data(), n);

    // Back into the rings: the newest values, oldest at position 0, where the next one goes.
    for (std::size_t i = 0; i < upLength; ++i)
        upsampler.history[i] = upsampler.history[i + upLength] = stuffed[n - 1 + i];
    upsampler.position = 0;
    for (std::size_t i = 0; i < downLength; ++i)
        downsampler.history[i] = downsampler.history[i + downLength] = shaped[subSamples - 1 + i];
    downsampler.position = 0;

    // x still holds the dry input, as the kernels wrote to the work arrays.
    for (std::size_t i = 0; i < n; ++i)
        x[i] = mix (wetValues[i], x[i], decimated[i]);
}

double Saturator::mix (double w, double x, double z) noexcept
{
    if (w != cachedWet)
    {
        // The squared gains sum to 1: w = 0.5 gives about 0.707 for both.
        const double theta = w * std::numbers::pi * 0.5;
        cachedWet = w;
        cachedDryGain = std::cos (theta);
        cachedWetGain = std::sin (theta);
    }
    return cachedDryGain * x + cachedWetGain * z;
}
} // namespace solvane
