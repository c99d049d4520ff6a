/*
 * Checks the transforms in a chain. fftInPlace() is first compared with the sum that defines the
 * transform, then serves as the reference for FftPlan and RealFftPlan, so the later tests lean on
 * the first. The signals are seeded noise, which makes a failure repeatable. A plan is prepared
 * once for a size and then used in both directions on separate real and imaginary arrays.
 */
#include "fx/FxTestSignals.h"
#include "dsp/Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace solvane
{
namespace
{
    std::vector<std::complex<double>> randomSignal (std::size_t n, std::uint64_t seed)
    {
        fxtest::TestRandom random{seed};
        std::vector<std::complex<double>> v (n);
        for (auto& x : v)
            x = {random.bipolar(), random.bipolar()};
        return v;
    }

    double maxMagnitude (const std::vector<std::complex<double>>& v)
    {
        double m = 0.0;
        for (const auto& x : v)
            m = std::max (m, std::abs (x));
        return m;
    }
} // namespace

TEST (Fft, ForwardMatchesTheDefinitionAndInverseReturnsTheInput)
{
    const std::size_t n = 64;
    const auto input = randomSignal (n, 7);
    auto data = input;
    fftInPlace (data, false);
    for (std::size_t k = 0; k < n; ++k)
    {
        std::complex<double> expected{};
        // Reducing j * k modulo n leaves the factor unchanged, since it repeats every n steps, but
        // keeps the angle below one turn and its rounding error small: 63 * 63 = 3969 becomes 1
        // for n = 64.
        for (std::size_t j = 0; j < n; ++j)
            expected += input[j] * std::polar (1.0, -2.0 * std::numbers::pi * static_cast<double> (j * k % n) / n);
        EXPECT_NEAR (std::abs (data[k] - expected), 0.0, 1e-12 * n) << k;
    }
    // The input comes back without a division here, so the inverse must carry the 1/n scaling
    // itself.
    fftInPlace (data, true);
    for (std::size_t j = 0; j < n; ++j)
        EXPECT_NEAR (std::abs (data[j] - input[j]), 0.0, 1e-14) << j;

    std::vector<std::complex<double>> one{{0.25, -0.5}};
    fftInPlace (one, false);
    EXPECT_EQ (one[0], std::complex<double> (0.25, -0.5));
}

TEST (Fft, PlanAgreesWithTheReferenceTransformInBothDirections)
{
    for (std::size_t n : {1u, 2u, 4u, 8u, 16u, 256u, 8192u})
    {
        FftPlan plan;
        plan.prepare (n);
        ASSERT_EQ (plan.size(), n);
        for (bool inverse : {false, true})
        {
            const auto input = randomSignal (n, 11 + n);
            auto reference = input;
            fftInPlace (reference, inverse);

            std::vector<double> re (n), im (n);
            for (std::size_t i = 0; i < n; ++i)
            {
                re[i] = input[i].real();
                im[i] = input[i].imag();
            }
            plan.transform (re.data(), im.data(), inverse);

            // The allowed error grows with the largest output and roughly with log2 n. Adding 1
            // keeps it above zero for n = 1, where log2 n is 0.
            const double tolerance = 1e-13 * maxMagnitude (reference) * std::log2 (static_cast<double> (n) + 1.0);
            double worst = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                worst = std::max (worst, std::abs (std::complex<double> (re[i], im[i]) - reference[i]));
            EXPECT_LE (worst, tolerance) << "size " << n << (inverse ? " inverse" : " forward");
        }
    }
}

TEST (Fft, RealPlanGivesTheLowerHalfOfTheSpectrumAndInvertsIt)
{
    for (std::size_t n : {2u, 4u, 8u, 16u, 256u, 8192u})
    {
        RealFftPlan plan;
        plan.prepare (n);
        ASSERT_EQ (plan.size(), n);
        fxtest::TestRandom random{100 + n};
        std::vector<double> x (n);
        std::vector<std::complex<double>> reference (n);
        for (std::size_t i = 0; i < n; ++i)
            reference[i] = x[i] = random.bipolar();
        fftInPlace (reference, false);

        // The upper half of a real signal's spectrum mirrors the lower as complex conjugates, so n
        // / 2 + 1 bins hold everything: 5 for n = 8.
        std::vector<double> re (n / 2 + 1), im (n / 2 + 1);
        plan.forward (x.data(), re.data(), im.data());
        const double tolerance = 1e-13 * maxMagnitude (reference) * std::log2 (static_cast<double> (n) + 1.0);
        for (std::size_t k = 0; k <= n / 2; ++k)
            ASSERT_LE (std::abs (std::complex<double> (re[k], im[k]) - reference[k]), tolerance) << n << " bin " << k;
        // Bins 0 and n/2 of a real signal are purely real, and the plan has to store exact zeros
        // there, not rounding residue.
        EXPECT_EQ (im[0], 0.0);
        EXPECT_EQ (im[n / 2], 0.0);

        // Back from the half spectrum; the ignored imaginary parts of bins 0 and N/2 may hold anything.
        im[0] = 5.0;
        im[n / 2] = -5.0;
        std::vector<double> back (n);
        plan.inverse (re.data(), im.data(), back.data());
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR (back[i], x[i], 1e-14 * std::log2 (static_cast<double> (n) + 1.0)) << n << " sample " << i;

        // The second half alone is the same second half, bit for bit.
        std::vector<double> second (n / 2);
        // Reads the spectrum again after inverse(), so the exact match also relies on inverse()
        // leaving re and im unchanged.
        plan.inverseSecondHalf (re.data(), im.data(), second.data());
        EXPECT_TRUE (std::equal (second.begin(), second.end(), back.begin() + static_cast<std::ptrdiff_t> (n / 2))) << n;
    }
}

TEST (Fft, PlansRejectSizesThatAreNotPowersOfTwo)
{
    FftPlan plan;
    EXPECT_THROW (plan.prepare (0), std::invalid_argument);
    EXPECT_THROW (plan.prepare (96), std::invalid_argument);
    RealFftPlan real;
    // FftPlan accepts size 1, but the real plan starts at 2.
    EXPECT_THROW (real.prepare (1), std::invalid_argument);
    EXPECT_THROW (real.prepare (48), std::invalid_argument);
}
} // namespace solvane
