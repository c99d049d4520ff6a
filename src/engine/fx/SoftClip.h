#pragma once

#include <algorithm>
#include <cmath>

namespace solvane
{
inline constexpr double softClipKnee = 0.7943282347242815;    // -2 dB
inline constexpr double softClipRange = 0.09692270340946407;  // -1 dB minus -2 dB, linear
inline constexpr double softClipCeiling = 0.8912509381337456; // -1 dB

// The chain's last stage: a stereo-linked soft clip that leaves peaks up to -2 dB alone and bends
// louder ones toward -1 dB along a tanh curve. The curve only approaches the ceiling, but rounding can
// land one step above it, so the result is clamped there.
inline void softClip (double& left, double& right) noexcept
{
    const double peak = std::max (std::abs (left), std::abs (right));
    if (peak > softClipKnee)
    {
        const double factor = (std::tanh ((peak - softClipKnee) / softClipRange) * softClipRange + softClipKnee) / peak;
        left = std::clamp (left * factor, -softClipCeiling, softClipCeiling);
        right = std::clamp (right * factor, -softClipCeiling, softClipCeiling);
    }
}
} // namespace solvane
