#pragma once

#include <array>
#include <cstddef>

namespace solvane
{
inline constexpr std::size_t shapingCurveSize = 4096;
using ShapingCurve = std::array<double, shapingCurveSize>;

// The saturator's odd-symmetric transfer curve over inputs -1..+1 for an amount of 0..0.45; x / 3
// (with a zeroed centre) at amount 0. Rebuilt in place, without allocation.
void buildShapingCurve (double amount, ShapingCurve& curve) noexcept;

// Linear read of the curve (shapingCurveSize points); inputs beyond +-1 (and NaN) read its end points.
inline double readShapingCurve (const double* curve, double u) noexcept
{
    double v = u < 1.0 ? u : 1.0;
    v = v > -1.0 ? v : -1.0;
    const double pos = (static_cast<double> (shapingCurveSize) - 1.0) * 0.5 * (v + 1.0);
    const auto i = static_cast<std::size_t> (pos);
    if (i + 1 < shapingCurveSize)
    {
        const double f = pos - static_cast<double> (i);
        return f * curve[i + 1] + (1.0 - f) * curve[i];
    }
    return curve[shapingCurveSize - 1];
}

inline double readShapingCurve (const ShapingCurve& curve, double u) noexcept
{
    return readShapingCurve (curve.data(), u);
}
} // namespace solvane
