/*
 * Decides when touching cells merge and when heavy cells split, and which species the results get.
 * Both paths bank progress per tick in a cell's accumulator and act when it reaches 1, scaled by
 * temperature and by how full the dish is. They share lastSplitOrMergeMs, which spaces splits out
 * after either event, and pickPhase, which brings in a motif now and then. Species come from a
 * pending grant first, then the motif bag, then the discovered list, and otherwise stay normal.
 * The order of random draws is part of the result, so moving a draw changes how a saved dish
 * replays.
 */
#include "dish/CellDish.h"

#include <algorithm>
#include <cmath>

namespace solvane
{

namespace
{
    constexpr double youngCellMs = 800.0;
    constexpr double splitSpacingMs = 150.0;
    constexpr double splitChildMinAgeMs = 4000.0;
    constexpr double forcedSplitDelayMs = 1800.0;
    constexpr double pickPhaseStep = 0.01;
} // namespace

// Visits each pair of slots once. Touching pairs bank merge progress or are pushed apart, and at
// most one pair merges per call.
void CellDish::collideAndMerge() noexcept
{
    const double now = nowMs();
    const int liveAtStart = countLiveCells();
    // Runs from 0.05 for an empty dish to 0.8 for a full one; 12 live cells give 0.425.
    const double density = std::min (liveAtStart / 24.0, 1.0) * 0.75 + 0.05;
    bool merged = false;

    // The live count as seen by each i: only a merge changes it, so it is recounted after one.
    int n = liveAtStart;
    for (int i = 0; i < slotCount; ++i)
    {
        if (! cells[(std::size_t) i].alive)
            continue;

        // 0 up to 9 live cells, so a sparse dish banks no merge progress; 12 cells give 0.5, and
        // 15 or more give 1.
        const double crowd = std::min (std::max ((n - 9) / 6.0, 0.0), 1.0);

        for (int j = i + 1; j < slotCount; ++j)
        {
            auto& a = cells[(std::size_t) i];
            auto& b = cells[(std::size_t) j];
            if (! b.alive)
                continue;

            const double ra = cellRadiusPixels (a.mass), rb = cellRadiusPixels (b.mass);
            // Cells overlap a little before they count as touching: two of mass 3 have radius 14.5
            // px each, so contact is 0.8 * 29 = 23.2 px.
            const double contact = 0.8 * (ra + rb);
            const double dx = a.x - b.x, dy = a.y - b.y;
            if (clearlyApart (dx * dx + dy * dy, contact))
                continue;
            const double distance = contactPixelsPerUnit * std::sqrt (dx * dx + dy * dy);
            // Written as a negation so that a NaN distance is skipped too.
            if (! (distance < contact))
                continue;

            if (distance == 0.0)
            {
                // No direction to push along: nudge one of them off the spot.
                a.vx += (random.next() - 0.5) * 0.005;
                a.vy += (random.next() - 0.5) * 0.005;
                continue;
            }

            const bool young = now - a.birthMs < youngCellMs || now - b.birthMs < youngCellMs;
            // The pair's progress goes to the more excited cell, or to the lower slot on a tie,
            // and stays with that cell if its partner changes.
            auto& target = a.excitation >= b.excitation ? a : b;

            if (n > 2 && ! young && ! merged)
            {
                // With 15 live cells and an effective temperature of 0.75 this adds 0.75 * 1 *
                // 0.519 * 0.8 = 0.31 per tick, so a merge from zero takes four ticks of contact.
                target.mergeAccumulator += effectiveTemperature (target) * crowd * density * 0.8;
                // The temperature guard keeps the dark theme still even for progress banked earlier.
                if (target.mergeAccumulator >= 1.0 && temperature > 0.0)
                {
                    target.mergeAccumulator -= 1.0;
                    mergeCells (i, j);
                    merged = true;
                    n = countLiveCells();
                    // Cell i is gone, and its slot may already hold the merged cell, so the
                    // remaining pairs of i must not be tested.
                    break;
                }
            }

            // distance already contains the 135 px scale, so multiplying by it here leaves a unit
            // vector from b to a.
            const double ux = contactPixelsPerUnit * dx / distance;
            const double uy = contactPixelsPerUnit * dy / distance;
            // 0.0012 at first touch, rising with overlap to the cap of 0.003 at 6 px.
            const double push = std::min ((contact - distance) * 0.0003 + 0.0012, 0.003);
            // Only approaching cells are pushed; a pair already moving apart gains no extra speed.
            if ((a.vx - b.vx) * ux + (a.vy - b.vy) * uy < 0.0)
            {
                a.vx += push * ux;
                a.vy += push * uy;
                b.vx -= push * ux;
                b.vy -= push * uy;
            }
        }
    }
}

void CellDish::mergeCells (int slotA, int slotB) noexcept
{
    auto& a = cells[(std::size_t) slotA];
    auto& b = cells[(std::size_t) slotB];

    // heavier refers into a slot that the merged cell may overwrite, so its colour is copied out
    // first. Equal masses favour slotA.
    const auto& heavier = a.mass >= b.mass ? a : b;
    const CellColour defaultColour = heavier.colour();
    // A merge loses 8 % of the mass: 3 + 3 gives 5.52, while 10 + 10 would give 18.4 and is capped
    // at 10.
    const double mass = std::min ((a.mass + b.mass) * 0.92, maxCellMass);
    const double mx = (a.x + b.x) / 2.0, my = (a.y + b.y) / 2.0;

    // Gone at once, no fade; the slots keep their last values until reused.
    a.alive = false;
    // Freed before addRandomCell runs, so that even a full dish has a slot for the merged cell.
    b.alive = false;

    const Species species = pickMergeSpecies (defaultColour);
    if (auto* c = addRandomCell (mx, my, mass, false, species); c != nullptr && species.isNormal())
    {
        // addRandomCell drew a colour from the bags; a normal merged cell takes the heavier
        // parent's colour instead.
        c->colourFamily = (std::uint32_t) colourFamily (defaultColour);
        c->colourShade = (std::uint32_t) colourShade (defaultColour);
    }

    lastSplitOrMergeMs = nowMs();
    bumpDishCounter (mergeCount);
}

// A grant is returned before pickPhase moves or anything is drawn. Without one, about every
// hundredth pick tries a motif, and a motif not yet discovered is requested and the pick falls
// through to the discovered list.
Species CellDish::pickMergeSpecies (CellColour colour) noexcept
{
    auto* const d = discoveryState;
    if (d != nullptr)
    {
        if (auto granted = d->takeGrant())
            return *granted;
        d->mergeSignal.store (true, std::memory_order_relaxed);
    }

    pickPhase += pickPhaseStep;
    if (pickPhase >= 1.0)
    {
        pickPhase -= 1.0;
        const auto m = (Motif) motifBag.draw (random);
        const int k = discoveryIndex (m, colour);
        // With no discovery state every motif is allowed.
        if (d == nullptr || d->isDiscovered (k))
            return { m, colour };
        d->postRequest (k);
    }

    if (auto discovered = pickDiscoveredSpecies())
        return *discovered;
    return { normalMotif, colour };
}

// The first species is for the parent, the second for the child. A forced split keeps both normal
// and leaves the grant, the signal, pickPhase and the generator untouched.
std::pair<Species, Species> CellDish::pickSplitSpecies (CellColour colourA, CellColour colourB, bool forced) noexcept
{
    std::pair<Species, Species> result { { normalMotif, colourA }, { normalMotif, colourB } };
    if (forced)
        return result;

    auto* const d = discoveryState;
    bool granted = false;
    if (d != nullptr)
    {
        if (auto grant = d->takeGrant())
        {
            result.second = *grant;
            granted = true;
        }
        else
        {
            d->mergeSignal.store (true, std::memory_order_relaxed);
        }
    }

    if (! granted)
    {
        pickPhase += pickPhaseStep;
        if (pickPhase >= 1.0)
        {
            pickPhase -= 1.0;
            const bool toggle = pickToggle;
            pickToggle = ! toggle;
            // Motifs alternate between the halves: with pickToggle false the child gets it, next
            // time the parent.
            auto& target = toggle ? result.first : result.second;
            const auto m = (Motif) motifBag.draw (random);
            const int k = discoveryIndex (m, target.colour);
            if (d == nullptr || d->isDiscovered (k))
                target = { m, target.colour };
            else
                d->postRequest (k);
        }
    }

    // Each half that is still normal gets its own chance, so a granted or motif half is never
    // replaced.
    for (auto* s : { &result.first, &result.second })
        if (s->isNormal())
            if (auto discovered = pickDiscoveredSpecies())
                *s = *discovered;

    return result;
}

std::optional<Species> CellDish::pickDiscoveredSpecies() noexcept
{
    auto* const d = discoveryState;
    if (d == nullptr)
        return std::nullopt;

    // Drawn before the count is looked at, so the generator advances equally whether or not
    // anything has been discovered.
    if (random.next() >= 0.5)
        return std::nullopt;

    const std::int32_t count = d->discoveredCount.load (std::memory_order_acquire);
    if (count < 1)
        return std::nullopt;

    // The list is rebuilt only when the count changes; the initial -1 forces the first build. Its
    // length is kept separately because markDiscovered sets a bit before counting it, so the scan
    // can find more bits than count.
    if (count != discoveredListFor)
    {
        discoveredListFor = count;
        std::uint32_t length = 0;
        for (int k = 0; k < discoverableSpeciesCount; ++k)
            if (d->isDiscovered (k))
                discoveredList[length++] = (std::uint32_t) k;
        discoveredListLength = length;
        discoveredBag.setSize (length);
    }

    if (discoveredListLength == 0)
        return std::nullopt;

    // The bag yields a position in the list, which the list maps to a discovery index.
    const auto k = (int) discoveredList[discoveredBag.draw (random)];
    return speciesFromDiscoveryIndex (k);
}

void CellDish::splitCells() noexcept
{
    const double now = nowMs();
    const int liveCount = countLiveCells();
    bool splitDone = false;

    for (int slot = 0; slot < slotCount; ++slot)
    {
        auto& c = cells[(std::size_t) slot];
        if (! c.isLive() || c.splitThisTick)
            continue;
        if (c.bornOfSplit && now - c.birthMs < splitChildMinAgeMs)
            continue;
        // Only a split changes the live count, and after one no other cell splits this tick.
        if (liveCount >= slotCount || splitDone)
            continue;
        const int n = liveCount;

        const double m = c.mass;
        // Heavier cells split sooner: mass 3 gives 0.0005 and mass 9 gives 0.00525.
        const double base = std::min ((m - 3.0) / 12.0, 1.0) * 0.0095 + 0.0005;
        // A sparse dish adds up to 0.02, reached at 6 cells or fewer; a crowded one cuts the base,
        // down to 40 % from 18 cells.
        double rate = n < 12 ? base + std::min ((12 - n) / 6.0, 1.0) * 0.02
                             : base * (1.0 - std::min ((n - 12) / 6.0, 1.0) * 0.6);
        if (m >= maxCellMass)
            rate = 1.0;

        bool forced = false;
        if (c.timedSplit && ! c.timedSplitDone)
        {
            // A negative timer has not started yet; this pass starts it.
            if (c.splitTimerMs < 0.0)
            {
                c.splitTimerMs = now;
            }
            else if (now - c.splitTimerMs > forcedSplitDelayMs)
            {
                rate = 1.0;
                c.timedSplitDone = true;
                forced = true;
            }
        }

        // Skipped before the accumulator is touched, so no split progress builds up during the
        // pause.
        if (now - lastSplitOrMergeMs < splitSpacingMs)
            continue;

        // A light cell in a crowded dish has a negative rate; progress never goes below nothing, so a
        // saved dish always holds a valid accumulator.
        c.splitAccumulator = std::max (c.splitAccumulator + effectiveTemperature (c) * rate * 0.8, 0.0);
        if (c.splitAccumulator < 1.0 || temperature <= 0.0)
            continue;
        c.splitAccumulator -= 1.0;

        lastSplitOrMergeMs = now;
        // Neither half falls below mass 3: mass 10 gives 5 and 5, but mass 4 gives 3 and 3.
        const double half = std::max (m * 0.5, spawnCellMass);
        // Each half moves one radius from the old centre, so the centres lie two radii apart,
        // beyond the 0.8 contact range.
        const double offset = cellRadiusPixels (half) / contactPixelsPerUnit;
        const double angle = random.next() * twoPi;
        const double dirX = std::cos (angle), dirY = std::sin (angle);
        // Kept because the parent is overwritten before the child is placed from the same point.
        const double oldX = c.x, oldY = c.y, oldVx = c.vx, oldVy = c.vy;

        c.mass = half;
        c.x = oldX + offset * dirX;
        c.y = oldY + offset * dirY;
        c.vx = oldVx + 0.002 * dirX;
        c.vy = oldVy + 0.002 * dirY;
        c.splitThisTick = true;
        // The family must be drawn first, since each family has its own shade bag.
        const auto family = familyBag.draw (random);
        c.colourFamily = (std::uint32_t) family;
        c.colourShade = (std::uint32_t) shadeBags[family].draw (random);
        c.motif = normalMotif;

        // The child may land in a slot before or after this one; the parent reference stays valid.
        Cell* child = addRandomCell (oldX - offset * dirX, oldY - offset * dirY, half, true);
        if (child != nullptr)
        {
            child->vx = oldVx - 0.004 * dirX;
            child->vy = oldVy - 0.004 * dirY;
        }

        // Picked after both colours are set, because a motif from the bag keeps the colour of its
        // half.
        const auto [parentSpecies, childSpecies] =
            pickSplitSpecies (c.colour(), child != nullptr ? child->colour() : c.colour(), forced);

        if (! parentSpecies.isNormal())
        {
            c.motif = parentSpecies.motif;
            c.colourFamily = (std::uint32_t) colourFamily (parentSpecies.colour);
            c.colourShade = (std::uint32_t) colourShade (parentSpecies.colour);
            recordFound (c);
        }
        if (child != nullptr && ! childSpecies.isNormal())
        {
            child->motif = childSpecies.motif;
            child->colourFamily = (std::uint32_t) colourFamily (childSpecies.colour);
            child->colourShade = (std::uint32_t) colourShade (childSpecies.colour);
            recordFound (*child);
        }

        bumpDishCounter (splitCount);
        splitDone = true;
    }
}

} // namespace solvane
