/*
 * Computes sine, cosine, exponential and decimal logarithm from polynomials after reducing the
 * argument to a small range, and picks the kernel table that matches the vector path. The
 * single-value functions and the array loops share the same helpers, so both give the same bits.
 * Reordering an operation here can change the last bits, so the AVX2 kernels have to change with
 * it.
 */
#include "dsp/VectorMath.h"

#include "dsp/VectorPath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace solvane
{
namespace
{
    using namespace vectormath;

    std::uint64_t bitsOf (double x) noexcept
    {
        std::uint64_t b = 0;
        std::memcpy (&b, &x, sizeof b);
        return b;
    }

    double fromBits (std::uint64_t b) noexcept
    {
        double x = 0.0;
        std::memcpy (&x, &b, sizeof x);
        return x;
    }

    // sin (quarter = 0) or cos (quarter = 1) of x, |x| < trigLimit.
    double reducedTrig (double x, std::uint64_t quarter) noexcept
    {
        // Adding roundingMagic leaves the nearest integer q in the low bits of shifted, in two's
        // complement, so the last two bits give the quadrant even for negative q. For x = 3 the
        // product is 1.91, q is 2 and r is 3 - pi = -0.1416; bit 1 is set, so the sine is -sinR =
        // 0.1411.
        const double shifted = x * twoOverPi + roundingMagic;
        const double q = shifted - roundingMagic;
        const std::uint64_t quadrant = bitsOf (shifted) + quarter;
        const double r = ((x - q * piOver2Part1) - q * piOver2Part2) - q * piOver2Part3;

        const double z = r * r;
        const double v = z * r;
        const double sinR = r + v * (sin1 + z * (sin2 + z * (sin3 + z * (sin4 + z * (sin5 + z * sin6)))));
        const double tail = z * (cos1 + z * (cos2 + z * (cos3 + z * (cos4 + z * (cos5 + z * cos6)))));
        const double hz = 0.5 * z;
        const double w = 1.0 - hz;
        // (1.0 - w) - hz recovers what rounding lost in w; folding it to zero algebraically would
        // cost accuracy.
        const double cosR = w + (((1.0 - w) - hz) + z * tail);

        const double y = (quadrant & 1) != 0 ? cosR : sinR;
        return (quadrant & 2) != 0 ? -y : y;
    }

    double expOf (double x) noexcept
    {
        // The two limits keep k between -1010 and 1023, so the exponent field built below stays
        // between 13 and 2046, the range of normal numbers. NaN fails both comparisons and is
        // caught after them.
        if (x > expHigh)
            return HUGE_VAL;
        if (x < expLow)
            return 0.0;
        if (x != x)
            return x;
        const double shifted = x * log2e + roundingMagic;
        const double k = shifted - roundingMagic;
        const double r = (x - k * ln2Hi) - k * ln2Lo;
        double p = expTerms[0];
        for (int i = 1; i < 14; ++i)
            p = p * r + expTerms[i];
        // 2^k: k + 1023 in the exponent field.
        const std::uint64_t kBits = bitsOf (shifted) - bitsOf (roundingMagic);
        return p * fromBits ((kBits + 1023u) << 52);
    }

    double log10Of (double x) noexcept
    {
        if (x != x || x < 0.0)
            return std::numeric_limits<double>::quiet_NaN();
        if (x == 0.0)
            return -HUGE_VAL;
        if (x == HUGE_VAL)
            return x;

        double e = 0.0;
        if (x < 0x1p-1022) // a subnormal: made normal first
        {
            x *= 0x1p54;
            e = -54.0;
        }
        const std::uint64_t b = bitsOf (x);
        e += static_cast<double> (static_cast<std::int64_t> ((b >> 52) & 0x7FF) - 1023);
        double m = fromBits ((b & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull); // [1, 2)
        // Keeps m between about 0.707 and 1.414, so f is small and values just below 1 get e = 0
        // without cancellation. For x = 1000, m = 1.953 becomes 0.977 and e goes from 9 to 10:
        // 3.0103 - 0.0103 = 3.
        if (m > sqrt2)
        {
            m *= 0.5;
            e += 1.0;
        }

        const double f = m - 1.0;
        const double s = f / (2.0 + f);
        const double z = s * s;
        const double w = z * z;
        const double t1 = w * (lg2 + w * (lg4 + w * lg6));
        const double t2 = z * (lg1 + w * (lg3 + w * (lg5 + w * lg7)));
        const double hfsq = 0.5 * f * f;
        const double logM = f - (hfsq - s * (hfsq + (t2 + t1)));
        return e * log10Of2Hi + (e * log10Of2Lo + logM * log10e);
    }

    void sinArray (const double* x, double* y, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            y[i] = vectorSin (x[i]);
    }

    void cosArray (const double* x, double* y, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            y[i] = vectorCos (x[i]);
    }

    void expArray (const double* x, double* y, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            y[i] = expOf (x[i]);
    }

    void log10Array (const double* x, double* y, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            y[i] = log10Of (x[i]);
    }

    void exp10Array (const double* x, double* y, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            y[i] = expOf (x[i] * ln10);
    }
} // namespace

double vectorSin (double x) noexcept
{
    return std::abs (x) < trigLimit ? reducedTrig (x, 0) : std::sin (x);
}

double vectorCos (double x) noexcept
{
    return std::abs (x) < trigLimit ? reducedTrig (x, 1) : std::cos (x);
}

double vectorExp (double x) noexcept
{
    return expOf (x);
}

double vectorLog10 (double x) noexcept
{
    return log10Of (x);
}

// The limits of expOf apply to the product: the result is infinity above x of about 307.9 and 0
// below about -304.
double vectorExp10 (double x) noexcept
{
    return expOf (x * ln10);
}

// Filled by position, and the five pointers share one type, so a swapped pair would still compile.
const MathKernels sse2MathKernels{&sinArray, &cosArray, &expArray, &log10Array, &exp10Array};

const MathKernels& mathKernels() noexcept
{
    return vectorPath() == VectorPath::avx2 ? avx2MathKernels : sse2MathKernels;
}
} // namespace solvane
