/*
 * Runs dishes for thousands of ticks under random user and processor actions and checks that their
 * state stays valid, can be saved and can be replayed. The fixture seeds two generators, one in
 * the dish and one for the actions, so a failing run can be repeated from its parameters. The
 * tests share one loop: act first, then tick, then check. The invariant check remembers the
 * counters of its previous call, so it belongs to a single dish moving forward in time.
 */
#include "DishTestSupport.h"

#include "dish/CellSnapshotBuffer.h"
#include "dish/DishRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

namespace solvane
{
namespace
{
using namespace solvane::testing;

#if defined(NDEBUG) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
// Needs a build with NDEBUG and neither sanitizer macro. The record test uses a quarter of this
// number.
constexpr int soakTicks = 200000;
#else
constexpr int soakTicks = 25000; // instrumented builds: same paths, fewer ticks
#endif

// Plays the processor's and the user's part around a live dish: grants, recorded discoveries,
// stirs, sloshes, drops, rerolls and recalls, all drawn from a generator of the test's own.
class DishSoak : public ::testing::TestWithParam<std::tuple<std::uint32_t, double>>
{
protected:
    void SetUp() override
    {
        const auto [seed, temperature] = GetParam();
        // Derives the user's stream from the same seed through a wrapping multiplication, so seed
        // 1 gives 2654435778. With a stream of its own, the test takes no draws from the dish's
        // generator.
        user.state = seed * 2654435761u + 17u;
        dish = std::make_unique<CellDish>();
        dish->reset (&discovery);
        // These follow the reset and precede seeding, so the first cell is already made under the
        // chosen seed, temperature and id counter.
        dish->random.state = seed;
        dish->temperature = temperature;
        // Seeds 1 and 7 take this branch; 424242 is even and keeps the counter from the reset.
        if (seed % 2 == 1)
            dish->nextId = 0xFFFFF0; // run through the id wrap early
        dish->seedInitialCells();
    }

    double uniform (double lo, double hi) { return lo + (hi - lo) * user.next(); }
    // Gives 0 to n - 1. The recall below relies on n being out of reach: below (25) must not
    // exceed the 24 entries of its list.
    int below (int n) { return (int) uniformIndex (user.next(), (std::size_t) n); }
    Species anySpecies() { return speciesFromIndex (below (speciesCount)); }

    void actAsUserAndProcessor (int t)
    {
        // One draw picks at most one action per tick, and the width of a band is its chance. Over
        // 200000 ticks that makes about 800 stirs, 300 drops, 60 rerolls and 40 recalls; most
        // ticks do nothing.
        const double u = user.next();
        if (u < 0.004)
            dish->stir (uniform (-1.0, 1.0), uniform (-1.0, 1.0), uniform (-0.05, 0.05), uniform (-0.05, 0.05));
        else if (u < 0.005)
            dish->setStirring (! dish->stirring);
        else if (u < 0.006)
            dish->addSloshImpulse (uniform (-0.3, 0.3), uniform (-0.3, 0.3));
        else if (u < 0.0075)
        {
            const auto s = anySpecies();
            dish->spawnAt (s.motif, s.colour, uniform (-1.0, 1.0), uniform (-1.0, 1.0), uniform (-50.0, 50.0), uniform (-50.0, 50.0));
        }
        else if (u < 0.0078)
        {
            std::array<Species, 12> picks {};
            for (auto& p : picks)
                p = anySpecies();
            dish->reseed (picks);
        }
        else if (u < 0.0080)
        {
            // A preset recall: unique ids or none, masses from 1 to 10, positions across the dish.
            std::array<PendingSpawn, 24> list {};
            // Zero is a valid count: the recall then leaves an empty dish, which the reseed at the
            // end of this method can fill again.
            const int count = below (25);
            // The margin of 30 keeps idBase + 23, the highest id a full list can use, below
            // 0xFFFFFF.
            const int idBase = below (0xFFFFFF - 30);
            for (int k = 0; k < count; ++k)
            {
                const auto s = anySpecies();
                // Colour -1 leaves the colour to the dish and id -1 leaves the id to it. Braced
                // lists are evaluated from left to right, so these draws happen in a fixed order
                // and a seed gives the same list everywhere.
                list[(std::size_t) k] = { s.motif, user.next() < 0.2 ? -1 : s.colour, uniform (-1.0, 1.0), uniform (-1.0, 1.0),
                                          uniform (1.0, 10.0), user.next() < 0.5 ? idBase + k : -1, false };
            }
            // An interval of 0 releases the whole queue at once, 62.5 one birth at a time.
            dish->replaceCells (list, count, user.next() < 0.5 ? 0.0 : 62.5);
        }

        // The processor's timer, once a second: grant what was asked for, record what was born.
        if (t % 60 == 0)
        {
            // The request is the index plus one, with 0 for none, and the exchange clears it so
            // that it is not granted twice.
            if (const auto request = discovery.requestedSpecies.exchange (0); request != 0)
                discovery.postGrant (speciesFromDiscoveryIndex ((int) request - 1));
            discovery.mergeSignal.store (false);
            const auto found = discovery.takeFound();
            for (int k = 0; k < discoverableSpeciesCount; ++k)
                if ((found[(std::size_t) (k >> 6)] >> (k & 63)) & 1u)
                    discovery.markDiscovered (k);
        }

        // The automatic reseed of an emptied dish.
        if (dish->countLiveCells() == 0 && dish->isQueueDone() && user.next() < 0.05)
            dish->spawnAt (normalMotif, below (8), 0.0, 0.0, 0.0, 0.0);
    }

    // The first broken invariant, or nothing. Plain checks: they run after every one of millions of ticks.
    const char* brokenInvariant()
    {
        const auto& d = *dish;
        if (d.countLiveCells() > 24)
            return "more than 24 live cells";
        for (int i = 0; i < CellDish::slotCount; ++i)
        {
            const Cell& c = d.cells[(std::size_t) i];
            // A dying cell keeps its slot and its alive flag, so it is held to these ranges too,
            // although countLiveCells leaves it out.
            if (! c.alive)
                continue;
            if (! (std::isfinite (c.x) && std::isfinite (c.y) && std::isfinite (c.vx) && std::isfinite (c.vy) && std::isfinite (c.phase)))
                return "non-finite motion";
            // Ranges are written as "not inside" rather than "outside", because comparisons with
            // NaN are false: this form reports a NaN, while the other would let it through.
            if (! (std::abs (c.spin) <= 0.01))
                return "spin out of range";
            if (! (c.mass >= 1.0 && c.mass <= 10.0))
                return "mass out of range";
            if (! (c.excitation >= 0.0 && c.excitation <= 1.0))
                return "excitation out of range";
            if (! (c.mergeAccumulator >= 0.0 && std::isfinite (c.mergeAccumulator)))
                return "bad merge accumulator";
            if (! (c.splitAccumulator >= 0.0 && std::isfinite (c.splitAccumulator)))
                return "bad split accumulator";
            if (! (c.proximity >= 0.0 && c.proximity <= 1.0))
                return "proximity out of range";
            if (c.colourFamily > 3 || c.colourShade > 1 || ! isValidMotif (c.motif))
                return "bad species";
            if (c.id > maxCellId)
                return "id out of range";
            // A split or a merge may place a cell past its own rim limit until its next motion step.
            if (! (distanceFromCentre (c) <= std::max (rimLimit (c.mass) + 0.16, rimLimit (1.0)) + 1e-9))
                return "outside the dish";
            // Starting at i + 1 looks at each pair once. Empty slots may hold old ids, so only
            // living cells are compared.
            for (int j = i + 1; j < CellDish::slotCount; ++j)
                if (d.cells[(std::size_t) j].alive && d.cells[(std::size_t) j].id == c.id)
                    return "duplicate id";
        }

        if (! (d.pickPhase >= 0.0 && d.pickPhase < 1.0))
            return "pick phase out of range";
        if (d.discoveredListLength != d.discoveredBag.size)
            return "discovered list and bag disagree";
        // nextQueued may equal queuedCount: that is a queue with nothing left to release.
        if (! (d.queuedCount >= 0 && d.queuedCount <= 24 && d.nextQueued >= 0 && d.nextQueued <= d.queuedCount))
            return "bad queue";
        if (d.nextId > maxCellId || d.spiralCounter > maxCellId)
            return "counter past the id range";
        if (! (std::isfinite (d.lastRimImpact) && std::isfinite (d.nextSpawnMs) && std::isfinite (d.sloshOffset.x)
               && std::isfinite (d.sloshVelocity.y) && std::abs (d.sloshSwirl) <= 0.03))
            return "bad dish state";

        // Compares with the values of the previous call. They are stored only when all checks have
        // passed, and they start at 0 for a fresh fixture.
        if (d.mergeCount < lastMerges || d.splitCount < lastSplits || d.spawnCount < lastSpawns)
            return "a counter went down";
        lastMerges = d.mergeCount;
        lastSplits = d.splitCount;
        lastSpawns = d.spawnCount;
        return nullptr;
    }

    // Declared before the dish that refers to it, so it is destroyed after the dish.
    DiscoveryState discovery;
    std::unique_ptr<CellDish> dish;
    Mulberry32 user;
    std::uint64_t lastMerges = 0, lastSplits = 0, lastSpawns = 0;
};

TEST_P (DishSoak, InvariantsHoldOverLongRuns)
{
    auto snapshots = std::make_unique<CellSnapshotBuffer>();
    CellSnapshot picture;

    for (int t = 1; t <= soakTicks; ++t)
    {
        actAsUserAndProcessor (t);
        dish->tick();
        if (const char* broken = brokenInvariant())
            FAIL() << broken << " at tick " << t;

        // Reading straight after publishing on the same thread must yield a new picture, and its
        // count must match the live cells, without the dying ones.
        if (t % 16 == 0)
        {
            snapshots->publish (*dish);
            ASSERT_TRUE (snapshots->read (picture));
            const bool finite = std::all_of (picture.cells.begin(), picture.cells.end(), [] (float f) { return std::isfinite (f); });
            if (! finite || picture.liveCount != (std::uint32_t) dish->countLiveCells())
                FAIL() << "bad snapshot at tick " << t;
        }
    }

    // Runs at temperature 0 are not held to this. For the others it shows that the loop really
    // went through merges and splits.
    if (std::get<1> (GetParam()) > 0.0)
    {
        EXPECT_GT (dish->mergeCount, 0u);
        EXPECT_GT (dish->splitCount, 0u);
    }
}

TEST_P (DishSoak, RecordsReadBackThroughoutLongRuns)
{
    // Saved every few hundred ticks, as a host saves a project now and then, whatever the dish is
    // doing: every record is accepted and reads back to the same bytes.
    std::vector<std::uint8_t> saved, again;
    auto restored = std::make_unique<CellDish>();
    int records = 0;
    for (int t = 1; t <= soakTicks / 4; ++t)
    {
        actAsUserAndProcessor (t);
        dish->tick();
        // 277 shares no factor with 60, so the saves drift through all phases of the once-a-second
        // processor turn. The long run makes 180 records and the short one 22, both above the
        // minimum checked at the end.
        if (t % 277 != 0)
            continue;

        saved.clear();
        writeDishRecord (*dish, saved);
        // The same dish is used again, so it has to be reset before each read.
        restored->reset (&discovery);
        RecordReader reader { saved };
        ASSERT_TRUE (readDishRecord (*restored, reader)) << "tick " << t;
        again.clear();
        writeDishRecord (*restored, again);
        // Equal bytes also show that the reader mended nothing in a record from a running dish.
        ASSERT_EQ (again, saved) << "tick " << t;
        ++records;
    }
    EXPECT_GT (records, 10);
}

TEST_P (DishSoak, ReplaysIdenticallyFromACopy)
{
    for (int t = 1; t <= 3000; ++t)
    {
        actAsUserAndProcessor (t);
        dish->tick();
    }
    // A copy taken mid-life (as a record would carry it) continues tick for tick.
    auto copy = std::make_unique<CellDish> (*dish);
    // From here on there are no user or processor actions, so both dishes get ticks and nothing
    // else.
    for (int t = 0; t < 3000; ++t)
    {
        dish->tick();
        copy->tick();
    }
    // The generator state is the sharpest test: a single extra draw in either dish would make it
    // differ.
    EXPECT_EQ (copy->random.state, dish->random.state);
    for (int i = 0; i < CellDish::slotCount; ++i)
    {
        EXPECT_EQ (copy->cells[(std::size_t) i].id, dish->cells[(std::size_t) i].id);
        EXPECT_EQ (copy->cells[(std::size_t) i].x, dish->cells[(std::size_t) i].x);
        EXPECT_EQ (copy->cells[(std::size_t) i].mass, dish->cells[(std::size_t) i].mass);
    }
}

// Three seeds and four temperatures make twelve runs of each test above.
INSTANTIATE_TEST_SUITE_P (SeedsAndTemperatures, DishSoak,
                          ::testing::Combine (::testing::Values (1u, 7u, 424242u), ::testing::Values (0.0, 0.2, 0.53, 0.75)));

} // namespace
} // namespace solvane
