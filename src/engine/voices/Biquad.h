#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace solvane
{
// One direct-form-I second-order section; a0 is already divided out of the coefficients.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    // The cookbook low-pass with its Q given in dB. The corner is kept below 0.45 fs so the section
    // stays stable at any rate. The state is left as it is, so coefficients can change mid-signal.
    void setLowpass (double cutoffHz, double qDb, double sampleRate) noexcept
    {
        const double fc = std::min (cutoffHz, 0.45 * sampleRate);
        const double w = 2.0 * std::numbers::pi * fc / sampleRate;
        const double q = std::pow (10.0, qDb / 20.0);
        const double alpha = std::sin (w) / (2.0 * q);
        const double cosW = std::cos (w);
        const double a0 = 1.0 + alpha;
        b0 = (1.0 - cosW) / 2.0 / a0;
        b1 = (1.0 - cosW) / a0;
        b2 = b0;
        a1 = -2.0 * cosW / a0;
        a2 = (1.0 - alpha) / a0;
    }

    void setCoefficients (double nb0, double nb1, double nb2, double na1, double na2) noexcept
    {
        b0 = nb0;
        b1 = nb1;
        b2 = nb2;
        a1 = na1;
        a2 = na2;
    }

    void clearState() noexcept { x1 = x2 = y1 = y2 = 0.0; }

    double process (double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};
} // namespace solvane
