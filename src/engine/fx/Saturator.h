#pragma once

#include "engine/fx/FxKernels.h"
#include "engine/fx/LinearRamp.h"
#include "engine/fx/OversamplingFir.h"
#include "engine/fx/ShapingCurve.h"

#include <array>
#include <cstddef>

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

    // process for x[0..n) in place, n <= maxBlock. While the wet value stays above 0 the filters run
    // over the whole block (the kernels), each output still summed tap by tap in order.
    static constexpr std::size_t maxBlock = 128;
    void processBlock (double* x, std::size_t n) noexcept;

    const FxKernels* kernels = &sse2FxKernels; // the process's vector path once prepared

private:
    double processWet (double w, double x) noexcept;
    double mix (double w, double x, double z) noexcept;

    // Block work space: the stuffed input with the upsampler's 15 earlier values, the curve's output
    // with the downsampler's 63 earlier values, the decimated output and the wet values.
    std::array<double, 15 + maxBlock> stuffed {};
    std::array<double, ZeroStuffingInterpolator::factor * maxBlock> upsampled {};
    std::array<double, 63 + ZeroStuffingInterpolator::factor * maxBlock> shaped {};
    std::array<double, maxBlock> decimated {};
    std::array<double, maxBlock> wetValues {};
};
} // namespace solvane
