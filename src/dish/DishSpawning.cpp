/*
 * Brings cells into the dish, either at once or through a timed queue. addCell and addRandomCell
 * fill a free slot; spawnAt uses the former for a direct request and tries to make room by merging
 * when the dish is full. seedInitialCells and reseed place births along a spiral in spawnQueue,
 * and releaseQueuedBirths turns the entries into cells as they fall due. The queue's state is
 * queuedCount, nextQueued, nextSpawnMs and spawnIntervalMs, which must be set together. Returned
 * pointers refer to slots in the cells array, so they show something else once a slot is reused.
 */
#include "dish/CellDish.h"

#include "dish/Hash01.h"

#include <algorithm>
#include <cmath>

namespace solvane
{

namespace
{
    constexpr double launchSpeed = 0.00067;
    constexpr double maxLaunchSpeed = 0.00167;
    constexpr double launchSpeedPerDrag = 0.000075;
    constexpr double centreRadius = 0.02;
} // namespace

// Returns null when no slot is free, before an id is taken or a counter moves.
Cell* CellDish::addCell (double x, double y, double mass, Motif motif, CellColour colour, std::int32_t id) noexcept
{
    const int slot = firstFreeSlot();
    if (slot < 0)
        return nullptr;

    std::uint32_t cellId = 0;
    if (id >= 0)
    {
        cellId = (std::uint32_t) id;
        // Keeps nextId ahead of an id given by the caller: with nextId at 5, id 9 moves it to 10
        // and id 3 leaves it alone. Past maxCellId it wraps to 0.
        if (cellId >= nextId)
            nextId = cellId >= maxCellId ? 0u : cellId + 1u;
    }
    else
    {
        cellId = nextFreeId();
    }

    auto& c = cells[(std::size_t) slot];
    c = Cell {};
    // The values below are written after initCell so that they win over whatever it sets.
    // recordFound is handed the cell, so motif and colour must be in place by then.
    initCell (c, cellId);
    c.vx = 0.0;
    c.vy = 0.0;
    c.colourFamily = (std::uint32_t) colourFamily (colour);
    c.colourShade = (std::uint32_t) colourShade (colour);
    c.x = x;
    c.y = y;
    c.mass = std::min (mass, maxCellMass);
    c.motif = motif;
    recordFound (c);
    c.birthMs = nowMs();
    c.alive = true;
    bumpDishCounter (spawnCount);
    return &c;
}

Cell* CellDish::addRandomCell (double x, double y, double mass, bool bornOfSplit, std::optional<Species> species) noexcept
{
    const int slot = firstFreeSlot();
    if (slot < 0)
        return nullptr;

    auto& c = cells[(std::size_t) slot];
    c = Cell {};
    initCell (c, nextFreeId());
    c.x = x;
    c.y = y;
    c.mass = std::min (mass, maxCellMass);

    // The bags advance even when a species then overrides the colour, keeping later draws in step.
    const auto family = familyBag.draw (random);
    c.colourFamily = (std::uint32_t) family;
    c.colourShade = (std::uint32_t) shadeBags[family].draw (random);

    // A normal species counts as no species here: its colour is ignored and the drawn one stays.
    if (species.has_value() && ! species->isNormal())
    {
        c.motif = species->motif;
        c.colourFamily = (std::uint32_t) colourFamily (species->colour);
        c.colourShade = (std::uint32_t) colourShade (species->colour);
    }

    recordFound (c);
    c.birthMs = nowMs();
    c.bornOfSplit = bornOfSplit;
    c.alive = true;
    bumpDishCounter (spawnCount);
    return &c;
}

// Without a drag the cell heads away from the dish centre at the base speed; with one it follows
// the drag's direction.
void CellDish::setLaunchVelocity (Cell& c, double dragX, double dragY) noexcept
{
    double angle = 0.0;
    double speed = launchSpeed;

    if (dragX == 0.0 && dragY == 0.0)
    {
        if (std::sqrt (c.x * c.x + c.y * c.y) > centreRadius)
        {
            angle = std::atan2 (c.y, c.x);
        }
        else
        {
            // At the centre there is no outward direction; successive launches fan out instead.
            angle = (double) launchCounter * goldenAngle;
            ++launchCounter;
        }
    }
    else
    {
        angle = std::atan2 (dragY, dragX);
        // A drag of (3, 4) has length 5 and gives 0.00067 + 5 * 0.000075 = 0.001045. The cap takes
        // over at a length of about 13.3.
        speed = std::min (launchSpeed + std::sqrt (dragX * dragX + dragY * dragY) * launchSpeedPerDrag, maxLaunchSpeed);
    }

    c.vx = std::cos (angle) * speed;
    c.vy = std::sin (angle) * speed;
}

Cell* CellDish::spawnAt (Motif motif, CellColour colour, double x, double y, double dragX, double dragY) noexcept
{
    // A full dish first merges its closest pair; if no pair may merge, nothing is spawned.
    if (countLiveCells() >= slotCount && ! mergeClosestPair())
        return nullptr;

    Cell* c = addCell (x, y, spawnCellMass, motif, colour, -1);
    if (c == nullptr)
        return nullptr;

    setLaunchVelocity (*c, dragX, dragY);
    c->launched = true;
    return c;
}

// Compares squared distances, which order pairs just as true distances do. Cells that split this
// tick are passed over, ties keep the pair found first, and fewer than two eligible cells give
// false.
bool CellDish::mergeClosestPair() noexcept
{
    int bestA = -1, bestB = -1;
    double best = 0.0;

    for (int i = 0; i < slotCount; ++i)
    {
        const auto& a = cells[(std::size_t) i];
        if (! a.isLive() || a.splitThisTick)
            continue;
        for (int j = i + 1; j < slotCount; ++j)
        {
            const auto& b = cells[(std::size_t) j];
            if (! b.isLive() || b.splitThisTick)
                continue;
            const double dx = a.x - b.x, dy = a.y - b.y;
            const double d2 = dx * dx + dy * dy;
            if (bestA < 0 || d2 < best)
            {
                bestA = i;
                bestB = j;
                best = d2;
            }
        }
    }

    if (bestA < 0)
        return false;
    mergeCells (bestA, bestB);
    return true;
}

void CellDish::releaseQueuedBirths (double now) noexcept
{
    // Due times advance from the schedule, not from now, so a late call catches up: with an
    // interval of 500 and nextSpawnMs at 1000, a call at 2100 handles three entries and leaves
    // 2500. An interval of 0 empties the queue at once.
    while (nextQueued < queuedCount && now >= nextSpawnMs)
    {
        const auto& e = spawnQueue[(std::size_t) nextQueued];
        // A negative colour takes the random path, where the entry's motif and id are not used.
        Cell* c = e.colour < 0 ? addRandomCell (e.x, e.y, e.mass, false)
                               : addCell (e.x, e.y, e.mass, e.motif, e.colour, e.id);

        if (c != nullptr && e.launched)
        {
            setLaunchVelocity (*c, 0.0, 0.0);
            c->launched = true;
        }
        if (c != nullptr && announceBirths)
            ++announcedBirths;

        // An entry that found no free slot is used up all the same.
        ++nextQueued;
        nextSpawnMs += spawnIntervalMs;
    }
}

PendingSpawn CellDish::nextSpiralSpawn() noexcept
{
    const std::uint32_t i = spiralCounter;
    spiralCounter = i >= maxCellId ? 0u : i + 1u;

    const double angle = (double) i * goldenAngle;
    // The square root spreads points evenly over the disc's area. Radii run from about 0.163 at i
    // = 0 to 0.783 at i = 11, then repeat at new angles; the jitter changes them by at most 3
    // percent.
    const double radius = std::sqrt (((double) (i % 12u) + 0.5) / 12.0) * 0.8;
    const double jitter = (hash01 (i) - 0.5) * 0.06 + 1.0;

    PendingSpawn e;
    e.x = std::cos (angle) * radius * jitter;
    e.y = std::sin (angle) * radius * jitter;
    e.mass = spawnCellMass;
    e.id = -1;
    e.launched = true;
    return e;
}

void CellDish::seedInitialCells() noexcept
{
    // The first cell appears at the centre immediately, so the queue's first birth is due one
    // interval later.
    if (Cell* c = addRandomCell (0.0, 0.0, spawnCellMass, false))
    {
        c->timedSplit = true;
        setLaunchVelocity (*c, 0.0, 0.0);
        c->launched = true;
    }

    queuedCount = seedSpiralCount;
    nextQueued = 0;
    spawnIntervalMs = defaultSpawnIntervalMs;
    announceBirths = true;
    nextSpawnMs = nowMs() + defaultSpawnIntervalMs;

    for (int k = 0; k < seedSpiralCount; ++k)
    {
        auto e = nextSpiralSpawn();
        e.motif = normalMotif;
        e.colour = -1;
        spawnQueue[(std::size_t) k] = e;
    }
}

void CellDish::reseed (const std::array<Species, reseedSpeciesCount>& species) noexcept
{
    std::array<PendingSpawn, slotCount> list {};
    for (int k = 0; k < reseedSpeciesCount; ++k)
    {
        auto e = nextSpiralSpawn();
        e.motif = species[(std::size_t) k].motif;
        e.colour = species[(std::size_t) k].colour;
        list[(std::size_t) k] = e;
    }

    replaceCells (list, reseedSpeciesCount, defaultSpawnIntervalMs);
    // Must come after replaceCells, which turns announcing off.
    announceBirths = true;
}

void CellDish::replaceCells (std::span<const PendingSpawn> list, int count, double intervalMs) noexcept
{
    const double now = nowMs();
    for (auto& c : cells)
    {
        // Old cells are not removed here but marked to die after fadeMs, the same moment at which
        // the first queued birth falls due.
        if (c.alive)
        {
            c.dying = true;
            c.deathMs = now + fadeMs;
        }
    }

    const int available = (int) std::min<std::size_t> (list.size(), (std::size_t) slotCount);
    spawnIntervalMs = intervalMs;
    // Limits the count to what both the list and the queue can hold: 30 asked from a list of 10
    // gives 10, and a negative count gives 0.
    queuedCount = std::clamp (count, 0, available);
    nextQueued = 0;
    announceBirths = false;
    nextSpawnMs = now + fadeMs;

    std::copy_n (list.begin(), queuedCount, spawnQueue.begin());
}

} // namespace solvane
