/*
 * Writes dishes to byte records, patches or cuts the bytes, reads them back and checks both the
 * verdict and the restored values. The small helpers edit a record at fixed byte offsets, so a
 * change in the layout shows up as a failing test. The edge cases start from a fresh record of one
 * shared young dish, so no case sees the damage of another. The last test saves a dish in
 * mid-life, restores it and runs both side by side, comparing their records.
 */
#include "DishTestSupport.h"

#include "dish/DishRecord.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace solvane
{
namespace
{
    using namespace solvane::testing;
    using Bytes = std::vector<std::uint8_t>;

    // Byte offsets of the fields the cases below change.
    constexpr std::size_t cellOffset (int slot)
    {
        // The first slot starts after the four-byte head and a slot takes 144 bytes, so slot 0 is
        // at 4 and slot 1 at 148. With 24 slots the cells end at 4 + 144 * 24 = 3460, which is
        // where the family bag size sits.
        return 4 + 144 * (std::size_t) slot;
    }
    // Counted from the start of a slot, so these must be added to cellOffset, unlike the constants
    // below, which count from the start of the record.
    constexpr std::size_t cellIdAt = 0, cellAliveAt = 4, cellMassAt = 56;
    constexpr std::size_t familyBagSizeAt = 3460;
    constexpr std::size_t motifBagSizeAt = 3604;
    constexpr std::size_t temperatureAt = 4668;
    constexpr std::size_t nextQueuedAt = 4692;
    constexpr std::size_t queueEntryAt (int k)
    {
        // Queue entries are 36 bytes long, so entry 1 starts at 4744 and 24 entries end at 5572,
        // where the extension begins.
        return 4708 + 36 * (std::size_t) k;
    }
    // Counted from the start of a queue entry: the flag fills its last four bytes.
    constexpr std::size_t queueLaunchedAt = 32;

    void putU32 (Bytes& b, std::size_t at, std::uint32_t v)
    {
        // Stores the low byte first whatever the host's byte order: 1000 becomes E8 03 00 00. It
        // overwrites in place and checks no bounds, so the record must already reach at + 4; cases
        // that shorten it must patch below the cut.
        for (int i = 0; i < 4; ++i)
            b[at + (std::size_t) i] = (std::uint8_t) (v >> (8 * i));
    }

    void putF64 (Bytes& b, std::size_t at, double v)
    {
        // Works on the bit pattern, so a NaN reaches the record as it is, without any arithmetic
        // on it.
        const auto u = std::bit_cast<std::uint64_t> (v);
        for (int i = 0; i < 8; ++i)
            b[at + (std::size_t) i] = (std::uint8_t) (u >> (8 * i));
    }

    std::uint32_t getU32 (const Bytes& b, std::size_t at)
    {
        std::uint32_t v = 0;
        // The byte is widened to unsigned before the shift; as a promoted int, a top byte of 0x80
        // or more would be shifted into the sign bit.
        for (int i = 0; i < 4; ++i)
            v |= (std::uint32_t) b[at + (std::size_t) i] << (8 * i);
        return v;
    }

    Bytes recordOf (const CellDish& dish)
    {
        // Starts from an empty vector, so offsets and size are those of a single record.
        Bytes b;
        writeDishRecord (dish, b);
        return b;
    }

    // Reads into a dish reset the way the processor resets one before reading.
    std::unique_ptr<CellDish> readBack (const Bytes& bytes, DiscoveryState* discovery, bool* accepted,
                                        bool* readerOk = nullptr)
    {
        auto dish = std::make_unique<CellDish>();
        // The reset ties the dish to the discovery state before the read; the edge cases check
        // that reading leaves this tie in place.
        dish->reset (discovery);
        RecordReader reader { bytes };
        *accepted = readDishRecord (*dish, reader);
        // The verdict on the record and the state of the reader are separate results, and most
        // callers need just the first.
        if (readerOk != nullptr)
            *readerOk = reader.ok;
        return dish;
    }

    // A young seeded dish: births still queued, eleven slots alive or soon, the rest empty.
    std::unique_ptr<CellDish> youngDish (DiscoveryState* discovery)
    {
        auto dish = std::make_unique<CellDish>();
        dish->reset (discovery);
        dish->seedInitialCells();
        // Ten ticks are few on purpose. With a release due every 3.75 ticks, two of the eleven
        // queued births are out by then and nine still wait, which the cases on pending births
        // rely on.
        for (int t = 0; t < 10; ++t)
            dish->tick();
        return dish;
    }

    // Gives the lowest matching slot, or -1 when there is none. Callers must rule out -1 before
    // they turn the result into an offset.
    int firstSlot (const CellDish& dish, bool alive)
    {
        for (int i = 0; i < CellDish::slotCount; ++i)
            if (dish.cells[(std::size_t) i].alive == alive)
                return i;
        return -1;
    }

    // One row of the table in EdgeCases. The change gets the record's bytes and also the dish they
    // were written from, so it can look up an id or the next queue entry instead of fixing
    // numbers.
    struct RecordCase
    {
        const char* name;
        std::function<void (Bytes&, const CellDish&)> change;
        bool accepted;
        // Optional, and run for accepted records alone, since a rejected one promises nothing
        // about the dish.
        std::function<void (const CellDish&)> check = {};
    };

    TEST (DishRecord, FieldsSitWhereSavedProjectsExpectThem)
    {
        // A dish without cells gives a record of full size, so the length does not depend on how
        // many slots are in use.
        CellDish empty;
        empty.reset();
        EXPECT_EQ (recordOf (empty).size(), dishRecordSize);

        DiscoveryState discovery;
        auto dish = youngDish (&discovery);
        // These are set after the last tick, so no step can alter them before the record is
        // written. 0.375 has an exact binary form, which allows the comparison without a
        // tolerance.
        dish->temperature = 0.375;
        dish->mergeCount = 7;
        dish->launchCounter = 5;
        dish->spawnQueue[2].id = 1234;
        const auto b = recordOf (*dish);
        ASSERT_EQ (b.size(), dishRecordSize);

        // Joins two 32-bit halves, the low one first. The high half is widened before it is
        // shifted by 32, because shifting a 32-bit value that far is undefined.
        const auto f64At = [&b] (std::size_t at)
        { return std::bit_cast<double> (getU32 (b, at) | (std::uint64_t) getU32 (b, at + 4) << 32); };
        EXPECT_EQ (getU32 (b, 0), 24u);
        EXPECT_EQ (getU32 (b, cellOffset (0) + cellIdAt), dish->cells[0].id);
        EXPECT_EQ (f64At (cellOffset (1) + cellMassAt), dish->cells[1].mass);
        EXPECT_EQ (getU32 (b, familyBagSizeAt), 4u);
        EXPECT_EQ (getU32 (b, 3548), dish->tickCount);
        EXPECT_EQ (getU32 (b, 3556), 7u);
        EXPECT_EQ (getU32 (b, 3588), dish->random.state);
        EXPECT_EQ (getU32 (b, motifBagSizeAt), 15u);
        EXPECT_EQ (getU32 (b, 4648), dish->nextId);
        EXPECT_EQ (f64At (temperatureAt), 0.375);
        EXPECT_EQ ((std::int32_t) getU32 (b, 4688), dish->queuedCount);
        EXPECT_EQ (f64At (queueEntryAt (1) + 8), dish->spawnQueue[1].x);
        // The extension follows the 5572 base bytes: the launch counter at 5572, the spawn
        // interval at 5576 and then four-byte queue ids from 5584. The id of entry 2 is therefore
        // at 5592.
        EXPECT_EQ (getU32 (b, dishRecordBaseSize), 5u);
        EXPECT_EQ (f64At (5576), 62.5);
        EXPECT_EQ (getU32 (b, 5584 + 2 * 4), 1234u);
    }

    TEST (DishRecord, EdgeCases)
    {
        DiscoveryState discovery;
        const auto source = youngDish (&discovery);
        const int alive = firstSlot (*source, true);
        const int empty = firstSlot (*source, false);
        ASSERT_GE (alive, 0);
        ASSERT_GE (empty, 0);
        // One case patches the queue entry at nextQueued, which means something only while a birth
        // is pending.
        ASSERT_LT (source->nextQueued, source->queuedCount);

        // Both makers return closures that hold their numbers by value, because the closures run
        // later, in the loop over the table.
        const auto resize = [] (std::size_t n) { return [n] (Bytes& b, const CellDish&) { b.resize (n, 0); }; };
        const auto aliveMass = [alive] (double m)
        { return [alive, m] (Bytes& b, const CellDish&) { putF64 (b, cellOffset (alive) + cellMassAt, m); }; };

        // The rows show where the reader mends a value and where it refuses the whole record. Mass
        // 12 comes back as 10, a family bag of 9 as 4 and a next index of 1000 as the queue count,
        // while mass 16, temperature 3.5 and a motif bag of 14 are refused. Slots that are not
        // alive are judged more loosely: a mass of 0.5 passes there.
        const RecordCase cases[] = {
            { "the whole record", [] (Bytes&, const CellDish&) {}, true,
              [&] (const CellDish& d)
              {
                  EXPECT_EQ (d.launchCounter, source->launchCounter);
                  EXPECT_EQ (d.spawnIntervalMs, 62.5);
              } },
            { "the base alone", resize (dishRecordBaseSize), true,
              [] (const CellDish& d)
              {
                  // Without the extension the counter falls back to 0 and the ids to -1, while the
                  // interval is inferred from the next pending birth: 62.5 if it is launched, 0.0
                  // if not, as the next row shows.
                  EXPECT_EQ (d.launchCounter, 0u);
                  EXPECT_EQ (d.spawnIntervalMs, 62.5);
                  for (const auto& e : d.spawnQueue)
                      EXPECT_EQ (e.id, -1);
              } },
            { "the base alone with a pending birth not launched",
              [] (Bytes& b, const CellDish& s)
              {
                  // Cutting first is harmless here, since the flag of a queue entry lies inside
                  // the base.
                  b.resize (dishRecordBaseSize);
                  putU32 (b, queueEntryAt (s.nextQueued) + queueLaunchedAt, 0);
              },
              true, [] (const CellDish& d) { EXPECT_EQ (d.spawnIntervalMs, 0.0); } },
            { "the short extension", resize (dishRecordShortExtensionSize), true,
              [&] (const CellDish& d)
              {
                  // The short extension adds 12 bytes, 5572 to 5584: the counter and the interval
                  // are kept, but there are no ids.
                  EXPECT_EQ (d.launchCounter, source->launchCounter);
                  for (const auto& e : d.spawnQueue)
                      EXPECT_EQ (e.id, -1);
              } },
            { "one byte past the base", resize (5573), false },
            { "one byte short of the short extension", resize (5583), false },
            { "5,600 bytes", resize (5600), false },
            { "3 bytes", resize (3), false },
            { "another version", [] (Bytes& b, const CellDish&) { putU32 (b, 0, 23); }, false },
            { "an empty slot with id 0xFFFFFFFF",
              [empty] (Bytes& b, const CellDish&) { putU32 (b, cellOffset (empty), 0xFFFFFFFFu); }, true },
            { "an empty slot with id 0x1000000",
              [empty] (Bytes& b, const CellDish&) { putU32 (b, cellOffset (empty), 0x1000000u); }, false },
            { "an alive cell of mass 12", aliveMass (12.0), true,
              [alive] (const CellDish& d) { EXPECT_EQ (d.cells[(std::size_t) alive].mass, 10.0); } },
            { "an alive cell of mass 16", aliveMass (16.0), false },
            { "an alive cell of mass 0.5", aliveMass (0.5), false },
            { "an alive cell at a NaN position",
              [alive] (Bytes& b, const CellDish&)
              { putF64 (b, cellOffset (alive) + 8, std::numeric_limits<double>::quiet_NaN()); },
              false },
            { "an empty slot of mass 0.5",
              [empty] (Bytes& b, const CellDish&) { putF64 (b, cellOffset (empty) + cellMassAt, 0.5); }, true },
            { "temperature 2.5", [] (Bytes& b, const CellDish&) { putF64 (b, temperatureAt, 2.5); }, true,
              [] (const CellDish& d) { EXPECT_EQ (d.temperature, 2.5); } },
            { "temperature 3.5", [] (Bytes& b, const CellDish&) { putF64 (b, temperatureAt, 3.5); }, false },
            { "a family bag of size 9", [] (Bytes& b, const CellDish&) { putU32 (b, familyBagSizeAt, 9); }, true,
              [] (const CellDish& d) { EXPECT_EQ (d.familyBag.size, 4u); } },
            { "a motif bag of size 14", [] (Bytes& b, const CellDish&) { putU32 (b, motifBagSizeAt, 14); }, false },
            { "a next queued index past the count", [] (Bytes& b, const CellDish&) { putU32 (b, nextQueuedAt, 1000); },
              true, [] (const CellDish& d) { EXPECT_EQ (d.nextQueued, d.queuedCount); } },
            { "two alive cells with one id",
              [alive] (Bytes& b, const CellDish& s)
              {
                  // Cells fill the lower slots first in a young dish, so the neighbour of the
                  // first live slot should be alive too; the assertion guards that.
                  const int other = alive + 1;
                  ASSERT_TRUE (s.cells[(std::size_t) other].alive);
                  putU32 (b, cellOffset (other) + cellIdAt, s.cells[(std::size_t) alive].id);
              },
              false },
            { "an alive cell with the id of an empty slot",
              [alive, empty] (Bytes& b, const CellDish& s)
              {
                  // Ids have to differ among living cells only, so the same duplicate passes when
                  // its holder is empty. The alive flag is written as 0 to make that explicit.
                  putU32 (b, cellOffset (empty) + cellIdAt, s.cells[(std::size_t) alive].id);
                  putU32 (b, cellOffset (empty) + cellAliveAt, 0);
              },
              true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto bytes = recordOf (*source);
            c.change (bytes, *source);
            // Empties what seeding, ticking or an earlier case left behind, so anything found
            // after the read would come from the read itself.
            discovery.takeFound();
            bool accepted = false;
            const auto dish = readBack (bytes, &discovery, &accepted);
            EXPECT_EQ (accepted, c.accepted);
            if (accepted)
            {
                EXPECT_EQ (dish->discovery(), &discovery);
                const auto found = discovery.takeFound();
                EXPECT_EQ (found[0] | found[1], 0u) << "reading records no discovery";
                // An empty std::function throws when called, so rows without a check have to be
                // skipped.
                if (c.check)
                    c.check (*dish);
            }
        }
    }

    TEST (DishRecord, ARecordCutInsideItsHeadClearsTheReader)
    {
        // Two bytes are half of the four-byte version. Both flags start as true, so finding them
        // false proves that the read set them.
        Bytes two { 24, 0 };
        bool accepted = true, ok = true;
        readBack (two, nullptr, &accepted, &ok);
        EXPECT_FALSE (accepted);
        EXPECT_FALSE (ok);
    }

    // The processor's side of discovery, as the soak plays it: grant what is asked, record what is born.
    void actAsProcessor (DiscoveryState& discovery)
    {
        // A request holds the index plus one, which leaves 0 free for "none": 18 asks for index
        // 17. The exchange takes the request and clears it in one step, so it is granted once.
        if (const auto request = discovery.requestedSpecies.exchange (0); request != 0)
            discovery.postGrant (speciesFromDiscoveryIndex ((int) request - 1));
        // Bit k lies in word k / 64 at position k % 64, so index 99 is bit 35 of the second word.
        const auto found = discovery.takeFound();
        for (int k = 0; k < discoverableSpeciesCount; ++k)
            if ((found[(std::size_t) (k >> 6)] >> (k & 63)) & 1u)
                discovery.markDiscovered (k);
    }

    TEST (DishRecord, ADishReadBackContinuesTickForTick)
    {
        // Two processors that know the same species: one keeps its dish, the other restores it.
        DiscoveryState kept, restored;
        for (const int k : { 3, 17, 40, 41, 99 })
        {
            kept.markDiscovered (k);
            restored.markDiscovered (k);
        }

        auto dish = std::make_unique<CellDish>();
        dish->reset (&kept);
        // Set before seeding, so the draws from there on repeat from run to run.
        dish->random.state = 99;
        dish->seedInitialCells();
        // The last reroll falls on tick 4000 itself, so the record is taken one tick later, with
        // new births still queued. The last processor turn was at tick 3960, so a request or a
        // grant may be open as well.
        for (int t = 1; t <= 4000; ++t)
        {
            if (t % 500 == 0)
            {
                std::array<Species, 12> picks {};
                // Steps of 7 give twelve different species: indices 1, 8 and so on up to 78 at
                // tick 500, and 8 to 85 at tick 4000.
                for (int k = 0; k < 12; ++k)
                    picks[(std::size_t) k] = speciesFromDiscoveryIndex ((7 * k + t / 500) % 120);
                dish->reseed (picks);
            }
            dish->tick();
            if (t % 60 == 0)
                actAsProcessor (kept);
        }
        // Guards against a run so quiet that the comparison would prove little.
        ASSERT_GT (dish->mergeCount + dish->splitCount, 0u);
        ASSERT_FALSE (dish->sloshPending);
        ASSERT_FALSE (dish->stirring);

        // The restoring processor knows what the saving one knew by now, grant and request included.
        for (std::size_t w = 0; w < 2; ++w)
            restored.discovered[w].store (kept.discovered[w].load());
        restored.discoveredCount.store (kept.discoveredCount.load());
        restored.requestedSpecies.store (kept.requestedSpecies.load());
        restored.grantedSpecies.store (kept.grantedSpecies.load());
        restored.grantPending.store (kept.grantPending.load());

        bool accepted = false;
        auto copy = readBack (recordOf (*dish), &restored, &accepted);
        ASSERT_TRUE (accepted);

        for (int t = 1; t <= 6000; ++t)
        {
            // Both dishes tick before either discovery state is served, so a grant reaches both at
            // the same point of their runs.
            dish->tick();
            copy->tick();
            if (t % 60 == 0)
            {
                actAsProcessor (kept);
                actAsProcessor (restored);
            }
            if (t % 100 == 0)
            {
                // Comparing whole records covers every field they hold, and a divergence is pinned
                // down to within 100 ticks.
                ASSERT_EQ (recordOf (*copy), recordOf (*dish)) << "tick " << t;
            }
        }
    }

} // namespace
} // namespace solvane
