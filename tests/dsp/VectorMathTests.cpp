/*
 * Checks the vector math in two ways: against the standard library within a tolerance, and the
 * array kernels against the one-value functions bit for bit. Each table row joins a kernel, its
 * scalar function, a library reference and a range, and random arguments from that range run
 * through all three. A second part covers special values and arguments at or beyond the ends of
 * the ranges.
 */
#include "dsp/VectorMath.h"

#include "fx/FxTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace solvane
{
namespace
{
    // Compares bytes, so 0.0 and -0.0 differ and a NaN matches only the same NaN pattern, unlike
    // with ==.
    bool sameBits (double a, double b)
    {
        return std::memcmp (&a, &b, sizeof a) == 0;
    }
} // namespace

TEST (VectorMath, AgreesWithTheLibraryAndTheKernelsAgreeWithTheScalarFunctions)
{
    struct Case
    {
        const char* name;
        double (*scalar) (double);
        double (*reference) (double);
        void (*const* kernel) (const double*, double*, std::size_t) noexcept;
        double from, to;  // argument range
        double tolerance; // relative, or absolute below 1
    };
    const MathKernels& k = mathKernels();
    const Case cases[] = {
        {"sin", vectorSin, [] (double x) { return std::sin (x); }, &k.sin, -20.0, 20.0, 4e-16},
        {"sin far", vectorSin, [] (double x) { return std::sin (x); }, &k.sin, 1e5, 9e7, 2e-15},
        {"cos", vectorCos, [] (double x) { return std::cos (x); }, &k.cos, -20.0, 20.0, 4e-16},
        {"exp", vectorExp, [] (double x) { return std::exp (x); }, &k.exp, -700.0, 709.0, 5e-16},
        {"log10", vectorLog10, [] (double x) { return std::log10 (x); }, &k.log10, 1e-300, 1e300, 4e-16},
        {"log10 near 1", vectorLog10, [] (double x) { return std::log10 (x); }, &k.log10, 0.5, 2.0, 4e-16},
        {"exp10", vectorExp10, [] (double x) { return std::pow (10.0, x); }, &k.exp10, -50.0, 50.0, 3e-14},
    };
    fxtest::TestRandom random{7};
    for (const auto& c : cases)
    {
        // Only the row named exactly "log10" spreads its arguments evenly over the exponents. A
        // plain uniform choice up to 1e300 would put about 99 % of them above 1e298; this way u =
        // 0.5 gives about 1.
        const bool logarithmic = std::string (c.name) == "log10";
        // 1003 is not a multiple of 2, 4 or 8, so a kernel working in such groups must handle a
        // remainder too.
        std::vector<double> x (1003), y (x.size());
        for (auto& v : x)
        {
            const double u = 0.5 * (random.bipolar() + 1.0);
            v = logarithmic ? std::exp (std::log (c.from) + u * (std::log (c.to) - std::log (c.from)))
                            : c.from + u * (c.to - c.from);
        }
        (*c.kernel) (x.data(), y.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double r = c.reference (x[i]);
            // With 4e-16, a log10 result of 300 may be off by 1.2e-13, but one of 0.1 still by
            // 4e-16.
            ASSERT_LE (std::abs (y[i] - r), c.tolerance * std::max (1.0, std::abs (r))) << c.name << " at " << x[i];
            ASSERT_TRUE (sameBits (y[i], c.scalar (x[i]))) << c.name << " at " << x[i];
        }
    }

    // Edges: the library's answers for what the reduction does not cover, and the special values.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (vectorSin (3e8), std::sin (3e8));
    EXPECT_TRUE (std::isnan (vectorSin (inf)) && std::isnan (vectorCos (nan)));
    EXPECT_EQ (vectorSin (0.0), 0.0);
    EXPECT_EQ (vectorExp (0.0), 1.0);
    EXPECT_EQ (vectorExp (800.0), inf);
    EXPECT_EQ (vectorExp (-800.0), 0.0);
    EXPECT_TRUE (std::isnan (vectorExp (nan)));
    EXPECT_EQ (vectorLog10 (1.0), 0.0);
    EXPECT_EQ (vectorLog10 (0.0), -inf);
    EXPECT_EQ (vectorLog10 (inf), inf);
    EXPECT_TRUE (std::isnan (vectorLog10 (-1.0)) && std::isnan (vectorLog10 (nan)));
    EXPECT_NEAR (vectorLog10 (0x1p-1060), std::log10 (0x1p-1060), 1e-13); // a subnormal
    // 709.5 and -705 lie just inside the range where exp gives a normal double; as powers of ten
    // they lie far outside it.
    const double edges[] = {0.0, -0.0, 1.0, -1.0, 1e-300, 5e-324, 3e8, inf, -inf, nan, 709.5, -705.0};
    using Kernel = void (*) (const double*, double*, std::size_t) noexcept;
    using Scalar = double (*) (double) noexcept;
    const std::pair<Kernel, Scalar> functions[] = {{k.sin, &vectorSin},
                                                   {k.cos, &vectorCos},
                                                   {k.exp, &vectorExp},
                                                   {k.log10, &vectorLog10},
                                                   {k.exp10, &vectorExp10}};
    for (auto [kernel, scalar] : functions)
    {
        double out[std::size (edges)];
        kernel (edges, out, std::size (edges));
        // NaNs may differ in sign and payload, so two of them count as equal here whatever their
        // bits.
        for (std::size_t i = 0; i < std::size (edges); ++i)
            EXPECT_TRUE (sameBits (out[i], scalar (edges[i])) ||
                         (std::isnan (out[i]) && std::isnan (scalar (edges[i]))))
                << i;
    }
}
} // namespace solvane
