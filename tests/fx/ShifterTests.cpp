#include "FxTestSignals.h"
#include "engine/fx/GrainPitchShifter.h"
#include "engine/fx/ShifterWaveTable.h"

#include <gtest/gtest.h>

namespace solvane
{
TEST (ShifterWaveTable, SawAndTriangleHaveTheirLandmarks)
{
    const auto& tri = shifterTriangleTable().table;
    const auto& saw = shifterSawTable().table;
    EXPECT_NEAR (tri[1024], 1.0, 1e-12);
    EXPECT_NEAR (tri[3072], -1.0, 1e-12);
    EXPECT_NEAR (tri[0], 0.0, 1e-12);
    EXPECT_NEAR (saw[0], 0.0, 1e-12);
    EXPECT_NEAR (saw[1024], 0.424, 0.001);
    double peak = 0.0;
    for (double v : saw)
        peak = std::max (peak, std::abs (v));
    EXPECT_DOUBLE_EQ (peak, 1.0);

    // Linear reads between points, wrapping in both directions.
    const ShifterWaveTable& t = shifterTriangleTable();
    EXPECT_DOUBLE_EQ (t.lookup (0.25), tri[1024]);
    EXPECT_DOUBLE_EQ (t.lookup (-0.75), tri[1024]);
    EXPECT_DOUBLE_EQ (t.lookup (1.0 + 0.5 / 4096.0), 0.5 * (tri[0] + tri[1]));
    EXPECT_DOUBLE_EQ (t.lookup (-1e-18), tri[0]);
}

namespace
{
    double shiftedFrequency (double feedback, double lfoHz, double bottom, double top)
    {
        const double rate = 44100.0;
        GrainPitchShifter shifter;
        shifter.prepare (rate, feedback, lfoHz, bottom, top);
        const auto in = fxtest::sine (440.0, 0.5, rate, 65536);
        std::vector<double> out (in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
            out[i] = shifter.process (in[i]);
        return fxtest::dominantFrequency (out.data() + 32768, 32768, rate);
    }
} // namespace

TEST (GrainPitchShifter, ShimmerRaisesAnOctaveAndSubDropsOne)
{
    // The taps read about 2.018 times faster (shimmer) and 0.498 times backwards (sub). The grains repeat
    // at twice the LFO rate, so the output's lines lie on that grid and the strongest one is the line
    // nearest the shifted pitch.
    const double shimmerLfo = (2.0 - 1.0) * 1.2 / 0.1;
    EXPECT_NEAR (shiftedFrequency (0.15, shimmerLfo, 0.1, 0.0), 2.018 * 440.0, 2.0 * shimmerLfo);
    const double subLfo = (std::pow (2.0, -13.0 / 12.0) + 1.0) * 1.2 / 0.1;
    EXPECT_NEAR (shiftedFrequency (0.0, subLfo, 0.0, 0.1), 0.498 * 440.0, 2.0 * subLfo);
}

TEST (GrainPitchShifter, ClearForgetsEverything)
{
    const double rate = 8000.0;
    GrainPitchShifter used, fresh;
    used.prepare (rate, 0.15, 12.0, 0.1, 0.0);
    fresh.prepare (rate, 0.15, 12.0, 0.1, 0.0);
    fxtest::TestRandom random;
    for (int i = 0; i < 20000; ++i)
        used.process (random.bipolar());
    used.clear();
    const auto in = fxtest::sine (300.0, 0.5, rate, 10000);
    for (double x : in)
        ASSERT_EQ (used.process (x), fresh.process (x));
}
} // namespace solvane
