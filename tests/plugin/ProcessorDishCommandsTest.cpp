// The user's gestures on the dish: pipette drops and previews, theme and page, reroll, the automatic
// reseed, stirring and the window's slosh; and idle stepping while the host is stopped.

#include "ProcessorFixture.h"

#include "common/ProcessorTestAccess.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <thread>

using namespace solvane;
using namespace solvane::test;

namespace
{
int liveCount (SolvaneAudioProcessor& p) { return p.getLiveDish().countLiveCells(); }

// Null when no cell lives. On equal birth times the higher slot wins, which matters for cells
// dropped without a tick in between. The pointer goes into the dish's own slot, so later blocks
// can change what it shows.
const Cell* newestCell (SolvaneAudioProcessor& p)
{
    const Cell* newest = nullptr;
    for (int i = 0; i < CellDish::slotCount; ++i)
    {
        const auto& c = p.getLiveDish().cell (i);
        if (c.isLive() && (newest == nullptr || c.birthMs >= newest->birthMs))
            newest = &c;
    }
    return newest;
}

void discover (SolvaneAudioProcessor& p, std::initializer_list<Species> species)
{
    for (const auto& s : species)
        p.getDiscoveryState().markDiscovered (discoveryIndex (s));
}
} // namespace

TEST (DishCommands, PipetteDropNamesSpeciesExactly)
{
    ProcessorRig rig;
    // Preparing has already seeded the dish, so drops are counted from here and not from zero.
    const int before = liveCount (*rig);
    struct Case
    {
        const char* shape;
        const char* colour;
        bool drops;
    };
    const Case cases[] = {
        { "normal", "#a9d1fd", false }, // colours are upper case
        { "Moon", "#A9D1FD", false },
        { "moon", "#123456", false },
        { "normal", "#A9D1FD", true },
        { "moon", "#AFB5BE", true },
    };
    int expected = before;
    // The expected count carries over from row to row: a refused row must leave it alone, an
    // accepted one adds exactly one.
    for (const auto& c : cases)
    {
        rig->dropPipetteCell (c.shape, c.colour, 0.3, -0.2, 0.0, 0.0);
        expected += c.drops ? 1 : 0;
        EXPECT_EQ (liveCount (*rig), expected) << c.shape << " " << c.colour;
    }
    const auto* moon = newestCell (*rig);
    ASSERT_NE (moon, nullptr);
    EXPECT_EQ (moon->motif, motifMoon);
    EXPECT_EQ (moon->colour(), 7);

    // Both names are valid here, so the NaN coordinate alone refuses the drop.
    rig->dropPipetteCell ("normal", "#A9D1FD", std::numeric_limits<double>::quiet_NaN(), 0, 0, 0);
    EXPECT_EQ (liveCount (*rig), expected);
}

TEST (DishCommands, ADropOutsideIsPlacedOnTheEdgeAndPushedInside)
{
    ProcessorRig rig;
    // The point (5, 0) is brought back to the edge at (1, 0); until a tick runs the cell stays
    // exactly there.
    rig->dropPipetteCell ("normal", "#FCDA6F", 5.0, 0.0, 0.0, 0.0);
    const auto* cell = newestCell (*rig);
    ASSERT_NE (cell, nullptr);
    EXPECT_DOUBLE_EQ (cell->x, 1.0);
    // The cell is found again by its id after the tick, whatever slot it is in.
    const auto id = cell->id;
    rig.block (800); // one tick at 48 kHz
    for (int i = 0; i < CellDish::slotCount; ++i)
    {
        if (rig->getLiveDish().cell (i).id == id && rig->getLiveDish().cell (i).isLive())
        {
            EXPECT_LT (rig->getLiveDish().cell (i).x, 1.0);
        }
    }
}

TEST (DishCommands, ThemeSetsTemperatureAndPageIsClamped)
{
    ProcessorRig rig;
    struct Case
    {
        double theme, stored, temperature;
    };
    // The theme is clamped to 0..1 before it is stored, so 2.0 behaves as 1.0. The temperature is
    // not proportional to it: a quarter of the theme already gives 0.375, half of the 0.75 at full
    // theme.
    const Case cases[] = { { 0.25, 0.25, 0.375 }, { 0.0, 0.0, 0.0 }, { 2.0, 1.0, 0.75 }, { 1.0, 1.0, 0.75 } };
    for (const auto& c : cases)
    {
        rig->setThemeValue (c.theme);
        EXPECT_DOUBLE_EQ (rig->getThemeValue(), c.stored);
        EXPECT_DOUBLE_EQ (rig->getLiveDish().temperature, c.temperature);
    }
    // NaN is ignored, not clamped: the 1.0 of the last row stays.
    rig->setThemeValue (std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ (rig->getThemeValue(), 1.0);

    rig->setUiPage (7);
    EXPECT_EQ (rig->getUiPage(), 2);
    rig->setUiPage (-1);
    EXPECT_EQ (rig->getUiPage(), 0);
    rig->setUiPage (1);
    EXPECT_EQ (rig->getUiPage(), 1);
}

TEST (DishCommands, RerollUsesEveryAvailableSpeciesBeforeRepeating)
{
    ProcessorRig rig;
    rig->reroll(); // nothing available: nothing changes
    // These eleven are the rest of the starting dish; a reroll that took effect would have queued
    // twelve.
    EXPECT_EQ (rig->getLiveDish().queuedCount, 11);

    discover (*rig, { { motifStar, 1 }, { motifBell, 4 }, { motifMoon, 6 } });
    EXPECT_EQ (rig->getAvailableSpecies().size(), 3u);
    rig->reroll();
    const auto& dish = rig->getLiveDish();
    ASSERT_EQ (dish.queuedCount, 12);
    // Twelve spawns over three species must come out as four each, since a species may not repeat
    // before the others had their turn.
    std::map<int, int> counts;
    for (int i = 0; i < dish.queuedCount; ++i)
        ++counts[speciesIndex (dish.spawnQueue[(std::size_t) i].motif, dish.spawnQueue[(std::size_t) i].colour)];
    ASSERT_EQ (counts.size(), 3u);
    for (const auto& [species, n] : counts)
        EXPECT_EQ (n, 4) << species;

    // At least forty species are now available, more than the twelve places, so no species may
    // appear twice in the queue.
    for (int k = 0; k < 40; ++k)
        rig->getDiscoveryState().markDiscovered (k * 3);
    rig->reroll();
    std::set<int> distinct;
    for (int i = 0; i < dish.queuedCount; ++i)
        distinct.insert (speciesIndex (dish.spawnQueue[(std::size_t) i].motif, dish.spawnQueue[(std::size_t) i].colour));
    EXPECT_EQ (distinct.size(), 12u);
}

TEST (DishCommands, AnEmptyDishIsReseededThirtyTicksAfterTheChoice)
{
    ProcessorRig rig;
    discover (*rig, { { motifGear, 2 } });
    auto& dish = ProcessorTestAccess::liveDish (*rig);
    {
        const juce::ScopedLock sl (rig->getCallbackLock());
        // The test relies on the reset dropping the queued starting cells too: one landing during
        // the countdown would break the zero count below.
        dish.reset (&rig->getDiscoveryState());
    }
    ASSERT_EQ (liveCount (*rig), 0);

    rig->setPipetteMode (true); // paused: no choice
    rig->checkAutoReseed();
    EXPECT_EQ (rig->getReseedCountdown(), -1);

    // With a single discovered species the choice can only be the gear, which keeps the test
    // independent of chance.
    rig->setPipetteMode (false); // leaving pipette mode chooses at once
    EXPECT_EQ (rig->getReseedCountdown(), 30);
    EXPECT_EQ (rig->getReseedSpecies(), (Species { motifGear, 2 }));

    // One tick is 800 samples at 48 kHz, so this stops one tick short of the thirty and the next
    // block brings the cell.
    rig.block (800 * 29);
    EXPECT_EQ (liveCount (*rig), 0);
    rig.block (800);
    ASSERT_EQ (liveCount (*rig), 1);
    const auto* cell = newestCell (*rig);
    EXPECT_EQ (cell->motif, motifGear);
    EXPECT_EQ (cell->colour(), 2);

    // With a live cell the timer chooses nothing new.
    rig->checkAutoReseed();
    // A finished countdown rests at 0; a new choice would have put it back to 30.
    EXPECT_EQ (rig->getReseedCountdown(), 0);
}

TEST (DishCommands, ReseedCountdownEndingWhilePausedSpawnsNothing)
{
    ProcessorRig rig;
    discover (*rig, { { motifLeaf, 0 } });
    {
        const juce::ScopedLock sl (rig->getCallbackLock());
        ProcessorTestAccess::liveDish (*rig).reset (&rig->getDiscoveryState());
    }
    rig->checkAutoReseed();
    ASSERT_EQ (rig->getReseedCountdown(), 30);
    rig->setPipetteMode (true);
    // One tick beyond the countdown, so a spawn at its end would already be visible.
    rig.block (800 * 31);
    EXPECT_EQ (liveCount (*rig), 0);
}

TEST (DishCommands, StirAndSloshReachTheDish)
{
    ProcessorRig rig;
    auto& dish = ProcessorTestAccess::liveDish (*rig);
    {
        const juce::ScopedLock sl (rig->getCallbackLock());
        dish.reset (&rig->getDiscoveryState());
        dish.addCell (0.2, 0.1, 2.0, normalMotif, 3);
    }
    // The first cell added to an empty dish takes slot 0. As a reference it shows the effect of
    // the stir without another lookup.
    const Cell& cell = dish.cell (0);
    // The stir point is exactly the cell's place, so distance plays no part in the numbers: a
    // movement of 0.02 arrives as a speed of 0.015.
    rig->stir (0.2, 0.1, 0.02, 0.0);
    EXPECT_DOUBLE_EQ (cell.vx, 0.015);
    EXPECT_DOUBLE_EQ (cell.excitation, 0.15);

    rig->addSloshImpulse (0.1, 0.0);
    // The impulse reaches the dish reversed and scaled by 0.45: 0.1 becomes -0.045. No block has
    // run yet, so it is still pending.
    EXPECT_DOUBLE_EQ (dish.sloshVelocity.x, -0.045);
    EXPECT_TRUE (dish.sloshPending);
    // An infinite impulse is dropped whole; the one before it stays as it was.
    rig->addSloshImpulse (std::numeric_limits<double>::infinity(), 0.0);
    EXPECT_DOUBLE_EQ (dish.sloshVelocity.x, -0.045);

    rig->setStirring (true);
    EXPECT_TRUE (dish.stirring);
    rig->reset();
    EXPECT_FALSE (dish.stirring);
}

TEST (DishCommands, PipettePreviewSoundsOnlyWhenPrepared)
{
    SolvaneAudioProcessor unprepared;
    unprepared.previewPipetteSpecies ("star", "#FDB8C0", 0.0);
    EXPECT_FALSE (unprepared.getLiveEngine().hasActivePreviewsOrPings());

    ProcessorRig rig;
    rig->previewPipetteSpecies ("star", "#FDB8C0", 3.0);
    EXPECT_TRUE (rig->getLiveEngine().hasActivePreviewsOrPings());
    auto out = rig.block (4800);
    EXPECT_GT (peak (out), 0.0);
}

TEST (IdleStepping, StartsAfter250msAndCoversAtMost100msPerCall)
{
    ProcessorRig rig (48000.0, 512);
    rig.block (512); // phase 512 of 800

    // The caller passes the time in milliseconds, so the test needs no real waiting. This first
    // call notices the rendered block, and the 250 ms run from here.
    EXPECT_EQ (rig->advanceIdleDish (1000.0), 0); // sees the heartbeat
    EXPECT_EQ (rig->advanceIdleDish (1100.0), 0);
    EXPECT_EQ (rig->advanceIdleDish (1249.0), 0);
    // 512 + 4,800 = 5,312 samples make 6 ticks and leave a phase of 512.
    EXPECT_EQ (rig->advanceIdleDish (1250.0), 6);  // 100 ms of the 250 = 4,800 samples
    EXPECT_EQ (rig->advanceIdleDish (1266.0), 1);  // 768 samples onto a phase of 512
    // The phase is now 480 (512 + 768 - 800); 480 + 4,800 gives 6 ticks and leaves 480 again.
    EXPECT_EQ (rig->advanceIdleDish (1366.0), 6);
    EXPECT_EQ (rig->advanceIdleDish (5000.0), 6);  // a long gap still counts as 100 ms
    const auto ticks = rig->getTickClock().tickCount;
    // Idle ticks must advance the clock and the dish together, and the incubation time counts them
    // as sixtieths of a second like rendered ones.
    EXPECT_EQ (rig->getLiveDish().tickCount, ticks);
    EXPECT_DOUBLE_EQ (rig->getDishStats().load().incubationTime, static_cast<double> (ticks) / 60.0);

    // Rendering again stops it, and the next stall waits 250 ms again.
    rig.block (512);
    EXPECT_EQ (rig->advanceIdleDish (5100.0), 0);
    EXPECT_EQ (rig->advanceIdleDish (5300.0), 0);
    EXPECT_GT (rig->advanceIdleDish (5350.0), 0);

    // Never while the host renders offline.
    rig->setNonRealtime (true);
    EXPECT_EQ (rig->advanceIdleDish (5450.0), 0);
}

TEST (IdleStepping, NothingWhileTheAudioThreadHoldsTheLock)
{
    ProcessorRig rig (48000.0, 512);
    rig.block (512);
    // Notes the heartbeat at time 0, so the call at 400 ms is past the waiting time and the held
    // lock alone explains its zero.
    rig->advanceIdleDish (0.0);
    const juce::ScopedLock held (rig->getCallbackLock());
    int ticks = -1;
    // The call needs a thread of its own because JUCE's lock is re-entrant: this thread would
    // simply get it again. Joining while the lock is held also shows that the call does not wait
    // for it.
    std::thread other ([&] { ticks = rig->advanceIdleDish (400.0); });
    other.join();
    EXPECT_EQ (ticks, 0);
}
