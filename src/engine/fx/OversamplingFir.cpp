/*
 * Filters for running a stage at four times the sample rate: one table of low-pass taps, a plain
 * FIR that uses it, and an interpolator that makes four outputs from each input. Both filters
 * write every input twice, half a buffer apart, so their sums read one unbroken stretch of memory.
 * Their taps pointer has to be set before process is called.
 */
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
        OversamplingTaps h{};
        double sum = 0.0;
        for (std::size_t n = 0; n < oversamplingTapCount; ++n)
        {
            // The centre falls between taps 31 and 32, so the taps are symmetric and the filter
            // delays every frequency alike, by 31.5 samples.
            const double t = static_cast<double> (n) - 31.5;
            const double sinc = std::abs (t) < 1e-9 ? 0.25 : std::sin (t * pi / 4.0) / (t * pi);
            const double window = 0.42 - 0.5 * std::cos (2.0 * pi * static_cast<double> (n) / 63.0) +
                                  0.08 * std::cos (4.0 * pi * static_cast<double> (n) / 63.0);
            h[n] = sinc * window;
        }
        for (double tap : h)
            sum += tap;
        // Scaling by the sum makes the taps add up to 1, so a constant input comes out at its own
        // level.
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
    constexpr std::size_t n = oversamplingTapCount;
    history[position] = history[position + n] = x;
    const OversamplingTaps& h = *taps;
    // With position 0 this is history[64], and k = 63 reaches back to history[1], so the reads
    // stay inside the array.
    const double* newest = history.data() + position + n; // newest - k is the input k samples ago
    double y = 0.0;
    for (std::size_t k = 0; k < n; ++k)
        y += h[k] * newest[-static_cast<std::ptrdiff_t> (k)];
    // The mask wraps the index just because the tap count is a power of two.
    position = (position + 1) & (n - 1);
    return y;
}

// Stores an input exactly as process does but skips the sum, for a caller that has no use for this
// output; later process calls still see the sample.
void OversamplingFir::push (double x) noexcept
{
    history[position] = history[position + oversamplingTapCount] = x;
    position = (position + 1) & (oversamplingTapCount - 1);
}

void OversamplingFir::clear() noexcept
{
    history.fill (0.0);
    position = 0;
}

namespace
{
    // Sub-sample j sees the stuffed value of m samples ago under tap j + 4 m; the four sums are kept in
    // named registers, each added in order of m.
    struct FourSums
    {
        double y0 = 0.0, y1 = 0.0, y2 = 0.0, y3 = 0.0;

        void add (const double* h, double v) noexcept
        {
            y0 += h[0] * v;
            y1 += h[1] * v;
            y2 += h[2] * v;
            y3 += h[3] * v;
        }

        void store (double (&out)[4]) const noexcept
        {
            out[0] = y0;
            out[1] = y1;
            out[2] = y2;
            out[3] = y3;
        }
    };
} // namespace

void ZeroStuffingInterpolator::process (double x, double (&out)[factor]) noexcept
{
    static_assert (factor == 4);
    // Each output uses a quarter of the taps, which together add up to about 1/4; the factor 4
    // brings the level back to that of the input.
    history[position] = history[position + length] = 4.0 * x;
    const double* h = taps->data();
    const double* newest = history.data() + position + length;
    FourSums y;
    // Output j takes the input of m samples ago through tap j + 4m: output 1 weighs the input two
    // samples back with tap 9.
    for (std::size_t m = 0; m < length; ++m)
        y.add (h + factor * m, newest[-static_cast<std::ptrdiff_t> (m)]);
    y.store (out);
    position = (position + 1) & (length - 1);
}

// The taps pointer is kept, so the interpolator can be used again straight away.
void ZeroStuffingInterpolator::clear() noexcept
{
    history.fill (0.0);
    position = 0;
}
} // namespace solvane
