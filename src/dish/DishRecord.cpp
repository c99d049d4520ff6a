/*
 * Turns a whole dish into a byte record of fixed length and fills a dish back in from one.
 * writeDishRecord appends the fields in a set order and readDishRecord takes them in the same
 * order; the bytes carry no names or tags, so the two sequences must change together, along with
 * the version and sizes in the header. Reading has three stages: values are loaded, with some
 * counts and list items clamped, isValidDish then judges the result as a whole, and masses are
 * capped last. A failed read leaves the dish partly overwritten.
 */
#include "dish/DishRecord.h"

#include <algorithm>
#include <cmath>

namespace solvane
{

namespace
{
    // The largest finite float. A double can be finite and still exceed it, so positions and
    // velocities are held to this bound as well.
    constexpr double largestFloat = 3.4028234663852886e38;
    // Masses up to this are accepted and then lowered to maxCellMass, so a queued mass somewhat
    // above the cap does not make the record fail.
    constexpr double maxRecordedMass = 15.0;

    bool finiteWithin (double v, double limit) noexcept
    {
        return std::isfinite (v) && std::abs (v) <= limit;
    }
    bool finiteIn (double v, double lo, double hi) noexcept
    {
        return std::isfinite (v) && v >= lo && v <= hi;
    }

    // All N items are written, even those past size or already handed out, so a bag takes 8 + 4 *
    // N bytes whatever its state. Narrowing to 32 bits loses nothing because items are indices
    // below N.
    template <std::size_t N>
    void writeBag (RecordWriter& w, const ShuffleBag<N>& bag)
    {
        w.u32 ((std::uint32_t) bag.size);
        w.u32 ((std::uint32_t) bag.remaining);
        for (const auto item : bag.items)
            w.u32 ((std::uint32_t) item);
    }

    // Sizes and items are clamped to the bag's capacity while reading; whether the bag is one the dish
    // could have made is checked afterwards.
    template <std::size_t N>
    void readBag (RecordReader& r, ShuffleBag<N>& bag) noexcept
    {
        // The size must be read first because it bounds remaining: with N = 4, a stored size of 9
        // and remaining of 7 both become 4.
        bag.size = std::min<std::size_t> (r.u32(), N);
        bag.remaining = std::min<std::size_t> (r.u32(), bag.size);
        for (auto& item : bag.items)
            item = std::min<std::uint64_t> (r.u32(), N - 1);
    }

    // ShuffleBag::draw hands out items[remaining - 1] and works downwards, so only the first
    // remaining items can still come out and only they must be below size. The others are
    // rewritten by the next shuffle before they are used.
    template <std::size_t N>
    bool isConsistentBag (const ShuffleBag<N>& bag) noexcept
    {
        if (bag.size > N || bag.remaining > bag.size)
            return false;
        for (std::size_t i = 0; i < bag.remaining; ++i)
            if (bag.items[i] >= bag.size)
                return false;
        return true;
    }

    std::int32_t readClamped (RecordReader& r, std::int32_t lo, std::int32_t hi) noexcept
    {
        return std::clamp (r.i32(), lo, hi);
    }

    // A cell takes 144 bytes, ten 4-byte and thirteen 8-byte values, whether alive or not.
    // readCell must follow this order exactly.
    void writeCell (RecordWriter& w, const Cell& c)
    {
        w.u32 (c.id);
        w.flag (c.alive);
        w.f64 (c.x);
        w.f64 (c.y);
        w.f64 (c.vx);
        w.f64 (c.vy);
        w.f64 (c.phase);
        w.f64 (c.spin);
        w.f64 (c.mass);
        w.f64 (c.excitation);
        w.f64 (c.mergeAccumulator);
        w.f64 (c.splitAccumulator);
        w.flag (c.dying);
        w.u32 (c.colourFamily);
        w.u32 (c.colourShade);
        w.i32 (c.motif);
        w.f64 (c.birthMs);
        w.flag (c.bornOfSplit);
        w.flag (c.splitThisTick);
        w.flag (c.timedSplit);
        w.flag (c.timedSplitDone);
        w.f64 (c.splitTimerMs);
        w.f64 (c.deathMs);
    }

    void readCell (RecordReader& r, Cell& c) noexcept
    {
        c.id = r.u32();
        c.alive = r.flag();
        c.x = r.f64();
        c.y = r.f64();
        c.vx = r.f64();
        c.vy = r.f64();
        c.phase = r.f64();
        c.spin = r.f64();
        c.mass = r.f64();
        c.excitation = r.f64();
        c.mergeAccumulator = r.f64();
        c.splitAccumulator = r.f64();
        c.dying = r.flag();
        c.colourFamily = r.u32();
        c.colourShade = r.u32();
        c.motif = r.i32();
        c.birthMs = r.f64();
        c.bornOfSplit = r.flag();
        c.splitThisTick = r.flag();
        c.timedSplit = r.flag();
        c.timedSplitDone = r.flag();
        c.splitTimerMs = r.f64();
        c.deathMs = r.f64();
        // The record does not hold these two, so they are set here instead of keeping what the
        // slot had before.
        c.flash = 0.0;
        c.launched = false;
    }

    // Empty slots are checked too, but only for an acceptable id, finite numbers and the limits on
    // position, velocity, phase and spin. The ranges for mass, excitation, accumulators, colour
    // and motif apply only when alive is set.
    bool isValidCell (const Cell& c) noexcept
    {
        if (c.id > maxCellId && c.id != emptyCellId)
            return false;
        for (const double v : { c.x, c.y, c.vx, c.vy, c.phase })
            if (! finiteWithin (v, largestFloat))
                return false;
        if (! finiteWithin (c.spin, 0.01))
            return false;
        for (const double v :
             { c.mass, c.excitation, c.mergeAccumulator, c.splitAccumulator, c.birthMs, c.splitTimerMs, c.deathMs })
            if (! std::isfinite (v))
                return false;
        if (! c.alive)
            return true;
        return c.mass >= 1.0 && c.mass <= maxRecordedMass && c.excitation >= 0.0 && c.excitation <= 1.0
               && c.mergeAccumulator >= 0.0 && c.splitAccumulator >= 0.0 && c.colourFamily <= 3 && c.colourShade <= 1
               && isValidMotif (c.motif);
    }

    // A colour of -1 asks for a random one and an id of -1 for the next free one, so both ranges
    // start there. isValidDish applies this to the whole queue array, so entries already released
    // or past queuedCount must pass as well.
    bool isValidQueueEntry (const PendingSpawn& e) noexcept
    {
        return isValidMotif (e.motif) && e.colour >= -1 && e.colour < colourCount && finiteWithin (e.x, largestFloat)
               && finiteWithin (e.y, largestFloat) && finiteIn (e.mass, 1.0, maxRecordedMass) && e.id >= -1
               && e.id <= (std::int32_t) maxCellId;
    }

    // Catches what clamping lets through: a family bag with a stored size of 3 survives readBag
    // but fails here, because the family, shade and motif bags must have exactly 4, 2 and 15
    // indices in play.
    bool isValidDish (const CellDish& d, double reservedA, double reservedB) noexcept
    {
        if (! isConsistentBag (d.familyBag) || d.familyBag.size != 4)
            return false;
        for (const auto& bag : d.shadeBags)
            if (! isConsistentBag (bag) || bag.size != 2)
                return false;
        if (! (std::isfinite (d.pickPhase) && d.pickPhase >= 0.0 && d.pickPhase < 1.0))
            return false;
        if (! isConsistentBag (d.motifBag) || d.motifBag.size != 15)
            return false;
        // This bag's size varies, but it must equal the length of the discovered list stored
        // beside it.
        if (! isConsistentBag (d.discoveredBag) || d.discoveredListLength != d.discoveredBag.size)
            return false;
        if (d.discoveredListFor < -1 || d.discoveredListFor > discoverableSpeciesCount)
            return false;
        if (d.discoveredListLength > (std::uint32_t) discoverableSpeciesCount)
            return false;
        for (std::uint32_t i = 0; i < d.discoveredListLength; ++i)
            if (d.discoveredList[i] >= (std::uint32_t) discoverableSpeciesCount)
                return false;

        if (d.mergeCount > dishCounterLimit || d.splitCount > dishCounterLimit || d.spawnCount > dishCounterLimit)
            return false;
        if (d.nextId > maxCellId || d.spiralCounter > maxCellId)
            return false;
        if (! (std::isfinite (d.lastSplitOrMergeMs) && std::isfinite (reservedA) && std::isfinite (reservedB)))
            return false;
        if (! finiteIn (d.temperature, 0.0, 3.0))
            return false;
        if (! (std::isfinite (d.lastRimImpact) && std::isfinite (d.nextSpawnMs)))
            return false;
        if (! finiteIn (d.spawnIntervalMs, 0.0, CellDish::defaultSpawnIntervalMs))
            return false;

        // Ids must be unique among cells with alive set, dying ones included. Comparing each cell
        // with the earlier slots covers every pair once; empty slots may share an id.
        for (int i = 0; i < CellDish::slotCount; ++i)
        {
            const Cell& c = d.cells[(std::size_t) i];
            if (! isValidCell (c))
                return false;
            if (c.alive)
                for (int j = 0; j < i; ++j)
                    if (d.cells[(std::size_t) j].alive && d.cells[(std::size_t) j].id == c.id)
                        return false;
        }
        return std::all_of (d.spawnQueue.begin(), d.spawnQueue.end(), isValidQueueEntry);
    }
} // namespace

void writeDishRecord (const CellDish& dish, std::vector<std::uint8_t>& bytes)
{
    // The record goes after whatever the buffer already holds, and reserving its full size first
    // avoids repeated reallocation during the appends.
    bytes.reserve (bytes.size() + dishRecordSize);
    RecordWriter w { bytes };

    w.u32 (dishRecordVersion);
    for (const auto& c : dish.cells)
        writeCell (w, c);
    writeBag (w, dish.familyBag);
    for (const auto& bag : dish.shadeBags)
        writeBag (w, bag);

    w.u64 (dish.tickCount);
    w.u64 (dish.mergeCount);
    w.u64 (dish.splitCount);
    w.u64 (dish.spawnCount);
    w.f64 (dish.lastSplitOrMergeMs);
    w.u32 (dish.random.state);

    w.f64 (dish.pickPhase);
    w.flag (dish.pickToggle);
    writeBag (w, dish.motifBag);
    writeBag (w, dish.discoveredBag);
    w.i32 (dish.discoveredListFor);
    w.u32 (dish.discoveredListLength);
    for (const auto k : dish.discoveredList)
        w.u32 (k);

    w.u32 (dish.nextId);
    // Two reserved 8-byte places; the reader asks only that they be finite.
    w.f64 (0.0);
    w.f64 (0.0);
    w.f64 (dish.temperature);
    w.f64 (dish.lastRimImpact);
    // Four filler bytes, which the reader skips without looking at their value.
    w.u32 (0);

    w.i32 (dish.queuedCount);
    w.i32 (dish.nextQueued);
    w.f64 (dish.nextSpawnMs);
    w.u32 (dish.spiralCounter);
    for (const auto& e : dish.spawnQueue)
    {
        w.i32 (e.motif);
        w.i32 (e.colour);
        w.f64 (e.x);
        w.f64 (e.y);
        w.f64 (e.mass);
        w.flag (e.launched);
    }

    // The extension starts here: 12 bytes for the counter and interval, then 4 bytes of id per
    // queue entry. The ids stand apart from their entries because the base layout before this
    // point has no place for them.
    w.u32 (dish.launchCounter);
    w.f64 (dish.spawnIntervalMs);
    for (const auto& e : dish.spawnQueue)
        w.i32 (e.id);
}

bool readDishRecord (CellDish& dish, RecordReader& r) noexcept
{
    // Too few bytes for a version clears r.ok, while a different version returns false with r.ok
    // unchanged.
    if (r.bytesLeft() < 4)
    {
        r.ok = false;
        return false;
    }
    if (r.u32() != dishRecordVersion)
        return false;

    // A record that ends early needs no check along the way: the reader gives zeros from there on
    // and clears ok, which is tested once after the last read.
    for (auto& c : dish.cells)
        readCell (r, c);
    readBag (r, dish.familyBag);
    for (auto& bag : dish.shadeBags)
        readBag (r, bag);

    dish.tickCount = r.u64();
    dish.mergeCount = r.u64();
    dish.splitCount = r.u64();
    dish.spawnCount = r.u64();
    dish.lastSplitOrMergeMs = r.f64();
    dish.random.state = r.u32();

    dish.pickPhase = r.f64();
    dish.pickToggle = r.flag();
    readBag (r, dish.motifBag);
    readBag (r, dish.discoveredBag);
    dish.discoveredListFor = r.i32();
    // Read as signed, so a stored value with the top bit set counts as negative and becomes 0,
    // while 500 becomes 120.
    dish.discoveredListLength = (std::uint32_t) readClamped (r, 0, discoverableSpeciesCount);
    for (auto& k : dish.discoveredList)
        k = (std::uint32_t) readClamped (r, 0, discoverableSpeciesCount - 1);

    dish.nextId = r.u32();
    const double reservedA = r.f64();
    const double reservedB = r.f64();
    dish.temperature = r.f64();
    dish.lastRimImpact = r.f64();
    r.skip (4);

    dish.stirring = false;
    dish.sloshOffset = {};
    dish.sloshVelocity = {};
    dish.sloshSwirl = 0.0;
    dish.sloshPending = false;

    // Bounding nextQueued by queuedCount keeps the loops that start from it inside the queue;
    // equal values mean nothing is waiting.
    dish.queuedCount = readClamped (r, 0, CellDish::slotCount);
    dish.nextQueued = readClamped (r, 0, dish.queuedCount);
    dish.nextSpawnMs = r.f64();
    dish.spiralCounter = r.u32();
    for (auto& e : dish.spawnQueue)
    {
        e.motif = r.i32();
        e.colour = r.i32();
        e.x = r.f64();
        e.y = r.f64();
        e.mass = r.f64();
        e.launched = r.flag();
        e.id = -1;
    }

    // A record without the extension came from a dish that released queued births at the usual
    // interval, or all at once when they were a recall's (not launched).
    dish.launchCounter = 0;
    dish.spawnIntervalMs = CellDish::defaultSpawnIntervalMs;
    // Only entries still waiting count. A single one that is not launched sets the interval to 0,
    // and releaseQueuedBirths then empties the queue in one call once nextSpawnMs is reached.
    for (int q = dish.nextQueued; q < dish.queuedCount; ++q)
        if (! dish.spawnQueue[(std::size_t) q].launched)
            dish.spawnIntervalMs = 0.0;

    // 108 bytes left (5680 - 5572) means the full extension and 12 (5584 - 5572) the short one.
    // After the counter and interval, the full form still has 96 bytes, the 24 queue ids; in the
    // short form the ids stay -1. With nothing left the defaults above stand, and any other count
    // is rejected.
    const std::size_t left = r.bytesLeft();
    if (left == dishRecordSize - dishRecordBaseSize || left == dishRecordShortExtensionSize - dishRecordBaseSize)
    {
        dish.launchCounter = r.u32();
        dish.spawnIntervalMs = r.f64();
        if (r.bytesLeft() == dishRecordSize - dishRecordShortExtensionSize)
            for (auto& e : dish.spawnQueue)
                e.id = r.i32();
    }
    else if (left != 0)
    {
        return false;
    }

    if (! r.ok || ! isValidDish (dish, reservedA, reservedB))
        return false;

    // Capping has to follow validation: done earlier, it would turn a stored mass of 40 into an
    // acceptable one instead of failing the record.
    for (auto& c : dish.cells)
        c.mass = std::min (c.mass, maxCellMass);
    for (auto& e : dish.spawnQueue)
        e.mass = std::min (e.mass, maxCellMass);
    return true;
}

} // namespace solvane
