/*
 * Checks how cells come into being, move and leave, apart from the rules for merging and
 * splitting. Tests of motion mostly run at temperature zero, where drift is off and a tick can be
 * worked out by hand from damping, caps, the rim and the sloshing water. The others cover the
 * reset state, ids, counters and the theme that sets the temperature. Lengths are mixed: positions
 * are in dish units, while radii and gaps are in pixels, 3.5 per unit of mass plus 4.
 */
#include "DishTestSupport.h"

#include "dish/Hash01.h"

#include <gtest/gtest.h>

#include <limits>

namespace solvane
{
namespace
{
using namespace solvane::testing;

TEST (DishModel, ConstructionAndReset)
{
    CellDish dish;
    EXPECT_EQ (dish.familyBag.size, 0u);
    EXPECT_EQ (dish.motifBag.size, 0u);
    EXPECT_EQ (dish.discoveryState, nullptr);

    DiscoveryState discovery;
    // These fields are disturbed first, so that the checks below prove that reset restores them
    // and does not merely find them untouched.
    dish.tickCount = 99;
    dish.mergeCount = 4;
    dish.random.state = 77;
    dish.temperature = 0.1;
    dish.addSloshImpulse (0.1, 0.0);
    dish.reset (&discovery);

    EXPECT_EQ (dish.discoveryState, &discovery);
    // Four families with two shades each make the eight colours; the motif bag holds the 15 motifs
    // other than the plain one.
    EXPECT_EQ (dish.familyBag.size, 4u);
    for (const auto& bag : dish.shadeBags)
        EXPECT_EQ (bag.size, 2u);
    EXPECT_EQ (dish.motifBag.size, 15u);
    EXPECT_EQ (dish.discoveredBag.size, 0u);
    EXPECT_EQ (dish.discoveredListFor, -1);
    EXPECT_EQ (dish.random.state, 1u);
    EXPECT_EQ (dish.tickCount, 0u);
    EXPECT_EQ (dish.mergeCount, 0u);
    EXPECT_EQ (dish.lastSplitOrMergeMs, -1e9);
    EXPECT_EQ (dish.temperature, 0.75);
    EXPECT_FALSE (dish.sloshPending);
    EXPECT_EQ (dish.sloshVelocity.x, 0.0);
    EXPECT_EQ (dish.spawnIntervalMs, 62.5);
    EXPECT_TRUE (dish.isQueueDone());
    for (const auto& c : dish.cells)
    {
        EXPECT_FALSE (c.alive);
        // This marks an empty slot. It lies outside the range of real ids, which ends at 0xFFFFFF.
        EXPECT_EQ (c.id, 0xFFFFFFFFu);
        EXPECT_EQ (c.mass, 1.0);
        EXPECT_EQ (c.motif, -1);
        EXPECT_EQ (c.flash, 1.0);
        EXPECT_EQ (c.splitTimerMs, -1.0);
        EXPECT_EQ (c.deathMs, -1.0);
    }
}

TEST (DishModel, NewCellsTakeTheirMotionFromTheirId)
{
    auto dish = freshDish();
    dish.nextId = 41;
    Cell* c = dish.addRandomCell (0.1, 0.2, 4.0, false);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->id, 41u);
    // Motion is hashed from the id and not drawn from the generator, so the same id starts the
    // same way every time. For id 41 the inputs are 165 to 168 here and 700 and 702 for the
    // accumulators; the velocities lie within 0.01 either way.
    EXPECT_EQ (c->vx, (hash01 (4 * 41 + 1) - 0.5) * 0.02);
    EXPECT_EQ (c->vy, (hash01 (4 * 41 + 2) - 0.5) * 0.02);
    EXPECT_EQ (c->phase, hash01 (4 * 41 + 3) * twoPi);
    EXPECT_EQ (c->spin, (hash01 (4 * 41 + 4) - 0.5) * 0.02);
    EXPECT_EQ (c->mergeAccumulator, hash01 (17 * 41 + 3));
    EXPECT_EQ (c->splitAccumulator, hash01 (17 * 41 + 5));
    EXPECT_EQ (c->birthMs, dish.nowMs());
    EXPECT_EQ (c->flash, 1.0);
    EXPECT_EQ (dish.spawnCount, 1u);

    // A cell made by addCell is at rest until launched.
    Cell* still = dish.addCell (0.0, 0.0, 3.0, normalMotif, 2);
    EXPECT_EQ (still->vx, 0.0);
    EXPECT_EQ (still->vy, 0.0);
}

TEST (DishModel, AtTemperatureZeroNothingDriftsMergesOrSplits)
{
    // A crowded, excited dish in the dark theme: cells coast and collide, but the population stays.
    auto dish = freshDish (0.0);
    for (int k = 0; k < 20; ++k)
    {
        // A grid of five by four, 0.02 or 2.7 pixels apart, with masses 3, 6.5 and 10. The
        // smallest radius is 14.5 pixels, so neighbours overlap deeply, and the accumulators at
        // 0.99 need only a trace of progress to act.
        Cell& c = placeCell (dish, 0.02 * (k % 5), 0.02 * (k / 5), 3.0 + (k % 3) * 3.5);
        c.excitation = 1.0;
        c.splitAccumulator = 0.99;
        c.mergeAccumulator = 0.99;
    }
    dish.stir (0.0, 0.0, 0.01, 0.0);
    dish.addSloshImpulse (0.2, -0.1);
    for (int t = 0; t < 3000; ++t)
        dish.tick();
    EXPECT_EQ (dish.countLiveCells(), 20);
    EXPECT_EQ (dish.mergeCount, 0u);
    EXPECT_EQ (dish.splitCount, 0u);

    // Without drift a lone cell's velocity decays by exactly 0.945 per tick.
    auto lone = freshDish (0.0);
    Cell& c = placeCell (lone, 0.0, 0.0);
    c.vx = 0.004;
    c.vy = -0.002;
    c.excitation = 0.5;
    lone.tick();
    EXPECT_DOUBLE_EQ (c.vx, 0.004 * 0.945);
    EXPECT_DOUBLE_EQ (c.vy, -0.002 * 0.945);
    // The position ends at twice the velocity the tick began with, 2 * 0.004, while the velocity
    // itself comes out damped.
    EXPECT_DOUBLE_EQ (c.x, 0.008);
}

TEST (DishModel, BankedProgressDoesNotSplitInTheDark)
{
    // A heavy excited cell splits with progress to spare; once the theme goes dark it must stay whole.
    auto dish = freshDish (0.0);
    Cell& c = placeCell (dish, 0.0, 0.0, 10.0);
    // 1.9 is well past the 1 that a split needs, so it is the temperature that must stop it, not a
    // lack of progress.
    c.splitAccumulator = 1.9;
    dish.splitCells();
    EXPECT_EQ (dish.splitCount, 0u);
    EXPECT_EQ (dish.countLiveCells(), 1);
}

TEST (DishModel, ThemeSetsTheTemperature)
{
    auto dish = freshDish();
    // The temperature is 0.75 * sqrt (theme) with the theme held between 0 and 1: 0.25 gives 0.75
    // * 0.5 = 0.375, and 2.0 counts as 1.
    const struct { double theme, temperature; } cases[] {
        { 0.25, 0.375 }, { 0.0, 0.0 }, { 1.0, 0.75 }, { 2.0, 0.75 }, { -1.0, 0.0 }, { 0.5, 0.75 * std::sqrt (0.5) },
    };
    for (const auto& k : cases)
    {
        dish.setThemeValue (k.theme);
        EXPECT_DOUBLE_EQ (dish.temperature, k.temperature) << k.theme;
    }
    dish.setThemeValue (std::numeric_limits<double>::quiet_NaN());
    // NaN is ignored, so the value from the last case, 0.5, is still in force.
    EXPECT_DOUBLE_EQ (dish.temperature, 0.75 * std::sqrt (0.5));
}

TEST (DishModel, RimHoldsEachMassWithinItsLimit)
{
    for (const double mass : { 1.0, 3.0, 5.52, 10.0 })
    {
        auto dish = freshDish (0.0);
        Cell& c = placeCell (dish, 0.0, 0.0, mass);
        c.vx = 0.03;
        c.vy = 0.01;
        double furthest = 0.0;
        for (int t = 0; t < 600; ++t)
        {
            dish.tick();
            furthest = std::max (furthest, distanceFromCentre (c));
        }
        // The match is two-sided: the cell gets as far as its limit and no further. Mass 3 has a
        // radius of 14.5 pixels and stops at 119.5 / 150, about 0.797; mass 10 has 39 and stops at
        // 95 / 150, about 0.633.
        EXPECT_NEAR (furthest, (134.0 - (3.5 * mass + 4.0)) / 150.0, 1e-12) << mass;
    }
    EXPECT_NEAR (rimLimit (10.0), 0.6333333333, 1e-9);
    EXPECT_NEAR (rimLimit (3.0), 0.7966666667, 1e-9);
}

TEST (DishModel, RimBounceFlashesOnlyOnHardHits)
{
    for (const auto& [speed, flashes] : { std::pair { 0.02, true }, std::pair { 0.01, false } })
    {
        auto dish = freshDish (0.0);
        Cell& c = placeCell (dish, rimLimit (3.0), 0.0);
        c.vx = speed / 0.945; // the rim sees the damped velocity
        c.flash = 0.0;
        dish.tick();
        EXPECT_NEAR (c.x, rimLimit (3.0), 1e-15);
        // The bounce turns the velocity round at full strength. The flash depends on the speed of
        // the hit, with the threshold somewhere between 0.01 and 0.02.
        EXPECT_NEAR (c.vx, -speed, 1e-15);
        EXPECT_NEAR (dish.lastRimImpact, speed, 1e-15);
        EXPECT_EQ (c.flash, flashes ? 1.0 : 0.0);
    }
}

TEST (DishModel, NonFiniteMotionSendsTheCellToTheCentre)
{
    auto dish = freshDish (0.0);
    Cell& c = placeCell (dish, 0.3, 0.1);
    c.vx = std::numeric_limits<double>::infinity();
    dish.tick();
    EXPECT_EQ (c.x, 0.0);
    EXPECT_EQ (c.y, 0.0);
    EXPECT_EQ (c.vx, 0.0);
    EXPECT_EQ (c.vy, 0.0);
}

TEST (DishModel, StirringCapsTheStepNotTheJitter)
{
    auto dish = freshDish (0.0);
    Cell& c = placeCell (dish, 0.0, 0.0);
    c.vx = 0.1;
    dish.setStirring (true);
    dish.tick();
    // A tick adds the velocity twice, first as it is and then capped to 0.035, which gives 0.135.
    // The capped value is the one that is damped and kept.
    EXPECT_DOUBLE_EQ (c.x, 0.1 + 0.035);
    EXPECT_DOUBLE_EQ (c.vx, 0.035 * 0.945);
}

TEST (DishModel, DyingCellsStandStillButStillDraw)
{
    auto dish = freshDish (0.75);
    Cell& c = placeCell (dish, 0.2, 0.1);
    c.vx = 0.01;
    c.dying = true;
    c.deathMs = dish.nowMs() + 1000.0;
    dish.addSloshImpulse (0.1, 0.0);
    const auto state = dish.random.state;
    dish.tick();
    EXPECT_EQ (c.x, 0.2);
    EXPECT_EQ (c.y, 0.1);
    // A dying cell uses two draws although it does not move, so its fading does not shift the
    // random numbers that other cells receive.
    EXPECT_EQ (dish.random.state, state + 2u * mulberryStep);
}

TEST (DishModel, FadedCellsLeaveAfter150Ms)
{
    auto dish = freshDish (0.0);
    dish.tickCount = 0;
    placeCell (dish, 0.1, 0.0);
    // Replacing the population with an empty queue starts the fade of the cell that is there and
    // brings no new ones.
    dish.replaceCells ({}, 0, 0.0);
    for (int t = 1; t <= 8; ++t)
    {
        dish.tick();
        EXPECT_TRUE (dish.cells[0].alive) << t;
        EXPECT_TRUE (dish.cells[0].dying);
    }
    dish.tick();
    EXPECT_FALSE (dish.cells[0].alive);
    EXPECT_EQ (dish.cells[0].id, 0xFFFFFFFFu);
    EXPECT_EQ (dish.countLiveCells(), 0);
}

TEST (DishModel, ProximityFollowsTheGapBetweenRims)
{
    // Proximity is 1 - gap / 15, held between 0 and 1: a gap of 3 pixels gives 0.8, and 15 or more
    // gives 0.
    const struct { double gapPixels, proximity; } cases[] { { 7.5, 0.5 }, { 0.0, 1.0 }, { 15.0, 0.0 }, { 3.0, 0.8 }, { 40.0, 0.0 } };
    for (const auto& k : cases)
    {
        auto dish = freshDish (0.0);
        const double centres = (29.0 + k.gapPixels) / 135.0; // two radii of 14.5 px plus the gap
        placeCell (dish, -centres / 2.0, 0.0);
        placeCell (dish, centres / 2.0, 0.0);
        dish.cells[1].excitation = 0.0;
        dish.tick();
        EXPECT_NEAR (dish.cells[0].proximity, k.proximity, 1e-9) << k.gapPixels;
        EXPECT_NEAR (dish.cells[1].proximity, k.proximity, 1e-9) << k.gapPixels;
    }
}

TEST (DishModel, SloshPushesLiveCellsAndSettles)
{
    auto dish = freshDish (0.0);
    Cell& c = placeCell (dish, 0.0, 0.0);
    Cell& nearRim = placeCell (dish, 0.8, 0.0, 1.0);

    dish.addSloshImpulse (0.1, 0.0);
    EXPECT_DOUBLE_EQ (dish.sloshVelocity.x, -0.045); // the raw -0.08 is capped
    EXPECT_EQ (dish.sloshVelocity.y, 0.0);
    EXPECT_TRUE (dish.sloshPending);

    dish.tick();
    // The first tick takes 0.0585 of the water's velocity away, leaving about -0.0424. Heavier
    // cells follow less: the divisor is 1 + mass / 10, so 1.3 for mass 3 and 1.1 for mass 1.
    const double v = -0.045 - 0.0585 * -0.045;
    EXPECT_DOUBLE_EQ (c.x, v / 1.3);
    EXPECT_DOUBLE_EQ (c.excitation, 0.01 * std::abs (v) / 0.045 * 0.985); // raised, then one tick of decay

    // Near the wall the water's push towards or away from it fades out.
    const double f = 0.8 / dishRimUnits;
    EXPECT_DOUBLE_EQ (nearRim.x, 0.8 + v * (1.0 - f * f) / 1.1);

    int ticks = 1;
    // The tick limit keeps the test from hanging if the water does not settle. Settling snaps
    // offset, velocity and swirl to exactly zero, which is why they can be compared without a
    // tolerance.
    while (dish.sloshPending && ticks < 5000)
    {
        dish.tick();
        ++ticks;
    }
    EXPECT_FALSE (dish.sloshPending);
    EXPECT_EQ (dish.sloshOffset.x, 0.0);
    EXPECT_EQ (dish.sloshVelocity.x, 0.0);
    EXPECT_EQ (dish.sloshSwirl, 0.0);

    // Non-finite impulses are ignored.
    dish.addSloshImpulse (std::numeric_limits<double>::quiet_NaN(), 0.0);
    EXPECT_FALSE (dish.sloshPending);
}

TEST (DishModel, StirKicksAndExcitesNearbyCells)
{
    auto dish = freshDish (0.0);
    Cell& hit = placeCell (dish, 0.2, 0.2);
    Cell& edge = placeCell (dish, 0.2 + 0.175, 0.2);
    Cell& away = placeCell (dish, -0.3, 0.2);

    dish.stir (0.2, 0.2, 0.02, 0.0);
    // The kick is 1.5 times the stir, 1.5 * 0.02 = 0.03, before the cap of 0.015. At a distance of
    // 0.175 the effect has dropped to a quarter, so that cell gets 0.0075 and stays below the cap.
    EXPECT_DOUBLE_EQ (hit.vx, 0.015); // +0.03 capped
    EXPECT_DOUBLE_EQ (hit.excitation, 0.15);
    EXPECT_DOUBLE_EQ (edge.vx, 1.5 * 0.25 * 0.02);
    EXPECT_DOUBLE_EQ (edge.excitation, 0.15 * 0.25);
    EXPECT_EQ (away.vx, 0.0);
    EXPECT_EQ (away.excitation, 0.0);

    dish.stir (0.2, 0.2, std::numeric_limits<double>::infinity(), 0.0);
    EXPECT_DOUBLE_EQ (hit.excitation, 0.15);
}

TEST (DishModel, IdsAreFreeAndWrap)
{
    auto dish = freshDish();
    dish.nextId = 0xFFFFFE;
    // Ids have 24 bits and start again at 0 after 0xFFFFFF. That is also a range in which a
    // snapshot's float can hold each id exactly.
    EXPECT_EQ (dish.nextFreeId(), 0xFFFFFEu);
    EXPECT_EQ (dish.nextFreeId(), 0xFFFFFFu);
    EXPECT_EQ (dish.nextFreeId(), 0u);

    // Alive cells and pending births keep their ids.
    dish.nextId = 0;
    dish.addCell (0.0, 0.0, 3.0, normalMotif, 0, 1);
    std::array<PendingSpawn, 2> queue {};
    queue[0].id = 2;
    queue[1].id = 4;
    // Adding the cell with id 1 moved the counter on, so it is set back to make the search pass
    // the taken ids. 1, 2 and 4 are in use, which leaves 0, 3 and 5.
    dish.nextId = 0;
    dish.replaceCells (queue, 2, 62.5); // cell 1 is now dying but still alive
    EXPECT_EQ (dish.nextFreeId(), 0u);
    EXPECT_EQ (dish.nextFreeId(), 3u);
    EXPECT_EQ (dish.nextFreeId(), 5u);

    // A cell with a given id moves the counter past it, never back.
    auto other = freshDish();
    other.nextId = 10;
    other.addCell (0.0, 0.0, 3.0, normalMotif, 0, 500);
    EXPECT_EQ (other.nextId, 501u);
    other.addCell (0.1, 0.0, 3.0, normalMotif, 0, 5);
    EXPECT_EQ (other.nextId, 501u);
    other.addCell (0.2, 0.0, 3.0, normalMotif, 0, 0xFFFFFF);
    EXPECT_EQ (other.nextId, 0u);
}

TEST (DishModel, CountersStopAtTheirLimit)
{
    auto dish = freshDish();
    placeCell (dish, 0.0, 0.0);
    placeCell (dish, 0.05, 0.0);
    dish.mergeCount = dishCounterLimit;
    // The merge and the split below must still happen with the counters full; only the counting
    // stops, so that the numbers do not wrap to zero.
    dish.spawnCount = dishCounterLimit;
    dish.splitCount = dishCounterLimit;
    dish.mergeCells (0, 1);
    EXPECT_EQ (dish.mergeCount, dishCounterLimit);
    EXPECT_EQ (dish.spawnCount, dishCounterLimit);
    ASSERT_EQ (dish.countLiveCells(), 1);

    dish.cells[0].mass = 10.0;
    dish.cells[0].splitAccumulator = 0.9;
    // The merge above has just set this to the current time, and without moving it back the 150 ms
    // spacing would hold up the split.
    dish.lastSplitOrMergeMs = -1e9;
    dish.splitCells();
    EXPECT_EQ (dish.countLiveCells(), 2);
    EXPECT_EQ (dish.splitCount, dishCounterLimit);
}

} // namespace
} // namespace solvane
