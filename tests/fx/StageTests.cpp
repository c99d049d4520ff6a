/*
 * Tests the small building blocks of the effects chain one at a time, mostly by feeding known
 * samples and comparing with values worked out by hand. Ramps and the stage switch are checked for
 * when they snap, glide, stay active or ask for a clear. The delay-based parts are checked for
 * exact timing, wrapping and forgetting, and the filters and shapers for exact identities,
 * stability and level. Where a part has prepare, it is called first, then targets are set, then
 * samples run.
 */
#include "FxTestSignals.h"
#include "engine/fx/EchoLine.h"
#include "engine/fx/LinearRamp.h"
#include "engine/fx/ModDelayLine.h"
#include "engine/fx/OversamplingFir.h"
#include "engine/fx/Saturator.h"
#include "engine/fx/SoftClip.h"
#include "engine/fx/StageSwitch.h"
#include "engine/fx/StereoPhaser.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace solvane
{
TEST (LinearRamp, FirstTargetSnapsLaterTargetsGlideAndLandExactly)
{
    LinearRamp ramp;
    ramp.setLength (0.001, 4000.0); // 4 samples
    ramp.setTarget (0.3);
    EXPECT_EQ (ramp.next(), 0.3);

    ramp.setTarget (0.7);
    // The step is (0.7 - 0.3) / 4 = 0.1, so the first three values lie strictly between the ends
    // and the fourth lands on the target.
    for (int i = 0; i < 3; ++i)
    {
        const double v = ramp.next();
        EXPECT_GT (v, 0.3);
        EXPECT_LT (v, 0.7);
    }
    EXPECT_EQ (ramp.next(), 0.7); // exact, not 0.3 + 4 steps
    EXPECT_EQ (ramp.next(), 0.7);

    // An equal target restarts nothing; unstart makes the next target snap again.
    ramp.setTarget (0.7);
    EXPECT_FALSE (ramp.isMoving());
    ramp.unstart();
    ramp.setTarget (0.1);
    EXPECT_EQ (ramp.next(), 0.1);

    // 0.04 s at 10 Hz is 0.4 of a sample, which is raised to 1 so that a move still has a length.
    LinearRamp tiny;
    tiny.setLength (0.04, 10.0); // shorter than a sample: one-sample moves
    EXPECT_EQ (tiny.lengthSamples, 1u);
}

TEST (StageSwitch, TailRunsOutInChunksAndOnlyAnInactiveStageIsCleared)
{
    StageSwitch s;
    s.tailSamples = 300;
    // The result of set tells the caller whether to clear the stage's memory before using it.
    EXPECT_TRUE (s.set (true));  // inactive -> on: clear first
    EXPECT_FALSE (s.set (true)); // already on
    EXPECT_FALSE (s.set (false));
    EXPECT_TRUE (s.active);
    s.advance (128);
    s.advance (128);
    // 256 of the 300 tail samples have passed, so the stage must still run.
    EXPECT_TRUE (s.active);
    EXPECT_FALSE (s.set (true)); // back on during its tail: memory kept
    EXPECT_FALSE (s.set (false));
    s.advance (128);
    s.advance (128);
    s.advance (44); // 300 in all
    EXPECT_FALSE (s.active);
    EXPECT_TRUE (s.set (true));
}

TEST (ModDelayLine, ZeroDelayReturnsTheInputAndLongDelaysWrap)
{
    ModDelayLine line;
    line.setup (0.0, 1000.0); // 8 cells
    ASSERT_EQ (line.length(), 8u);
    std::vector<double> out;
    // The inputs count up by one, so each output shows which write it came from. Twenty writes go
    // round the 8 cells twice and a half.
    for (int i = 1; i <= 20; ++i)
        out.push_back (line.process (i, 0.0));
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ (out[static_cast<std::size_t> (i - 1)], i);

    // 2.5 samples behind, then 10.5 samples, which wraps to 2.5 in an 8-cell ring.
    EXPECT_DOUBLE_EQ (line.process (21.0, 0.0025), 18.5);
    EXPECT_DOUBLE_EQ (line.process (22.0, 0.0105), 19.5);
    EXPECT_EQ (line.process (23.0, std::nan ("")), 23.0);
}

TEST (ModDelayLine, ClearLeavesOnlyZerosWhateverWasWritten)
{
    ModDelayLine line;
    line.setup (0.01, 1000.0); // 18 cells
    fxtest::TestRandom random;
    // Less than one turn of the ring, exactly one, and more than two. The line is reused, so each
    // pass starts from what the previous clear left.
    for (std::size_t run : {5u, 18u, 40u})
    {
        for (std::size_t i = 0; i < run; ++i)
            line.process (i % 3 == 0 ? 0.0 : random.bipolar(), 0.001);
        // Recent zeros must not make clear take the ring for empty while older values remain.
        // After 5 + 4 writes, for instance, nonzero values still sit in the first cells.
        for (int i = 0; i < 4; ++i) // a trailing run of zeros, partly overwriting old values
            line.process (0.0, 0.001);
        line.clear();
        EXPECT_EQ (line.writeIndex, 0u);
        EXPECT_TRUE (std::all_of (line.buffer.begin(), line.buffer.end(), [] (double v) { return v == 0.0; })) << run;
    }
}

TEST (EchoLine, RepeatsComeBackAtTheDelayThenEveryDelayPlus128)
{
    const double rate = 44100.0;
    EchoLine echo;
    echo.prepare (rate);
    const double send = 0.75, feedback = 0.55;
    echo.send.setTarget (send);
    echo.feedback.setTarget (feedback);
    const std::size_t n = 12348; // floor(0.28 * 44100)
    ASSERT_EQ (echo.buffer.size(), n);

    // Long enough for the third repeat at 3 * 12348 + 256 = 37,300.
    std::vector<double> out (3 * n + 400);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = echo.process (i == 0 ? 1.0 : 0.0);

    for (std::size_t i = 0; i < out.size(); ++i)
    {
        // The first repeat carries only the send gain. Each later one passes through the feedback
        // once more, which multiplies it by 0.55 and adds 128 samples to its delay.
        if (i == n)
            EXPECT_DOUBLE_EQ (out[i], send);
        else if (i == 2 * n + 128)
            EXPECT_DOUBLE_EQ (out[i], send * feedback);
        else if (i == 3 * n + 256)
            EXPECT_DOUBLE_EQ (out[i], send * feedback * feedback);
        else
            ASSERT_EQ (out[i], 0.0) << i;
    }

    echo.clear();
    // Two delay lengths cover the delay as well as the extra 128 samples of the feedback path, so
    // a leftover in either would show.
    for (std::size_t i = 0; i < 2 * n; ++i)
        ASSERT_EQ (echo.process (0.0), 0.0);
}

TEST (StereoPhaser, DepthZeroIsSilentAndTheSweepStaysStableAtLowRates)
{
    StereoPhaser phaser;
    phaser.prepare (44100.0);
    phaser.depth.setTarget (0.0);
    for (int i = 0; i < 1000; ++i)
    {
        // The phaser returns only its own contribution, without the dry input, so depth 0 must
        // give exact zeros.
        const auto [l, r] = phaser.process (0.5, -0.5);
        ASSERT_EQ (l, 0.0);
        ASSERT_EQ (r, 0.0);
    }

    // Rates whose Nyquist frequency lies below the 2.8 kHz top of the sweep.
    for (double rate : {1000.0, 2000.0, 4000.0, 5000.0})
    {
        phaser.prepare (rate);
        phaser.depth.setTarget (0.9);
        fxtest::TestRandom random;
        double peak = 0.0;
        // Twenty seconds of noise give an unstable filter time to grow past the limit below.
        for (int i = 0; i < static_cast<int> (rate * 20.0); ++i)
        {
            const auto [l, r] = phaser.process (random.bipolar(), random.bipolar());
            peak = std::max ({peak, std::abs (l), std::abs (r)});
        }
        EXPECT_LT (peak, 20.0) << rate;
    }
}

TEST (OversamplingFir, TapsAreSymmetricWithUnityGainAtDc)
{
    const OversamplingTaps& h = oversamplingTaps();
    double sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n)
    {
        sum += h[n];
        // The 64 taps mirror around the middle, tap 0 matching tap 63.
        EXPECT_NEAR (h[n], h[63 - n], 1e-15);
    }
    EXPECT_NEAR (sum, 1.0, 1e-14);
}

TEST (OversamplingFir, InterpolatorMatchesTheFullFilterOnZeroStuffedInput)
{
    OversamplingFir full;
    full.taps = &oversamplingTaps();
    ZeroStuffingInterpolator sparse;
    sparse.taps = &oversamplingTaps();
    fxtest::TestRandom random;
    for (int i = 0; i < 500; ++i)
    {
        const double x = random.bipolar();
        double out[4];
        sparse.process (x, out);
        // Three zeros after each input cut the level to a quarter, so the full filter is fed 4 *
        // x. Equality is exact, so the sparse version must also round like the full one.
        EXPECT_EQ (out[0], full.process (4.0 * x));
        for (int j = 1; j < 4; ++j)
            EXPECT_EQ (out[j], full.process (0.0));
    }
}

TEST (Saturator, CurveShapeAndExactBypassAtWetZero)
{
    ShapingCurve curve;
    buildShapingCurve (0.0, curve);
    for (std::size_t i = 0; i < shapingCurveSize; ++i)
    {
        // The curve spans -1 to 1 in 4,095 steps and has no point at 0. The four middle points, at
        // 1/4095 and 3/4095 on either side, fall inside the flat zone.
        const double x = 2.0 * (static_cast<double> (i) / 4095.0) - 1.0;
        EXPECT_NEAR (curve[i], std::abs (x) < 0.001 ? 0.0 : x / 3.0, 1e-15) << i;
    }
    buildShapingCurve (0.45, curve);
    // The value at x = 1, where 48 is 3 + 45. With 0 in place of 45 the same formula gives 1/3,
    // the slope checked above.
    EXPECT_NEAR (curve[4095], 48.0 * 20.0 * std::numbers::pi / 180.0 / (std::numbers::pi + 45.0), 1e-15);
    for (std::size_t i = 0; i < shapingCurveSize; ++i)
        EXPECT_NEAR (curve[4095 - i], -curve[i], 1e-15);
    // Inputs beyond the curve read its end points, and NaN reads the last one, so no index leaves
    // the table.
    EXPECT_EQ (readShapingCurve (curve, 3.0), curve[4095]);
    EXPECT_EQ (readShapingCurve (curve, -3.0), curve[0]);
    EXPECT_EQ (readShapingCurve (curve, std::nan ("")), curve[4095]);

    Saturator saturator;
    saturator.prepare (48000.0);
    saturator.wet.setTarget (0.0);
    fxtest::TestRandom random;
    for (int i = 0; i < 1000; ++i)
    {
        const double x = 3.0 * random.bipolar();
        ASSERT_EQ (saturator.process (x), x);
    }
}

TEST (Saturator, CurveIsRebuiltOnlyWhenTheAmountMovesByMoreThanAHundredth)
{
    Saturator saturator;
    saturator.setCurveAmount (0.225); // sat 0.5
    const ShapingCurve built = saturator.curve;
    saturator.setCurveAmount (0.2295); // sat 0.51
    // The stored amount stays at the one the curve was built for, so small moves add up. From
    // 0.225 the next step is 0.0135, over a hundredth; from the skipped 0.2295 it would be only
    // 0.009.
    EXPECT_EQ (saturator.curveAmount, 0.225);
    EXPECT_EQ (saturator.curve, built);
    saturator.setCurveAmount (0.2385); // sat 0.53
    EXPECT_EQ (saturator.curveAmount, 0.2385);
    EXPECT_NE (saturator.curve, built);
}

TEST (Saturator, ShapesALoudSineWithoutAliasingItsLevelAway)
{
    const double rate = 48000.0;
    Saturator saturator;
    saturator.prepare (rate);
    saturator.setCurveAmount (0.45);
    saturator.wet.setTarget (0.55);
    const auto in = fxtest::sine (1000.0, 0.9, rate, 8192);
    std::vector<double> out (in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = saturator.process (in[i]);
    // Equal-power mix of the dry sine with a compressed copy: louder than the curve alone, quieter
    // than the input, and still a 1 kHz tone.
    const double ratio = fxtest::rms (out.data() + 4096, 4096) / fxtest::rms (in.data() + 4096, 4096);
    EXPECT_GT (ratio, 0.5);
    EXPECT_LT (ratio, 1.0);
    // 4,096 samples at 48 kHz resolve about 11.7 Hz, hence the tolerance of 12.
    EXPECT_NEAR (fxtest::dominantFrequency (out.data() + 4096, 4096, rate), 1000.0, 12.0);
}
} // namespace solvane

namespace solvane
{
TEST (SoftClip, LeavesQuietPeaksAloneAndNeverPassesTheCeiling)
{
    double l = 0.79, r = -0.5;
    softClip (l, r);
    EXPECT_EQ (l, 0.79);
    EXPECT_EQ (r, -0.5);

    // Loud peaks land right at the curve's limit, where rounding alone would step past -1 dB.
    fxtest::TestRandom random;
    double previous = 0.0;
    for (int i = 0; i < 100000; ++i)
    {
        const double peak = 0.8 + 0.2 * i; // rising
        double a = peak * (random.bipolar() < 0.0 ? -1.0 : 1.0), b = 0.5 * peak * random.bipolar();
        softClip (a, b);
        ASSERT_LE (std::abs (a), softClipCeiling) << peak;
        ASSERT_LE (std::abs (b), softClipCeiling) << peak;
        // Holds because peak rises on each pass; the sign of a is random, so magnitudes are
        // compared.
        ASSERT_GE (std::abs (a), previous - 1e-15) << peak; // the curve keeps its order, to rounding
        previous = std::abs (a);
    }
    // The last peak is about 20,000, which must land on the ceiling itself.
    EXPECT_EQ (previous, softClipCeiling);
}
} // namespace solvane
