#include "engine/fx/OversamplingFir.h"

#include <cmath>
#include <numbers>

namespace solvane
{
namespace
{
    OversamplingTaps buildTaps() noexcept
    {
        constexpr double pi = std::numbers::pi;
        OversamplingTaps h {};
        double sum = 0.0;
        for (std::size_t n = 0; n < oversamplingTapCount; ++n)
        {
            const double t = static_cast<double> (n) - 31.5;
            const double sinc = std::abs (t) < 1e-9 ? 0.25 : std::sin (t * pi / 4.0) / (t * pi);
            const double window = 0.42 - 0.5 * std::cos (2.0 * pi * static_cast<double> (n) / 63.0)
                                  + 0.08 * std::cos (4.0 * pi * static_cast<double> (n) / 63.0);
            h[n] = sinc * window;
        }
        for (double tap : h)
            sum += tap;
        for (double& tap : h)
            tap /= sum;
        return h;
    }
} // namespace

const OversamplingTaps& oversamplingTaps()
{
    static const OversamplingTaps taps = buildTaps();
    return taps;
}

double OversamplingFir::process (double x) noexcept
{
    history[position] = x;
    const OversamplingTaps& h = *taps;
    double y = 0.0;
    for (std::size_t k = 0; k < oversamplingTapCount; ++k)
        y += h[k] * history[(position - k) & (oversamplingTapCount - 1)];
    position = (position + 1) & (oversamplingTapCount - 1);
    return y;
}

void OversamplingFir::push (double x) noexcept
{
    history[position] = x;
    position = (position + 1) & (oversamplingTapCount - 1);
}

void OversamplingFir::clear() noexcept
{
    history.fill (0.0);
    position = 0;
}

void ZeroStuffingInterpolator::process (double x, double (&out)[factor]) noexcept
{
    history[position] = 4.0 * x;
    const OversamplingTaps& h = *taps;
    for (std::size_t j = 0; j < factor; ++j)
    {
        // Sub-sample j sees the stuffed value of m samples ago under tap j + 4 m.
        double y = 0.0;
        for (std::size_t m = 0; m < length; ++m)
            y += h[j + factor * m] * history[(position - m) & (length - 1)];
        out[j] = y;
    }
    position = (position + 1) & (length - 1);
}

void ZeroStuffingInterpolator::clear() noexcept
{
    history.fill (0.0);
    position = 0;
}
} // namespace solvane
