#include "engine/fx/FxKernels.h"

#include "dsp/VectorPath.h"
#include "engine/fx/ShapingCurve.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace solvane
{
namespace
{
    void interpolate4 (const double* taps, const double* stuffed, double* u, std::size_t n) noexcept
    {
        for (std::size_t t = 0; t < n; ++t)
        {
            const double* newest = stuffed + 15 + t;
            double y0 = 0.0, y1 = 0.0, y2 = 0.0, y3 = 0.0;
            for (std::size_t m = 0; m < 16; ++m)
            {
                const double v = newest[-static_cast<std::ptrdiff_t> (m)];
                y0 += taps[4 * m] * v;
                y1 += taps[4 * m + 1] * v;
                y2 += taps[4 * m + 2] * v;
                y3 += taps[4 * m + 3] * v;
            }
            u[4 * t] = y0;
            u[4 * t + 1] = y1;
            u[4 * t + 2] = y2;
            u[4 * t + 3] = y3;
        }
    }

    void shape (const double* curve, const double* u, double* y, std::size_t count) noexcept
    {
        for (std::size_t k = 0; k < count; ++k)
            y[k] = readShapingCurve (curve, u[k]);
    }

    void decimate4 (const double* taps, const double* history, double* z, std::size_t n) noexcept
    {
        // Four frames at a time, so that four independent sums are in flight.
        std::size_t t = 0;
        for (; t + 4 <= n; t += 4)
        {
            const double* newest = history + 63 + 4 * t;
            double z0 = 0.0, z1 = 0.0, z2 = 0.0, z3 = 0.0;
            for (std::size_t k = 0; k < 64; ++k)
            {
                const double h = taps[k];
                const double* v = newest - static_cast<std::ptrdiff_t> (k);
                z0 += h * v[0];
                z1 += h * v[4];
                z2 += h * v[8];
                z3 += h * v[12];
            }
            z[t] = z0;
            z[t + 1] = z1;
            z[t + 2] = z2;
            z[t + 3] = z3;
        }
        for (; t < n; ++t)
        {
            const double* newest = history + 63 + 4 * t;
            double acc = 0.0;
            for (std::size_t k = 0; k < 64; ++k)
                acc += taps[k] * newest[-static_cast<std::ptrdiff_t> (k)];
            z[t] = acc;
        }
    }

    double lookup (const double* table, double x) noexcept
    {
        const double p = (x - std::floor (x)) * 4096.0;
        const double whole = std::floor (p);
        const double f = p - whole;
        const auto i = static_cast<std::size_t> (whole) & 4095;
        return (1.0 - f) * table[i] + f * table[(i + 1) & 4095];
    }

    // The interpolated read `delay` seconds behind w, the write index after the newest input.
    double tap (const double* line, std::size_t length, std::size_t w, double range, double saw, double bottom,
                double rate) noexcept
    {
        double d = (range * (saw + 1.0) * 0.5 + bottom) * rate;
        if (! (d > 0.0))
            d = 0.0;
        const double whole = std::floor (d);
        const double frac = d - whole;
        const auto i = static_cast<std::uint64_t> (whole);
        const std::uint64_t i0 = i < length ? i : i % length;
        const std::uint64_t i1 = i + 1 < length ? i + 1 : (i + 1) % length;
        std::uint64_t pa = w + length - i0 - 1;
        std::uint64_t pb = length - 1 + w - i1;
        pa = pa >= length ? pa - length : pa;
        pb = pb >= length ? pb - length : pb;
        return (1.0 - frac) * line[pa] + frac * line[pb];
    }

    void grainTaps (const GrainTapsRun& r) noexcept
    {
        std::size_t wA = r.writeA, wB = r.writeB;
        for (std::size_t j = 0; j < r.n; ++j)
        {
            const double phase = static_cast<double> (r.counter + j) * r.lfoRateHz / r.sampleRate;
            const double sawA = lookup (r.saw, phase);
            const double sawB = lookup (r.saw, phase - 0.5);
            const double tri = lookup (r.triangle, phase - 0.25);
            if (++wA == r.lineLength)
                wA = 0;
            if (++wB == r.lineLength)
                wB = 0;
            r.tapA[j] = tap (r.lineA, r.lineLength, wA, r.range, sawA, r.bottom, r.lineRateA);
            r.tapB[j] = tap (r.lineB, r.lineLength, wB, r.range, sawB, r.bottom, r.lineRateB);
            r.theta[j] = (tri + 1.0) * 0.5 * std::numbers::pi * 0.5;
        }
    }
} // namespace

const FxKernels sse2FxKernels { &interpolate4, &shape, &decimate4, &grainTaps };

const FxKernels& fxKernels() noexcept
{
    return vectorPath() == VectorPath::avx2 ? avx2FxKernels : sse2FxKernels;
}
} // namespace solvane
