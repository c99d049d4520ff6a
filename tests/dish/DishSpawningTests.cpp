/*
 * Checks how cells enter a dish: by seeding, by a single drop, by replacing or rerolling the
 * contents, and directly through addCell and addRandomCell. Replacing and rerolling only fill a
 * queue, which ticks then empty, so those tests count ticks before they look at the cells. Others
 * build a full dish by hand and inspect what a birth does to slots, ids and counters. Exact times
 * and speeds are pinned, so a change in tick length or launch formula shows here.
 */
#include "DishTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace solvane
{
namespace
{
using namespace solvane::testing;

TEST (DishSpawning, SeedingStartsAtTheCentreAndFollowsTheSpiral)
{
    CellDish dish;
    dish.reset();
    dish.seedInitialCells();

    ASSERT_EQ (dish.countLiveCells(), 1);
    const Cell& first = dish.cells[0];
    EXPECT_EQ (first.x, 0.0);
    EXPECT_EQ (first.y, 0.0);
    EXPECT_DOUBLE_EQ (first.vx, 0.00067); // golden-angle index 0
    EXPECT_DOUBLE_EQ (first.vy, 0.0);
    EXPECT_TRUE (first.timedSplit);
    EXPECT_TRUE (first.launched);
    EXPECT_EQ (first.mass, 3.0);
    // A launch from the centre takes its angle from this counter and moves it on by one.
    EXPECT_EQ (dish.launchCounter, 1u);

    EXPECT_EQ (dish.queuedCount, 11);
    EXPECT_DOUBLE_EQ (dish.spawnQueue[0].x, 0.159525022316433);
    EXPECT_DOUBLE_EQ (dish.spawnQueue[0].y, 0.0);
    EXPECT_DOUBLE_EQ (dish.spawnQueue[1].x, -0.20539085343307867);
    EXPECT_DOUBLE_EQ (dish.spawnQueue[1].y, 0.18815484643955854);
    // Colour and id stay at -1 while a birth waits; they are settled when the cell is released.
    for (int k = 0; k < 11; ++k)
    {
        EXPECT_EQ (dish.spawnQueue[(std::size_t) k].colour, -1);
        EXPECT_EQ (dish.spawnQueue[(std::size_t) k].id, -1);
        EXPECT_TRUE (dish.spawnQueue[(std::size_t) k].launched);
    }
    EXPECT_EQ (dish.spiralCounter, 11u);

    // One release per 62.5 ms: the first ticks whose dish time reaches each multiple.
    std::vector<int> releases;
    // At 60 ticks a second 62.5 ms are 3.75 ticks, and a release falls on the next whole tick:
    // 3.75 gives 4, 7.5 gives 8, 11.25 gives 12 and 15 stays 15.
    for (int t = 1; t <= 50; ++t)
    {
        const int before = dish.nextQueued;
        dish.tick();
        if (dish.nextQueued != before)
            releases.push_back (t);
    }
    EXPECT_EQ (releases, (std::vector<int> { 4, 8, 12, 15, 19, 23, 27, 30, 34, 38, 42 }));
    // Twelve cells exist by now, but the one seeded directly is not announced. Taking the number
    // sets it back to 0.
    EXPECT_EQ (dish.takeAnnouncedBirths(), 11u);
    EXPECT_EQ (dish.announcedBirths, 0u);
}

TEST (DishSpawning, LaunchSpeedFollowsTheDragUpToACap)
{
    // The speed is 0.00067 plus 0.000075 per unit of drag, up to 0.00167. A drag of (4, 3) has
    // length 5, so the speed is 0.001045, split 0.8 to 0.6. A drag of 100 would give 0.00817 and
    // is capped.
    const struct { double dx, dy, vx, vy; } cases[] {
        { 100.0, 0.0, 0.00167, 0.0 },
        { 4.0, 3.0, 0.001045 * 0.8, 0.001045 * 0.6 },
        { 0.0, -1.0, 0.0, -(0.00067 + 0.000075) },
    };
    for (const auto& k : cases)
    {
        auto dish = freshDish();
        Cell* c = dish.spawnAt (motifStar, 4, 0.1, 0.2, k.dx, k.dy);
        ASSERT_NE (c, nullptr);
        EXPECT_NEAR (c->vx, k.vx, 1e-15);
        EXPECT_NEAR (c->vy, k.vy, 1e-15);
        EXPECT_TRUE (c->launched);
        EXPECT_EQ (c->mass, 3.0);
        EXPECT_EQ (c->motif, motifStar);
        EXPECT_EQ (c->colour(), 4);
    }

    // Without a drag: outwards away from the centre, along the golden angle at it.
    auto dish = freshDish();
    Cell* out = dish.spawnAt (-1, 0, -0.3, 0.0, 0.0, 0.0);
    EXPECT_NEAR (out->vx, -0.00067, 1e-15);
    EXPECT_NEAR (out->vy, 0.0, 1e-15);
    // An outward launch leaves the golden-angle counter alone. The next two drops use it: the
    // first takes index 0 and the second, 0.01 off the centre but still treated as central, takes
    // index 1.
    EXPECT_EQ (dish.launchCounter, 0u);
    dish.spawnAt (-1, 0, 0.0, 0.0, 0.0, 0.0);
    Cell* second = dish.spawnAt (-1, 0, 0.01, 0.0, 0.0, 0.0);
    EXPECT_NEAR (second->vx, std::cos (goldenAngle) * 0.00067, 1e-15);
    EXPECT_NEAR (second->vy, std::sin (goldenAngle) * 0.00067, 1e-15);
    EXPECT_EQ (dish.launchCounter, 2u);
}

TEST (DishSpawning, AFullDishMergesItsClosestPairFirst)
{
    auto dish = freshDish();
    fillApart (dish, 24);
    // Move slot 13 right next to slot 12: the closest pair.
    dish.cells[13].x = dish.cells[12].x + 0.01;
    dish.cells[13].y = dish.cells[12].y;
    // Noted before the drop, because the merged cell gets a new id and both old ones disappear.
    const auto idA = dish.cells[12].id, idB = dish.cells[13].id;

    Cell* c = dish.spawnAt (-1, 3, 0.0, 0.0, 0.0, 0.0);
    ASSERT_NE (c, nullptr);
    // The merge turns 24 cells into 23, and the new one makes 24 again.
    EXPECT_EQ (dish.countLiveCells(), 24);
    EXPECT_EQ (dish.mergeCount, 1u);
    for (const auto& cell : dish.cells)
    {
        if (cell.alive)
        {
            EXPECT_TRUE (cell.id != idA && cell.id != idB);
        }
    }

    // When every live cell split in this tick, no pair qualifies and nothing is made.
    for (auto& cell : dish.cells)
        cell.splitThisTick = true;
    EXPECT_EQ (dish.spawnAt (-1, 3, 0.0, 0.0, 0.0, 0.0), nullptr);
    EXPECT_EQ (dish.mergeCount, 1u);
}

TEST (DishSpawning, NoFreeSlotMeansNoCell)
{
    auto dish = freshDish();
    fillApart (dish, 24);
    // With one cell dying, 23 count as live, so the refusals below come from the lack of a free
    // slot and not from the live limit.
    dish.cells[5].dying = true; // dying cells keep their slots
    dish.cells[5].deathMs = dish.nowMs() + 150.0;
    const auto spawns = dish.spawnCount;
    EXPECT_EQ (dish.addCell (0.0, 0.0, 3.0, -1, 0), nullptr);
    EXPECT_EQ (dish.addRandomCell (0.0, 0.0, 3.0, false), nullptr);
    EXPECT_EQ (dish.spawnAt (-1, 0, 0.0, 0.0, 0.0, 0.0), nullptr);
    // A refused birth must not be counted.
    EXPECT_EQ (dish.spawnCount, spawns);
}

TEST (DishSpawning, ReplacingFadesTheOldAndReleasesTheQueue)
{
    auto dish = freshDish (0.0);
    fillApart (dish, 5, 3.0);

    std::array<PendingSpawn, 3> list {};
    // The mass of 12 is above the range on purpose: the cell is born with 10. The id 40 is kept as
    // given.
    list[0] = { motifGear, 2, 0.1, 0.0, 12.0, 40, false };
    list[1] = { motifGear, -1, -0.1, 0.0, 3.0, -1, false }; // random colour: a normal cell
    list[2] = { -1, 6, 0.0, 0.2, 2.0, -1, true };
    dish.replaceCells (list, 3, 0.0);
    EXPECT_FALSE (dish.announceBirths);

    int ticks = 0;
    // The second condition forces a first tick. The loop then ends at the first birth, after nine
    // ticks, which are 150 ms at 60 ticks a second.
    while (dish.countLiveCells() == 0 || ticks == 0)
    {
        dish.tick();
        ++ticks;
        if (ticks < 9)
        {
            ASSERT_EQ (dish.countLiveCells(), 0);
        }
    }
    EXPECT_EQ (ticks, 9);
    EXPECT_EQ (dish.countLiveCells(), 3); // all in the tick the old ones vanish
    // Counts the alive flags as well, which would still include fading cells, so 3 means that the
    // old five are gone.
    int alive = 0;
    for (const auto& c : dish.cells)
        alive += c.alive ? 1 : 0;
    EXPECT_EQ (alive, 3);
    EXPECT_TRUE (dish.isQueueDone());

    // The new cells take the freed slots from 0 upwards in list order.
    const Cell& gear = dish.cells[0];
    EXPECT_EQ (gear.id, 40u);
    EXPECT_EQ (gear.mass, 10.0);
    EXPECT_EQ (gear.motif, motifGear);
    EXPECT_EQ (gear.colour(), 2);
    EXPECT_FALSE (gear.launched);
    EXPECT_EQ (dish.cells[1].motif, normalMotif);
    EXPECT_TRUE (dish.cells[2].launched);
    EXPECT_EQ (dish.takeAnnouncedBirths(), 0u);
}

TEST (DishSpawning, ARerollCutsAnEarlierOneShort)
{
    auto dish = freshDish (0.0);
    std::array<Species, 12> first {}, second {};
    for (int k = 0; k < 12; ++k)
    {
        // The first set has motifs and the second has none, so a motif left at the end would
        // betray a cell or a queued birth of the first reroll.
        first[(std::size_t) k] = { k, k % 8 };
        second[(std::size_t) k] = { -1, k % 8 };
    }
    dish.reseed (first);
    EXPECT_TRUE (dish.announceBirths);
    EXPECT_EQ (dish.spawnQueue[0].motif, 0);
    EXPECT_EQ (dish.spawnQueue[11].motif, 11);

    for (int t = 0; t < 20; ++t)
        dish.tick();
    // Twenty ticks stop the first reroll partway, with some cells born and others still queued.
    const int bornFirst = dish.countLiveCells();
    EXPECT_GT (bornFirst, 0);
    EXPECT_LT (bornFirst, 12);

    dish.reseed (second);
    EXPECT_EQ (dish.countLiveCells(), 0); // the first reroll's cells all fade
    EXPECT_EQ (dish.nextQueued, 0);
    for (int t = 0; t < 200; ++t)
        dish.tick();
    EXPECT_EQ (dish.countLiveCells(), 12);
    for (const auto& c : dish.cells)
    {
        if (c.alive)
        {
            EXPECT_EQ (c.motif, normalMotif);
        }
    }
    // Each reroll takes twelve spiral places, including those of births that were cut off.
    EXPECT_EQ (dish.spiralCounter, 24u);
    // The announcements add up over both rerolls, since nobody took them in between.
    EXPECT_EQ (dish.takeAnnouncedBirths(), (std::uint32_t) bornFirst + 12u);
}

TEST (DishSpawning, MotifBirthsAreReportedOnlyWithADiscoveryState)
{
    DiscoveryState discovery;
    auto live = freshDish (0.75, &discovery);
    live.addCell (0.0, 0.0, 3.0, motifMoon, 7);
    live.addCell (0.1, 0.0, 3.0, normalMotif, 7);
    live.addRandomCell (0.2, 0.0, 3.0, false, Species { motifSpade, 1 });
    const auto found = discovery.takeFound();
    // Moon with colour 7 has index 119, which is bit 55 of the second word, and spade with colour
    // 1 has index 1. The normal cell leaves no bit.
    EXPECT_EQ (found[1], std::uint64_t { 1 } << (119 - 64));
    EXPECT_EQ (found[0], std::uint64_t { 1 } << 1);
    EXPECT_EQ (discovery.takeFound()[1], 0u);

    // Without a discovery state the requested species is still born as asked.
    auto preview = freshDish();
    Cell* c = preview.addRandomCell (0.0, 0.0, 3.0, false, Species { motifMoon, 7 });
    EXPECT_EQ (c->motif, motifMoon);
    EXPECT_EQ (c->colour(), 7);
}

} // namespace
} // namespace solvane
