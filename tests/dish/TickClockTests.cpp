/*
 * Checks the clock that turns blocks of samples into whole ticks, 60 to the second. advance() adds
 * samples to the phase and returns the ticks completed, keeping the remainder; retime() changes
 * the tick length and scales the phase with it. Unusable rates fall back to 735 samples per tick,
 * unusable phases to 0.
 */
#include "dish/TickClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace solvane
{
namespace
{

TEST (TickClock, CountsWholeTicks)
{
    TickClock clock;
    EXPECT_EQ (clock.samplesPerTick, 735.0);
    EXPECT_EQ (clock.advance (512), 0u);
    EXPECT_EQ (clock.advance (512), 1u);
    EXPECT_DOUBLE_EQ (clock.phase, 1024.0 - 735.0);

    clock = {};
    clock.retime (48000.0);
    EXPECT_EQ (clock.advance (1600), 2u);
    EXPECT_EQ (clock.phase, 0.0);
    EXPECT_EQ (clock.tickCount, 2u);
}

TEST (TickClock, RetimingKeepsTheFractionOfATick)
{
    TickClock clock;
    clock.retime (48000.0);
    clock.advance (400);
    clock.retime (96000.0);
    EXPECT_DOUBLE_EQ (clock.samplesPerTick, 1600.0);
    // 400 of 800 samples is half a tick, so the phase becomes half of 1600.
    EXPECT_DOUBLE_EQ (clock.phase, 800.0);
    EXPECT_EQ (clock.tickCount, 0u);

    // A phase that would land on a whole tick starts the tick afresh.
    clock.phase = 1600.0;
    clock.retime (48000.0);
    EXPECT_EQ (clock.phase, 0.0);

    clock.phase = -5.0;
    clock.retime (48000.0);
    EXPECT_EQ (clock.phase, 0.0);
}

TEST (TickClock, InvalidRatesAndPhasesFallBack)
{
    for (double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        TickClock clock;
        clock.retime (48000.0);
        clock.advance (200);
        clock.retime (rate);
        EXPECT_EQ (clock.samplesPerTick, 735.0);
        // Falling back still rescales the phase: a quarter of a tick stays a quarter, 183.75 of
        // 735 samples.
        EXPECT_DOUBLE_EQ (clock.phase, 200.0 * 735.0 / 800.0);
    }

    TickClock clock;
    clock.phase = std::numeric_limits<double>::quiet_NaN();
    clock.retime (44100.0);
    EXPECT_EQ (clock.phase, 0.0);

    clock.samplesPerTick = 0.0;
    EXPECT_EQ (clock.advance (1000), 0u); // stands still rather than spinning
}

} // namespace
} // namespace solvane
