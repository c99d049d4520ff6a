#include "engine/wavetables/Fft.h"

#include <cmath>
#include <numbers>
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

void fftInPlace (std::complex<double>* data, std::size_t n, bool inverse) noexcept
{
    if (n < 2)
        return;

    // std::complex<double> is layout-compatible with double[2].
    auto* a = reinterpret_cast<double (*)[2]> (data);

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
} // namespace solvane
