/*
 * Radix-2 Fourier transforms done in place: fftInPlace on interleaved complex values, working out
 * its twiddles as it runs, and FftPlan on separate real and imaginary arrays. Both reorder the
 * input by bit-reversed index and then merge blocks of doubling length. The forward direction uses
 * the negative exponent and is unscaled, while the inverse uses the positive one and divides by n.
 * A plan's prepare builds the swap list and twiddle tables for one size and must come before
 * transform, which only reads them.
 */
#include "engine/wavetables/Fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace solvane
{
namespace
{
    // Written out by hand: std::complex's operator* checks for NaN through a library call at -O2.
    struct Complex
    {
        double re, im;
    };

    inline Complex mul (Complex a, Complex b) noexcept
    {
        return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re };
    }
} // namespace

// n must be a power of two, since both the bit reversal and the doubling block length rely on it.
void fftInPlace (std::complex<double>* data, std::size_t n, bool inverse) noexcept
{
    if (n < 2)
        return;

    // std::complex<double> is layout-compatible with double[2].
    auto* a = reinterpret_cast<double (*)[2]> (data);

    // j is i with its bits reversed, stepped by carrying from the top bit downward. For n = 8 it
    // runs 4, 2, 6, 1, 5, 3, 7, and the i < j test swaps each pair once: 1 with 4, and 3 with 6.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j &= ~bit;
        j |= bit;
        if (i < j)
        {
            std::swap (a[i][0], a[j][0]);
            std::swap (a[i][1], a[j][1]);
        }
    }

    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = 2.0 * std::numbers::pi / static_cast<double> (len) * (inverse ? 1.0 : -1.0);
        const Complex wLen { std::cos (angle), std::sin (angle) };
        const std::size_t half = len / 2;

        for (std::size_t i = 0; i < n; i += len)
        {
            // The twiddle is stepped by multiplication and restarts at 1 in each block, so its
            // rounding error builds up over at most half - 1 steps.
            Complex w { 1.0, 0.0 };
            for (std::size_t k = 0; k < half; ++k)
            {
                double* u = a[i + k];
                double* x = a[i + k + half];
                const Complex v = mul ({ x[0], x[1] }, w);
                const double ur = u[0], ui = u[1];
                u[0] = ur + v.re;
                u[1] = ui + v.im;
                x[0] = ur - v.re;
                x[1] = ui - v.im;
                w = mul (w, wLen);
            }
        }
    }

    if (inverse)
    {
        const double scale = static_cast<double> (n);
        for (std::size_t i = 0; i < n; ++i)
        {
            a[i][0] /= scale;
            a[i][1] /= scale;
        }
    }
}

void FftPlan::prepare (std::size_t size)
{
    // A power of two shares no bits with its predecessor, while 12 & 11 leaves 8. The upper limit
    // keeps every index within the 32-bit swap list. The check precedes any change, so a refused
    // size leaves the plan as it was.
    if (size == 0 || (size & (size - 1)) != 0 || size > (std::size_t { 1 } << 31))
        throw std::invalid_argument ("FftPlan size must be a power of two");

    n = size;
    swapPairs.clear();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j &= ~bit;
        j |= bit;
        if (i < j)
        {
            swapPairs.push_back (static_cast<std::uint32_t> (i));
            swapPairs.push_back (static_cast<std::uint32_t> (j));
        }
    }

    // One contiguous run per stage, so the inner loop reads its twiddles sequentially.
    const std::size_t entries = n > 1 ? n - 1 : 0;
    // The stages need 1 + 2 + 4 + ... + n/2 = n - 1 twiddles, and the stage with a given half
    // starts at half - 1. For n = 8 the runs start at 0, 1 and 3.
    twiddleCos.assign (entries, 0.0);
    twiddleSin.assign (entries, 0.0);
    twiddleSinNegated.assign (entries, 0.0);
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::size_t half = len / 2;
        for (std::size_t k = 0; k < half; ++k)
        {
            // Each angle is computed directly from k, so no error accumulates along a run as it
            // does with a stepped twiddle.
            const double angle = 2.0 * std::numbers::pi * static_cast<double> (k) / static_cast<double> (len);
            twiddleCos[half - 1 + k] = std::cos (angle);
            twiddleSin[half - 1 + k] = std::sin (angle);
            twiddleSinNegated[half - 1 + k] = -twiddleSin[half - 1 + k];
        }
    }
}

void FftPlan::transform (double* re, double* im, bool inverse) const noexcept
{
    if (n < 2)
        return;

    const std::uint32_t* pair = swapPairs.data();
    for (std::size_t p = 0, count = swapPairs.size(); p < count; p += 2)
    {
        const std::uint32_t i = pair[p], j = pair[p + 1];
        std::swap (re[i], re[j]);
        std::swap (im[i], im[j]);
    }

    // Length 2: the only twiddle is 1.
    for (std::size_t i = 0; i < n; i += 2)
    {
        const double ur = re[i], ui = im[i], xr = re[i + 1], xi = im[i + 1];
        re[i] = ur + xr;
        im[i] = ui + xi;
        re[i + 1] = ur - xr;
        im[i + 1] = ui - xi;
    }

    // Length 4: the twiddles are 1 and -i (forward) or +i (inverse), exactly.
    if (n >= 4)
    {
        for (std::size_t i = 0; i < n; i += 4)
        {
            const double u0r = re[i], u0i = im[i], x0r = re[i + 2], x0i = im[i + 2];
            re[i] = u0r + x0r;
            im[i] = u0i + x0i;
            re[i + 2] = u0r - x0r;
            im[i + 2] = u0i - x0i;

            const double u1r = re[i + 1], u1i = im[i + 1];
            // Since (a + ib)(-i) = b - ia, the product is a swap of the parts and one sign change.
            // The inverse flips the other sign.
            const double vr = inverse ? -im[i + 3] : im[i + 3];
            const double vi = inverse ? re[i + 3] : -re[i + 3];
            re[i + 1] = u1r + vr;
            im[i + 1] = u1i + vi;
            re[i + 3] = u1r - vr;
            im[i + 3] = u1i - vi;
        }
    }

    // Choosing the sine table here lets one butterfly loop serve both directions. Lengths 2 and 4
    // are already done, so the stages resume at 8 and a smaller n skips them.
    const double* sinTable = inverse ? twiddleSin.data() : twiddleSinNegated.data();
    for (std::size_t len = 8; len <= n; len <<= 1)
    {
        const std::size_t half = len / 2;
        const double* wr = twiddleCos.data() + (half - 1);
        const double* wi = sinTable + (half - 1);
        for (std::size_t i = 0; i < n; i += len)
        {
            // The restrict promise holds only if re and im are separate arrays; the two halves of
            // a block are disjoint by construction.
            double* __restrict ur = re + i;
            double* __restrict ui = im + i;
            double* __restrict xr = re + i + half;
            double* __restrict xi = im + i + half;
            for (std::size_t k = 0; k < half; ++k)
            {
                const double vr = xr[k] * wr[k] - xi[k] * wi[k];
                const double vi = xr[k] * wi[k] + xi[k] * wr[k];
                // The upper values are copied first because both the sum and the difference need
                // them after ur and ui are overwritten.
                const double a = ur[k], b = ui[k];
                ur[k] = a + vr;
                ui[k] = b + vi;
                xr[k] = a - vr;
                xi[k] = b - vi;
            }
        }
    }

    if (inverse)
    {
        // A power of two: multiplying by its reciprocal is the same as dividing.
        const double scale = 1.0 / static_cast<double> (n);
        for (std::size_t i = 0; i < n; ++i)
        {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
}
} // namespace solvane
