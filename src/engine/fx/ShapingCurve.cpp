/*
 * Fills the saturator's lookup table from a closed formula, one point at a time.
 */
#include "engine/fx/ShapingCurve.h"

#include <cmath>
#include <numbers>

namespace solvane
{
void buildShapingCurve (double amount, ShapingCurve& curve) noexcept
{
    const double k = 100.0 * amount;
    for (std::size_t i = 0; i < shapingCurveSize; ++i)
    {
        const double x = 2.0 * (static_cast<double> (i) / 4095.0) - 1.0;
        // Points 2046 to 2049 fall in the zeroed centre; the outer two lie at 3 / 4095, about
        // 0.00073.
        curve[i] = std::abs (x) < 0.001
                       ? 0.0
                       : (k + 3.0) * x * 20.0 * 0.017453292519943295 / (std::abs (x) * k + std::numbers::pi);
    }
}
} // namespace solvane
