/*
 * Checks the rules by which cells merge and split and how discoveries choose the species that
 * result. Most tests build a small dish, set the accumulators, ages or timers by hand, and call
 * one step such as collideAndMerge or splitCells directly, so that a single rule decides the
 * outcome. The later tests attach a DiscoveryState, through which the dish takes grants, posts
 * requests and reports what was found. Several compare the random generator's state or a copy of
 * it, because the number and order of draws is part of the expected behaviour.
 */
#include "DishTestSupport.h"

#include <gtest/gtest.h>

namespace solvane
{
namespace
{
using namespace solvane::testing;

TEST (DishMergingAndSplitting, MergedMassIsCappedAndTheHeavierColourStays)
{
    // A merge keeps 92 % of the summed mass, up to 10: 3 + 3 gives 5.52 and 2 + 5 gives 6.44,
    // while 6 + 6 would give 11.04 and is capped.
    const struct { double a, b, merged; } cases[] { { 6.0, 6.0, 10.0 }, { 3.0, 3.0, 5.52 }, { 2.0, 5.0, 6.44 } };
    for (const auto& k : cases)
    {
        auto dish = freshDish();
        placeCell (dish, -0.1, 0.2, k.a, 1);
        placeCell (dish, 0.1, 0.0, k.b, 6);
        dish.mergeCells (0, 1);

        ASSERT_EQ (dish.countLiveCells(), 1);
        const Cell& c = dish.cells[0];
        EXPECT_DOUBLE_EQ (c.mass, k.merged);
        // The merged cell sits at the plain midpoint, not the centre of mass; the 2.0 and 5.0 pair
        // lands on the same spot as the equal pairs.
        EXPECT_DOUBLE_EQ (c.x, 0.0);
        EXPECT_DOUBLE_EQ (c.y, 0.1);
        // At equal mass the first cell's colour stays.
        EXPECT_EQ (c.colour(), k.a >= k.b ? 1 : 6);
        EXPECT_EQ (c.motif, normalMotif);
        EXPECT_EQ (c.flash, 1.0);
        EXPECT_FALSE (c.bornOfSplit);
        EXPECT_FALSE (dish.cells[1].alive);
        EXPECT_EQ (dish.mergeCount, 1u);
        EXPECT_EQ (dish.lastSplitOrMergeMs, dish.nowMs());
    }
}

TEST (DishMergingAndSplitting, ProgressGrowsWithCrowdingAndMergesAtOne)
{
    auto dish = freshDish (0.75);
    fillApart (dish, 24);
    // Slots 0 and 1 overlap; everything else is apart.
    dish.cells[1].x = dish.cells[0].x + 0.02;
    dish.cells[1].y = dish.cells[0].y;
    // With both at zero the gain of each call can be read off directly: 0.48, then 0.96, and the
    // third call would reach 1.44, which is past one and merges the pair. At equal excitation the
    // progress goes to the lower slot.
    dish.cells[0].mergeAccumulator = 0.0;
    dish.cells[1].mergeAccumulator = 0.0;

    dish.collideAndMerge();
    EXPECT_DOUBLE_EQ (dish.cells[0].mergeAccumulator, 0.48); // 0.75 * crowd 1 * density 0.8 * 0.8
    EXPECT_EQ (dish.cells[1].mergeAccumulator, 0.0);
    dish.collideAndMerge();
    EXPECT_DOUBLE_EQ (dish.cells[0].mergeAccumulator, 0.96);
    EXPECT_EQ (dish.mergeCount, 0u);
    dish.collideAndMerge();
    EXPECT_EQ (dish.mergeCount, 1u);
    EXPECT_EQ (dish.countLiveCells(), 23);

    // The more excited cell of a pair gathers the progress.
    auto excited = freshDish (0.75);
    fillApart (excited, 24);
    excited.cells[1].x = excited.cells[0].x + 0.02;
    excited.cells[1].y = excited.cells[0].y;
    excited.cells[0].mergeAccumulator = excited.cells[1].mergeAccumulator = 0.0;
    excited.cells[1].excitation = 0.2;
    excited.collideAndMerge();
    EXPECT_EQ (excited.cells[0].mergeAccumulator, 0.0);
    // Excitation raises the rate from 0.75 to 0.75 + 2.25 * 0.2 = 1.2, so one call adds 1.2 * 0.64
    // = 0.768, all of it to cell 1.
    EXPECT_DOUBLE_EQ (excited.cells[1].mergeAccumulator, (0.75 + 2.25 * 0.2) * 0.8 * 0.8);
}

TEST (DishMergingAndSplitting, UncrowdedOrYoungCellsArePushedApartInstead)
{
    for (const bool young : { false, true })
    {
        auto dish = freshDish (0.75);
        // Nine cells are too few for merging; twenty are enough, so in the second round it is only
        // the age of cell 1, 500 ms, that prevents it.
        fillApart (dish, young ? 20 : 9);
        dish.cells[1].x = dish.cells[0].x + 0.02;
        dish.cells[1].y = dish.cells[0].y;
        dish.cells[0].mergeAccumulator = dish.cells[1].mergeAccumulator = 0.99;
        dish.cells[0].vx = -0.001; // cell 1 catches up with cell 0: they are closing in
        dish.cells[1].vx = -0.002;
        if (young)
            dish.cells[1].birthMs = dish.nowMs() - 500.0;

        dish.collideAndMerge();
        EXPECT_EQ (dish.mergeCount, 0u);
        // Progress already gathered is kept as it was, neither raised nor cleared, while a pair
        // may not merge.
        EXPECT_EQ (dish.cells[0].mergeAccumulator, 0.99);
        // u points from cell 1 to cell 0 (-x); closing speed along it is negative, so both get pushed.
        const double push = std::min ((0.8 * 15.0 - 0.02 * 135.0) * 0.0003 + 0.0012, 0.003);
        // The centres are 0.02 * 135 = 2.7 pixels apart, so the push is (12 - 2.7) * 0.0003 +
        // 0.0012 = 0.00399, capped to 0.003. Cell 0 ends at -0.004 and cell 1 at +0.001, which
        // moves them apart.
        EXPECT_DOUBLE_EQ (dish.cells[0].vx, -0.001 - push);
        EXPECT_DOUBLE_EQ (dish.cells[1].vx, -0.002 + push);
    }
}

TEST (DishMergingAndSplitting, CellsOnTheSameSpotAreNudged)
{
    auto dish = freshDish();
    placeCell (dish, 0.1, 0.1);
    placeCell (dish, 0.1, 0.1);
    const auto state = dish.random.state;
    dish.collideAndMerge();
    // Two cells on one spot have no direction to be pushed along, so two random draws supply one.
    // The generator's state grows by a fixed step per draw, which makes the draws countable, and
    // only the first cell is moved.
    EXPECT_EQ (dish.random.state, state + 2u * mulberryStep);
    EXPECT_NE (dish.cells[0].vx, 0.0);
    EXPECT_NE (dish.cells[0].vy, 0.0);
    EXPECT_EQ (dish.cells[1].vx, 0.0);
    EXPECT_LE (std::abs (dish.cells[0].vx), 0.0025);
}

TEST (DishMergingAndSplitting, SplitHalvesTheCellOnOppositeSides)
{
    // Halves do not go below a mass of 3: 10 splits into 5 and 5, but 4 splits into 3 and 3, so
    // the total grows to 6.
    const struct { double mass, half; } cases[] { { 10.0, 5.0 }, { 4.0, 3.0 } };
    for (const auto& k : cases)
    {
        auto dish = freshDish (0.75);
        Cell& c = placeCell (dish, 0.1, -0.1, k.mass, 3, motifBell);
        c.vx = 0.001;
        c.splitAccumulator = 0.9999;
        const auto parentId = c.id;

        // The copy makes the same draw that the split is about to make, so it has to be taken
        // before splitCells advances the dish's own generator.
        Mulberry32 expectDraw = dish.random;
        const double angle = expectDraw.next() * twoPi;
        dish.splitCells();

        ASSERT_EQ (dish.splitCount, 1u) << k.mass;
        ASSERT_EQ (dish.countLiveCells(), 2);
        const Cell& parent = dish.cells[0];
        const Cell& child = dish.cells[1];
        // This is the radius of one half in dish units, 3.5 pixels per unit of mass plus 4. With
        // each centre moved by one radius in opposite directions, the two rims just touch.
        const double offset = (3.5 * k.half + 4.0) / 135.0;
        EXPECT_EQ (parent.id, parentId);
        EXPECT_EQ (parent.mass, k.half);
        EXPECT_EQ (child.mass, k.half);
        EXPECT_NEAR (parent.x, 0.1 + offset * std::cos (angle), 1e-15);
        EXPECT_NEAR (parent.y, -0.1 + offset * std::sin (angle), 1e-15);
        EXPECT_NEAR (child.x, 0.1 - offset * std::cos (angle), 1e-15);
        EXPECT_NEAR (child.y, -0.1 - offset * std::sin (angle), 1e-15);
        // The kick is uneven: the parent gets 0.002 along the angle and the child 0.004 the other
        // way.
        EXPECT_NEAR (parent.vx, 0.001 + 0.002 * std::cos (angle), 1e-15);
        EXPECT_NEAR (child.vx, 0.001 - 0.004 * std::cos (angle), 1e-15);
        EXPECT_TRUE (parent.splitThisTick);
        EXPECT_EQ (parent.motif, normalMotif); // a split leaves fresh, plain colours
        EXPECT_TRUE (child.bornOfSplit);
        EXPECT_EQ (dish.lastSplitOrMergeMs, dish.nowMs());
    }
    EXPECT_NEAR ((3.5 * 5.0 + 4.0) / 135.0, 0.1593, 1e-4);
}

TEST (DishMergingAndSplitting, SplitsWaitForSpacingAgeAndRoom)
{
    // 150 ms since the last split or merge.
    auto spaced = freshDish (0.75);
    // A cell of mass 10 with this much progress splits at its first check when nothing stands in
    // the way, so here only the recent split or merge holds it back.
    placeCell (spaced, 0.0, 0.0, 10.0).splitAccumulator = 0.9;
    spaced.lastSplitOrMergeMs = spaced.nowMs() - 100.0;
    spaced.splitCells();
    EXPECT_EQ (spaced.splitCount, 0u);

    // A split-born cell must be 4 s old.
    auto young = freshDish (0.75);
    Cell& child = placeCell (young, 0.0, 0.0, 10.0);
    child.splitAccumulator = 0.9;
    child.bornOfSplit = true;
    child.birthMs = young.nowMs() - 3000.0;
    young.splitCells();
    EXPECT_EQ (young.splitCount, 0u);

    // With 24 slots alive (one dying) the parent halves but no child is made.
    auto full = freshDish (0.75);
    fillApart (full, 24, 3.0);
    // A dying cell still occupies its slot until it has faded, so 23 live cells already fill the
    // dish.
    full.cells[23].dying = true;
    full.cells[23].deathMs = full.nowMs() + 100.0;
    full.cells[0].mass = 10.0;
    full.cells[0].splitAccumulator = 0.9;
    full.splitCells();
    EXPECT_EQ (full.splitCount, 1u);
    // The other half of the mass is simply lost, and the split is counted all the same.
    EXPECT_EQ (full.cells[0].mass, 5.0);
    EXPECT_EQ (full.countLiveCells(), 23);
}

TEST (DishMergingAndSplitting, SplitProgressNeverGoesNegative)
{
    // Light cells in a crowded dish have a negative split rate.
    auto dish = freshDish (0.75);
    fillApart (dish, 14);
    // Slots without a cell are set to zero so that the check at the end can run over the whole
    // array.
    for (auto& c : dish.cells)
        c.splitAccumulator = c.alive ? 0.0001 : 0.0;
    for (int round = 0; round < 5; ++round)
        dish.splitCells();
    for (const auto& c : dish.cells)
        EXPECT_EQ (c.splitAccumulator, 0.0);
    EXPECT_EQ (dish.splitCount, 0u);
}

TEST (DishMergingAndSplitting, TheFirstCellGetsOneForcedSplitAfter1800Ms)
{
    CellDish dish;
    dish.reset();
    dish.seedInitialCells();
    const Cell& first = dish.cells[0];

    double timerStart = -1.0;
    std::uint64_t forcedAt = 0;
    for (int t = 1; t <= 400 && forcedAt == 0; ++t)
    {
        dish.tick();
        if (timerStart < 0.0)
            timerStart = first.splitTimerMs;
        if (first.timedSplitDone)
            forcedAt = dish.tickCount;
    }
    EXPECT_EQ (timerStart, dishMsPerTick); // started at the first split check
    ASSERT_GT (forcedAt, 0u);
    // Together these two pin the split to the first tick at which more than 1800 ms have passed:
    // that tick is over the limit and the one before it is not.
    EXPECT_GT (dishTimeMs (forcedAt) - timerStart, 1800.0);
    EXPECT_LE (dishTimeMs (forcedAt - 1) - timerStart, 1800.0);
}

TEST (DishMergingAndSplitting, AForcedSplitLeavesTheGrantAndTheMotifBagAlone)
{
    DiscoveryState discovery;
    ASSERT_TRUE (discovery.postGrant ({ motifLeaf, 5 }));
    auto dish = freshDish (0.75, &discovery);
    Cell& c = placeCell (dish, 0.0, 0.0, 3.0);
    c.timedSplit = true;
    c.splitTimerMs = dish.nowMs() - 2000.0;
    c.splitAccumulator = 0.5;
    // The phase is just short of wrapping, so a species pick during the split would change it.
    // That it stays at 0.995 shows that no pick was made.
    dish.pickPhase = 0.995;

    dish.splitCells();
    EXPECT_EQ (dish.splitCount, 1u);
    EXPECT_TRUE (c.timedSplitDone);
    EXPECT_TRUE (discovery.grantPending.load());
    EXPECT_FALSE (discovery.mergeSignal.load());
    EXPECT_EQ (dish.pickPhase, 0.995);
    EXPECT_EQ (dish.cells[0].motif, normalMotif);
    EXPECT_EQ (dish.cells[1].motif, normalMotif);
}

TEST (DishMergingAndSplitting, GrantsGoToTheNextMergeOrTheSplitChild)
{
    {
        DiscoveryState discovery;
        auto dish = freshDish (0.75, &discovery);
        fillApart (dish, 24);
        ASSERT_TRUE (discovery.postGrant ({ motifCrown, 2 }));
        EXPECT_FALSE (discovery.postGrant ({ motifBolt, 1 })); // one grant at a time

        // Even a merge forced by a full dish takes it.
        ASSERT_NE (dish.spawnAt (-1, 0, 0.0, 0.0, 0.0, 0.0), nullptr);
        // Adding a cell to 24 others first forces a merge to make room, and that merge uses up the
        // grant.
        EXPECT_FALSE (discovery.grantPending.load());
        int crowns = 0;
        for (const auto& c : dish.cells)
            crowns += (c.alive && c.motif == motifCrown && c.colour() == 2) ? 1 : 0;
        EXPECT_EQ (crowns, 1);
        EXPECT_EQ (discovery.takeFound()[0], std::uint64_t { 1 } << discoveryIndex (motifCrown, 2));
    }
    {
        DiscoveryState discovery;
        auto dish = freshDish (0.75, &discovery);
        placeCell (dish, 0.0, 0.0, 10.0).splitAccumulator = 0.9;
        ASSERT_TRUE (discovery.postGrant ({ motifFlower, 7 }));
        dish.splitCells();
        EXPECT_EQ (dish.cells[1].motif, motifFlower);
        EXPECT_EQ (dish.cells[1].colour(), 7);
        EXPECT_EQ (dish.cells[0].motif, normalMotif);
        EXPECT_FALSE (discovery.grantPending.load());
        // Only picking a species for a merge raises this signal; a split leaves it down even when
        // its child takes a grant.
        EXPECT_FALSE (discovery.mergeSignal.load());
    }
}

TEST (DishMergingAndSplitting, UndiscoveredMotifsAreOnlyRequested)
{
    DiscoveryState discovery;
    auto dish = freshDish (0.75, &discovery);
    for (int round = 0; round < 250; ++round)
    {
        EXPECT_EQ (dish.pickMergeSpecies (3), (Species { normalMotif, 3 }));
        // The exchange also lowers the signal again, so each round proves that its own pick raised
        // it.
        EXPECT_TRUE (discovery.mergeSignal.exchange (false));
    }
    // Two phase wraps happened; the first request stays.
    const auto request = discovery.requestedSpecies.load();
    // Zero means that nothing is requested, so the stored value is one higher than the species
    // index. Taking the one off again, the remainder by 8 is the colour, here the 3 that was
    // passed in.
    ASSERT_NE (request, 0u);
    EXPECT_EQ ((request - 1) % 8, 3u);

    // Once the drawn species is discovered it comes true.
    Mulberry32 peek = dish.random;
    ShuffleBag<15> bag = dish.motifBag;
    const auto nextMotif = (Motif) bag.draw (peek);
    discovery.markDiscovered (discoveryIndex (nextMotif, 3));
    // Less than a hundredth is missing to one, so the very next pick wraps the phase and draws a
    // motif.
    dish.pickPhase = 0.995;
    EXPECT_EQ (dish.pickMergeSpecies (3), (Species { nextMotif, 3 }));
}

TEST (DishMergingAndSplitting, DiscoveredSpeciesComeBackAtRandom)
{
    DiscoveryState discovery;
    discovery.markDiscovered (discoveryIndex (motifHeart, 4));
    discovery.markDiscovered (discoveryIndex (motifMoon, 0));
    // Marking the same species again returns false and leaves the count at 2.
    EXPECT_FALSE (discovery.markDiscovered (discoveryIndex (motifMoon, 0)));
    EXPECT_EQ (discovery.discoveredCount.load(), 2);

    auto dish = freshDish (0.75, &discovery);
    int hearts = 0, moons = 0, normals = 0;
    for (int round = 0; round < 400; ++round)
    {
        dish.pickPhase = 0.0; // keep the phase from wrapping
        const Species s = dish.pickMergeSpecies (1);
        hearts += s == Species { motifHeart, 4 } ? 1 : 0;
        moons += s == Species { motifMoon, 0 } ? 1 : 0;
        normals += s == Species { normalMotif, 1 } ? 1 : 0;
    }
    EXPECT_EQ (hearts + moons + normals, 400);
    EXPECT_GT (hearts, 50);
    EXPECT_GT (moons, 50);
    EXPECT_GT (normals, 120);
    EXPECT_EQ (dish.discoveredListLength, 2u);
    // This holds the number of discoveries the list was built for. A reset leaves it at -1, which
    // matches no count, so the first pick builds the list.
    EXPECT_EQ (dish.discoveredListFor, 2);
    EXPECT_EQ (dish.discoveredList[0], (std::uint32_t) discoveryIndex (motifHeart, 4));

    // A new discovery rebuilds the list at the next pick.
    discovery.markDiscovered (discoveryIndex (motifStar, 2));
    for (int round = 0; round < 10; ++round)
        dish.pickMergeSpecies (1);
    EXPECT_EQ (dish.discoveredListLength, 3u);
    EXPECT_EQ (dish.discoveredBag.size, 3u);
}

TEST (DishMergingAndSplitting, WithoutADiscoveryStateEveryHundredthPickIsAMotif)
{
    auto dish = freshDish();
    int motifs = 0;
    const auto state = dish.random.state;
    for (int round = 0; round < 350; ++round)
        motifs += dish.pickMergeSpecies (2).isNormal() ? 0 : 1;
    // Picks 100, 200 and 300 are motifs, which makes 3 out of 350.
    EXPECT_EQ (motifs, 3);
    // Shuffling 15 entries takes 14 draws. The plain picks draw nothing, and the three motifs come
    // out of the same shuffled bag.
    EXPECT_EQ (dish.random.state, state + 14u * mulberryStep); // one shuffle of the motif bag
}

} // namespace
} // namespace solvane
