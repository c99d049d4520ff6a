#include "engine/fx/StereoPhaser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace solvane
{
namespace
{
    struct AllPassCoefficients
    {
        double b0, b1;
    };

    // Q = 8 all-pass at the LFO's frequency. The sweep is kept below 0.45 fs like every other filter of
    // the chain: at low sample rates its top would otherwise pass Nyquist and the sections would blow up.
    AllPassCoefficients sweepCoefficients (double lfo, double sampleRate) noexcept
    {
        const double f = std::min ((lfo + 1.0) * (phaserSweepMaxHz - 350.0) * 0.5 + 350.0, 0.45 * sampleRate);
        const double w = 2.0 * std::numbers::pi * f / sampleRate;
        const double alpha = std::sin (w) * 0.0625;
        const double c = 1.0 + alpha;
        return {(1.0 - alpha) / c, -2.0 * std::cos (w) / c};
    }

    // b2 = 1, a1 = b1, a2 = b0.
    inline double allPass (StereoPhaser::AllPassState& s, AllPassCoefficients k, double x) noexcept
    {
        const double y = k.b0 * x + k.b1 * s.x1 + 1.0 * s.x2 - k.b1 * s.y1 - k.b0 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }
} // namespace

void StereoPhaser::prepare (double rate) noexcept
{
    sampleRate = rate;
    depth.setLength (0.05, rate);
    depth.unstart();
    clear();
}

void StereoPhaser::clear() noexcept
{
    left.fill ({});
    right.fill ({});
    sampleCounter = 0;
}

std::pair<double, double> StereoPhaser::process (double inL, double inR) noexcept
{
    const double phi = (static_cast<double> (sampleCounter++) / sampleRate) * 1.8849555921538759;
    const AllPassCoefficients kL = sweepCoefficients (std::sin (phi), sampleRate);
    const AllPassCoefficients kR = sweepCoefficients (std::sin (phi + std::numbers::pi), sampleRate);
    const double g = depth.next();

    double xL = g * inL, xR = g * inR;
    for (int k = 0; k < stages; ++k)
    {
        xL = allPass (left[static_cast<std::size_t> (k)], kL, xL);
        xR = allPass (right[static_cast<std::size_t> (k)], kR, xR);
    }
    return {xL, xR};
}
} // namespace solvane
