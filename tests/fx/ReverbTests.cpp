/*
 * Checks the generated reverb impulse and the convolver that applies it against figures worked out
 * here. The impulse tests pin its length, silent gap, decay, noise sequence and level. The
 * convolver tests pass an impulse and a scale to setImpulse, stream input through process in
 * random runs, and compare the result with a plain sum of products. That sum starts at impulse
 * sample 128, because the convolver leaves the earlier ones out. Since process adds into its
 * output, the helper hands it a zeroed buffer.
 */
#include "FxTestSignals.h"
#include "engine/fx/PartitionedConvolver.h"
#include "engine/fx/ReverbImpulse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace solvane
{
namespace
{
    // The convolution with the impulse's first 128 samples left out.
    std::vector<double> directConvolution (const std::vector<double>& impulse, const std::vector<double>& input)
    {
        std::vector<double> out (input.size(), 0.0);
        for (std::size_t n = 0; n < input.size(); ++n)
        {
            double sum = 0.0;
            // Starting at 128 leaves out[n] at zero for n below 128, and j <= n keeps the unsigned
            // n - j from wrapping. At n = 130 the sum has three terms, j = 128 to 130.
            for (std::size_t j = 128; j < impulse.size() && j <= n; ++j)
                sum += impulse[j] * input[n - j];
            out[n] = sum;
        }
        return out;
    }

    // Feeds the input in runs of random length (1..maxRun), adding into a zeroed output.
    std::vector<double> convolve (PartitionedConvolver& convolver, const std::vector<double>& input, std::size_t maxRun,
                                  std::uint64_t seed)
    {
        std::vector<double> out (input.size(), 0.0);
        fxtest::TestRandom random{seed};
        for (std::size_t done = 0; done < input.size();)
        {
            // The run is at least 1, so the loop always moves on, and the minimum cuts the last
            // run to the samples left. A maxRun of 1 gives single samples.
            const std::size_t run = std::min (input.size() - done, 1 + random.below (maxRun));
            convolver.process (input.data() + done, out.data() + done, run);
            done += run;
        }
        return out;
    }

    std::vector<double> noise (std::size_t n, std::uint64_t seed)
    {
        fxtest::TestRandom random{seed};
        std::vector<double> v (n);
        for (auto& x : v)
            x = random.bipolar();
        return v;
    }

    // The largest single error divided by the RMS of the expected signal, so one limit suits loud
    // and quiet impulses. The expected signal must not be all zeros, or the division has no
    // meaningful result.
    double relativeError (const std::vector<double>& got, const std::vector<double>& expected)
    {
        double worst = 0.0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max (worst, std::abs (got[i] - expected[i]));
        return worst / fxtest::rms (expected.data(), expected.size());
    }
} // namespace

TEST (ReverbImpulse, LengthGapDecayAndFadeAt44100)
{
    const ReverbImpulse impulse = makeReverbImpulse (8.0, 0.02, 44100.0);
    // (8.0 + 0.02) s * 44100 = 353,682 samples: the gap comes on top of the 8 s. These are
    // assertions because the loops below index by these sizes.
    ASSERT_EQ (impulse.left.size(), 353682u);
    ASSERT_EQ (impulse.right.size(), 353682u);
    for (std::size_t i = 0; i < 882; ++i)
        ASSERT_TRUE (impulse.left[i] == 0.0 && impulse.right[i] == 0.0) << i;
    // 0.02 s * 44100 = 882, so this is the first sample after the gap.
    EXPECT_NE (impulse.left[882], 0.0);
    EXPECT_NE (impulse.right[882], 0.0);

    // Samples are single-precision values; the channels are different noise.
    for (std::size_t i = 882; i < 900; ++i)
    {
        EXPECT_EQ (impulse.left[i], static_cast<double> (static_cast<float> (impulse.left[i])));
        EXPECT_NE (impulse.left[i], impulse.right[i]);
    }

    // Energy falls by e^-2 per time constant tau = ln 9 / ln 200 (about 0.4147 s).
    const double tau = std::log (9.0) / std::log (200.0);
    // Sums both channels over 8,820 samples, or 0.2 s, from the given time. Two windows tau apart
    // should differ by e^-2, about 0.135; the noise makes each sum vary a little, hence the 10%
    // tolerance.
    auto energy = [&] (double start)
    {
        const auto from = static_cast<std::size_t> (start * 44100.0);
        double e = 0.0;
        for (std::size_t i = from; i < from + 8820; ++i)
            e += impulse.left[i] * impulse.left[i] + impulse.right[i] * impulse.right[i];
        return e;
    };
    EXPECT_NEAR (energy (0.02 + tau) / energy (0.02), std::exp (-2.0), 0.1 * std::exp (-2.0));

    // The straight fade over the last tenth starts near 2.9e-8 and ends at 0.
    double tail = 0.0;
    // The 8 s of noise start at 0.02 s, so their last tenth starts at 0.02 + 7.2 = 7.22 s.
    for (std::size_t i = static_cast<std::size_t> (7.22 * 44100.0); i < impulse.left.size(); ++i)
        tail = std::max ({tail, std::abs (impulse.left[i]), std::abs (impulse.right[i])});
    EXPECT_LT (tail, 2.95e-8);
    EXPECT_GT (tail, 1e-8);
    EXPECT_LT (std::abs (impulse.left.back()), 1e-12);
}

TEST (ReverbImpulse, NoiseDrawsRunThroughTheSilentGapToo)
{
    // Four xorshift64* draws per sample from seed 1, silent samples included: the first sounding sample
    // at 44.1 kHz is made from draws 3,529 to 3,532, at envelope 1.
    std::uint64_t s = 1;
    auto draw = [&s]
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        // The shift keeps the top 53 bits, which a double holds exactly, and the factor 2^-53
        // brings them into the range from 0 up to, but not including, 1.
        return static_cast<double> ((s * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    };
    // Uses up the 3,528 draws that belong to the 882 silent samples.
    for (int i = 0; i < 4 * 882; ++i)
        draw();
    // Declarators are initialised from left to right, so u1 to u4 are successive draws. The left
    // channel takes the first pair and the right channel the second.
    const double u1 = draw(), u2 = draw(), u3 = draw(), u4 = draw();
    const ReverbImpulse impulse = makeReverbImpulse (8.0, 0.02, 44100.0);
    // Each draw is stretched to -1..1 and the pair is averaged. The float round trip repeats the
    // impulse's single-precision rounding, without which exact equality could fail.
    EXPECT_EQ (impulse.left[882],
               static_cast<double> (static_cast<float> (((2.0 * u1 - 1.0) + (2.0 * u2 - 1.0)) * 0.5)));
    EXPECT_EQ (impulse.right[882],
               static_cast<double> (static_cast<float> (((2.0 * u3 - 1.0) + (2.0 * u4 - 1.0)) * 0.5)));
}

TEST (ReverbImpulse, IdenticalForEveryInstanceAtARateAndScaledByRate)
{
    const ReverbImpulse a = makeReverbImpulse (8.0, 0.02, 48000.0);
    const ReverbImpulse b = makeReverbImpulse (8.0, 0.02, 48000.0);
    ASSERT_EQ (a.left.size(), 384960u);
    EXPECT_EQ (0, std::memcmp (a.left.data(), b.left.data(), a.left.size() * sizeof (double)));
    EXPECT_EQ (0, std::memcmp (a.right.data(), b.right.data(), a.right.size() * sizeof (double)));

    // -58 dB RMS at 44.1 kHz, proportionally less at higher rates, so the level is rate-independent.
    const double scale = reverbImpulseScale (a);
    double sum = 0.0;
    for (std::size_t i = 0; i < a.left.size(); ++i)
        sum += a.left[i] * a.left[i] + a.right[i] * a.right[i];
    // The RMS covers both channels together, silent gap included, so the sum is divided by twice
    // the channel length.
    const double scaledRms = scale * std::sqrt (sum / (2.0 * static_cast<double> (a.left.size())));
    EXPECT_NEAR (scaledRms, std::pow (10.0, -2.9) * 44100.0 / 48000.0, 1e-15);

    // An empty impulse has no level to scale from and must give 0.
    EXPECT_EQ (reverbImpulseScale (ReverbImpulse{}), 0.0);
}

TEST (PartitionedConvolver, MatchesDirectConvolutionWithTheReverbImpulse)
{
    const ReverbImpulse impulse = makeReverbImpulse (8.0, 0.02, 44100.0);
    const double scale = reverbImpulseScale (impulse);
    std::vector<double> scaled (impulse.left.size());
    for (std::size_t i = 0; i < scaled.size(); ++i)
        scaled[i] = scale * impulse.left[i];

    // Long enough for every one of the 86 long partitions to take part.
    const auto input = noise (scaled.size() + 6000, 31);
    PartitionedConvolver convolver;
    convolver.setImpulse (impulse.left, scale);
    const auto got = convolve (convolver, input, 128, 32);

    // Every sample of the first 9,000, then one in 997 to the end.
    std::vector<std::size_t> at;
    for (std::size_t n = 0; n < 9000; ++n)
        at.push_back (n);
    for (std::size_t n = 9000; n < input.size(); n += 997)
        at.push_back (n);
    at.push_back (input.size() - 1);

    double worst = 0.0, energy = 0.0;
    for (std::size_t n : at)
    {
        // The direct sum is worked out only at the chosen positions, because a late one takes
        // 353,554 products.
        double expected = 0.0;
        for (std::size_t j = 128; j < scaled.size() && j <= n; ++j)
            expected += scaled[j] * input[n - j];
        worst = std::max (worst, std::abs (got[n] - expected));
        energy += expected * expected;
    }
    // The worst error is measured against the RMS of the expected values at the same chosen
    // positions.
    EXPECT_LT (worst / std::sqrt (energy / static_cast<double> (at.size())), 2e-6);
}

TEST (PartitionedConvolver, MatchesDirectConvolutionAcrossBothSegments)
{
    // 31 short partitions, then three long ones, the last partly filled.
    const auto impulse = noise (4096 + 2 * 4096 + 1000, 3);
    // Longer than the 13,288-sample impulse, so its last, partly filled partition contributes as
    // well.
    const auto input = noise (22000, 4);
    PartitionedConvolver convolver;
    convolver.setImpulse (impulse, 1.0);
    const auto got = convolve (convolver, input, 128, 5);
    EXPECT_LT (relativeError (got, directConvolution (impulse, input)), 2e-6);
}

TEST (PartitionedConvolver, ShortImpulsesUseOneShortPartitionOrNone)
{
    const auto input = noise (3000, 6);
    // 100 ends before sample 128, 129 leaves one sample to convolve, 200 fills part of a
    // 128-sample partition and 256 fills it exactly.
    for (std::size_t length : {100u, 129u, 200u, 256u})
    {
        const auto impulse = noise (length, 7 + length);
        PartitionedConvolver convolver;
        convolver.setImpulse (impulse, 0.5);
        const auto got = convolve (convolver, input, 128, 8);
        auto scaled = impulse;
        for (double& v : scaled)
            v *= 0.5;
        const auto expected = directConvolution (scaled, input);
        // Here the expected output is all zeros, so relativeError would divide by zero; exact
        // silence is checked instead.
        if (length <= 128)
        {
            EXPECT_TRUE (std::all_of (got.begin(), got.end(), [] (double v) { return v == 0.0; })) << length;
            continue;
        }
        EXPECT_LT (relativeError (got, expected), 2e-6) << length;
    }
}

TEST (PartitionedConvolver, UnitImpulseGivesTheScaledImpulseFromSample128)
{
    const ReverbImpulse impulse = makeReverbImpulse (8.0, 0.02, 44100.0);
    const double scale = reverbImpulseScale (impulse);
    PartitionedConvolver convolver;
    convolver.setImpulse (impulse.left, scale);
    std::vector<double> input (60000, 0.0);
    input[0] = 1.0;
    const auto got = convolve (convolver, input, 128, 9);

    // The tolerance follows the loudest expected sample, as a relative limit per sample would fail
    // in the silent gap, where the expected value is 0.
    double peak = 0.0;
    for (std::size_t j = 128; j < input.size(); ++j)
        peak = std::max (peak, std::abs (scale * impulse.left[j]));
    for (std::size_t j = 0; j < 128; ++j)
        ASSERT_EQ (got[j], 0.0) << j;
    for (std::size_t j = 128; j < input.size(); ++j)
        ASSERT_NEAR (got[j], scale * impulse.left[j], 1e-6 * peak) << j;
}

TEST (PartitionedConvolver, RunLengthsDoNotChangeTheOutputAndResetForgetsTheInput)
{
    const auto impulse = noise (9000, 10);
    const auto input = noise (20000, 11);
    PartitionedConvolver oneByOne, inRuns, reused;
    oneByOne.setImpulse (impulse, 1.0);
    inRuns.setImpulse (impulse, 1.0);
    reused.setImpulse (impulse, 1.0);

    const auto a = convolve (oneByOne, input, 1, 12);
    const auto b = convolve (inRuns, input, 128, 13);
    // Exact equality: how the input is cut into runs must not change even the rounding.
    EXPECT_EQ (a, b);

    // A convolver that has seen other input, then is reset, behaves like a new one; its old tail is gone.
    convolve (reused, noise (7777, 14), 100, 15);
    // 7,777 samples stop partway through a 128-sample block (60 * 128 + 97), so reset must restore
    // the position in the block as well as the history. The impulse has to survive, since it is
    // not set again.
    reused.reset();
    EXPECT_EQ (convolve (reused, input, 77, 16), a);
}
} // namespace solvane
