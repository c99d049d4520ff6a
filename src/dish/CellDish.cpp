/*
 * Advances a fixed array of cells one simulation tick at a time. A tick clears cells whose fade
 * has ended, releases queued births, applies the slosh if any is pending, moves the cells, handles
 * merges and splits, and measures closeness last. Between ticks, stir changes velocities and
 * excitation, addSloshImpulse changes the water's velocity and setThemeValue changes the
 * temperature; none of them moves a cell, so positions follow at the next tick. Random drift is
 * drawn from one shared sequence, so the order and number of draws matter.
 */
#include "dish/CellDish.h"

#include "dish/Hash01.h"

#include <algorithm>
#include <cmath>

namespace solvane
{

namespace
{
    // Cells' random drift per unit of effective temperature.
    constexpr double jitterScale = 0.000297979797979798;
    // Applied once per tick, this halves a cell's velocity in about 12 ticks.
    constexpr double velocityDamping = 0.945;
    constexpr double stirSpeedLimit = 0.035;
    constexpr double hardRimSpeed = 0.015;

    // The spring's root is 0.117 and the damping is half of that, well below the critical 0.234,
    // so the water swings to and fro, about 55 ticks a swing, while it settles.
    constexpr double sloshSpring = 0.013689;
    constexpr double sloshDamping = 0.0585;
    constexpr double sloshSwirlLimit = 0.03;
    constexpr double sloshSpeedLimit = 0.045;

    constexpr double proximityRangePixels = 15.0;

    void limitLength (double& x, double& y, double limit) noexcept
    {
        const double length = std::sqrt (x * x + y * y);
        if (length > limit)
        {
            const double scale = limit / length;
            x *= scale;
            y *= scale;
        }
    }
} // namespace

// Returns the dish to an empty start and restarts the random sequence. The discovery pointer is
// kept but not owned, and null turns recording off.
void CellDish::reset (DiscoveryState* discovery) noexcept
{
    cells.fill (Cell {});
    familyBag.setSize (4);
    for (auto& bag : shadeBags)
        bag.setSize (2);

    pickPhase = 0.0;
    pickToggle = false;
    motifBag.setSize (15);
    // The list's entries stay; the bag follows the list length, which a rebuild at the next pick sets.
    discoveredBag.setSize (0);
    discoveredListFor = -1;
    discoveredListLength = 0;
    discoveryState = discovery;

    random = Mulberry32 {};
    tickCount = 0;
    mergeCount = splitCount = spawnCount = 0;
    nextId = 0;
    lastSplitOrMergeMs = -1e9;
    temperature = defaultTemperature;
    lastRimImpact = 0.0;

    stirring = false;
    sloshOffset = {};
    sloshVelocity = {};
    sloshSwirl = 0.0;
    sloshPending = false;
    launchCounter = 0;

    spawnQueue.fill (PendingSpawn {});
    queuedCount = 0;
    nextQueued = 0;
    nextSpawnMs = 0.0;
    spawnIntervalMs = defaultSpawnIntervalMs;
    announceBirths = false;
    announcedBirths = 0;
    spiralCounter = 0;
}

int CellDish::countLiveCells() const noexcept
{
    int n = 0;
    for (const auto& c : cells)
        n += c.isLive() ? 1 : 0;
    return n;
}

// Blends from the dish temperature towards 3.0 as excitation rises: temperature 1 with excitation
// 0.5 gives 2. At temperature zero the result stays zero, however excited the cell is.
double CellDish::effectiveTemperature (const Cell& c) const noexcept
{
    if (temperature <= 0.0)
        return 0.0;
    if (c.excitation > 0.0)
        return temperature + (3.0 - temperature) * c.excitation;
    return temperature;
}

std::uint32_t CellDish::nextFreeId() noexcept
{
    // 24 cells and 24 queued births can hold at most 48 ids, so 49 tries always find a free one.
    for (int attempt = 0; attempt < 49; ++attempt)
    {
        const std::uint32_t candidate = nextId;
        nextId = candidate >= maxCellId ? 0u : candidate + 1u;

        bool taken = false;
        for (const auto& c : cells)
            taken = taken || (c.alive && c.id == candidate);
        for (int q = std::max (nextQueued, 0); q < queuedCount && q < slotCount && ! taken; ++q)
            taken = (std::int64_t) spawnQueue[(std::size_t) q].id == (std::int64_t) candidate;

        if (! taken)
            return candidate;
    }
    return 0;
}

int CellDish::firstFreeSlot() const noexcept
{
    for (int i = 0; i < slotCount; ++i)
        if (! cells[(std::size_t) i].alive)
            return i;
    return -1;
}

// Derives the starting motion from the id alone. Each id has four hash inputs of its own: id 5
// uses 21 to 24 and id 6 uses 25 to 28. Position, mass, species and the alive flag are left to the
// caller.
void CellDish::initCell (Cell& c, std::uint32_t id) const noexcept
{
    c.id = id;
    c.vx = (hash01 (4u * id + 1u) - 0.5) * 0.02;
    c.vy = (hash01 (4u * id + 2u) - 0.5) * 0.02;
    c.phase = hash01 (4u * id + 3u) * twoPi;
    c.spin = (hash01 (4u * id + 4u) - 0.5) * 0.02;
    c.mergeAccumulator = hash01 (17u * id + 3u);
    c.splitAccumulator = hash01 (17u * id + 5u);
}

void CellDish::recordFound (const Cell& c) const noexcept
{
    if (discoveryState != nullptr && c.motif >= 0)
        discoveryState->markFound (discoveryIndex (c.motif, c.colour()));
}

void CellDish::tick() noexcept
{
    ++tickCount;
    const double now = nowMs();

    // Runs before the births so that a slot freed here can be used in the same tick. The dying
    // test is needed because deathMs is -1 for other cells, which any later time would pass.
    for (auto& c : cells)
        if (c.alive && c.dying && now >= c.deathMs)
            c = Cell {};

    releaseQueuedBirths (now);

    if (sloshPending)
        applySlosh();

    for (auto& c : cells)
    {
        if (! c.alive)
            continue;
        c.splitThisTick = false;
        moveCell (c);
    }

    collideAndMerge();
    splitCells();
    updateProximity();
}

void CellDish::moveCell (Cell& c) noexcept
{
    c.flash = std::max (c.flash - 0.05, 0.0);
    const double move = c.dying ? 0.0 : 1.0;

    if (c.excitation > 0.0)
    {
        // Decay alone would never reach zero. The cutoff ends it after about 460 ticks from full
        // excitation.
        c.excitation *= 0.985;
        if (c.excitation < 0.001)
            c.excitation = 0.0;
    }

    double jitter = move * effectiveTemperature (c) * jitterScale;
    if (stirring)
        jitter *= 0.3;

    // Dying cells draw too, so a fade never shifts the random sequence of the cells around it.
    c.vx += (random.next() - 0.5) * jitter;
    c.vy += (random.next() - 0.5) * jitter;
    // Position advances here by the raw velocity and again below by the possibly limited one, so
    // an unlimited velocity of 0.01 moves the cell 0.02 in a tick. For dying cells move is 0,
    // which holds them in place.
    c.x += c.vx * move;
    c.y += c.vy * move;

    double wx = c.vx, wy = c.vy;
    if (stirring && wx * wx + wy * wy > stirSpeedLimit * stirSpeedLimit)
        limitLength (wx, wy, stirSpeedLimit);

    c.phase += c.spin;
    c.vx = wx * velocityDamping;
    c.vy = wy * velocityDamping;
    c.x += wx * move;
    c.y += wy * move;

    const double d = std::sqrt (c.x * c.x + c.y * c.y);
    // A NaN or infinity would spread to other cells through contacts, so the cell restarts at rest
    // in the centre.
    if (! std::isfinite (d) || ! std::isfinite (c.vx) || ! std::isfinite (c.vy))
    {
        c.x = c.y = c.vx = c.vy = 0.0;
        return;
    }

    const double limit = rimLimit (c.mass);
    if (d > limit && d > 0.0)
    {
        const double nx = c.x / d, ny = c.y / d;
        c.x = nx * limit;
        c.y = ny * limit;
        const double vn = c.vx * nx + c.vy * ny;
        // Only outward motion is reflected. Taking away twice the normal part turns 0.02 outward
        // into 0.02 inward and keeps the motion along the wall; 0.02 is also above hardRimSpeed,
        // so the cell flashes.
        if (vn > 0.0)
        {
            c.vx -= 2.0 * vn * nx;
            c.vy -= 2.0 * vn * ny;
            lastRimImpact = std::abs (vn);
            if (std::abs (vn) > hardRimSpeed)
                c.flash = 1.0;
        }
    }
}

void CellDish::applySlosh() noexcept
{
    sloshVelocity.x = sloshVelocity.x - sloshSpring * sloshOffset.x - sloshDamping * sloshVelocity.x;
    sloshVelocity.y = sloshVelocity.y - sloshSpring * sloshOffset.y - sloshDamping * sloshVelocity.y;
    sloshOffset.x += sloshVelocity.x;
    sloshOffset.y += sloshVelocity.y;
    sloshSwirl = std::clamp (sloshSwirl + 0.01 * (sloshOffset.x * sloshVelocity.y - sloshOffset.y * sloshVelocity.x)
                                 - sloshSwirl / 180.0,
                             -sloshSwirlLimit, sloshSwirlLimit);

    for (auto& c : cells)
    {
        if (! c.isLive())
            continue;

        const double x = c.x, y = c.y;
        double sx = sloshVelocity.x, sy = sloshVelocity.y;
        const double tx = -sloshSwirl * y, ty = sloshSwirl * x;

        // Near the rim the water cannot push a cell further out or in, only along the wall.
        const double d = std::sqrt (x * x + y * y);
        if (d > 1e-9)
        {
            const double nx = x / d, ny = y / d;
            const double f = std::min (d / dishRimUnits, 1.0);
            // The share of radial push removed grows with the square of the distance: none at the
            // centre, a quarter halfway to the rim, all of it at the rim.
            const double radial = (sx * nx + sy * ny) * (f * f);
            sx -= radial * nx;
            sy -= radial * ny;
        }

        // Heavier cells follow the water less: mass 1 gives about 0.91, mass 10 gives 0.5.
        const double g = 1.0 / (1.0 + 0.1 * c.mass);
        c.x += g * sx;
        c.y += g * sy;
        c.vx += g * 0.055 * tx;
        c.vy += g * 0.055 * ty;
        limitLength (c.vx, c.vy, sloshSpeedLimit);

        const double px = tx + sx, py = ty + sy;
        c.excitation = std::min (c.excitation + 0.01 * std::min (std::sqrt (px * px + py * py) / sloshSpeedLimit, 1.0), 1.0);
    }

    // Offset and velocity must both be small, because the water passes through zero offset at full
    // speed in mid-swing.
    if (std::abs (sloshOffset.x) + std::abs (sloshOffset.y) < 0.0001
        && std::abs (sloshVelocity.x) + std::abs (sloshVelocity.y) < 1e-5
        && std::abs (sloshSwirl) < 0.0001)
    {
        sloshOffset = {};
        sloshVelocity = {};
        sloshSwirl = 0.0;
        sloshPending = false;
    }
}

void CellDish::updateProximity() noexcept
{
    for (auto& c : cells)
        c.proximity = 0.0;

    for (int i = 0; i < slotCount; ++i)
    {
        auto& a = cells[(std::size_t) i];
        if (! a.isLive())
            continue;
        const double ra = cellRadiusPixels (a.mass);

        for (int j = i + 1; j < slotCount; ++j)
        {
            auto& b = cells[(std::size_t) j];
            if (! b.isLive())
                continue;
            const double rb = cellRadiusPixels (b.mass);
            const double dx = a.x - b.x, dy = a.y - b.y;
            if (clearlyApart (dx * dx + dy * dy, ra + rb + proximityRangePixels))
                continue;
            const double distance = contactPixelsPerUnit * std::sqrt (dx * dx + dy * dy);
            if (! (distance < ra + rb + proximityRangePixels))
                continue;

            const double gap = distance - (ra + rb);
            // Falls linearly from 1 at contact to 0 at 15 pixels: a gap of 5 gives about 0.67.
            // Each cell keeps the largest value among its neighbours.
            const double p = gap <= 0.0 ? 1.0 : (gap >= proximityRangePixels ? 0.0 : 1.0 - gap / proximityRangePixels);
            a.proximity = std::max (a.proximity, p);
            b.proximity = std::max (b.proximity, p);
        }
    }
}

void CellDish::stir (double x, double y, double dx, double dy) noexcept
{
    if (! (std::isfinite (x) && std::isfinite (y) && std::isfinite (dx) && std::isfinite (dy)))
        return;

    x = std::clamp (x, -2.0, 2.0);
    y = std::clamp (y, -2.0, 2.0);
    dx = std::clamp (dx, -2.0, 2.0);
    dy = std::clamp (dy, -2.0, 2.0);

    constexpr double reach = 0.35;
    for (auto& c : cells)
    {
        if (! c.isLive())
            continue;
        const double ox = c.x - x, oy = c.y - y;
        const double d = std::sqrt (ox * ox + oy * oy);
        if (! (d < reach))
            continue;

        // Squared falloff: at half the reach the weight is 0.25. The limit below covers the whole
        // velocity, so a cell already faster than 0.015 is slowed to it.
        const double w = (1.0 - d / reach) * (1.0 - d / reach);
        c.vx += 1.5 * w * dx;
        c.vy += 1.5 * w * dy;
        c.excitation = std::min (c.excitation + 0.15 * w, 1.0);
        limitLength (c.vx, c.vy, 0.015);
    }
}

void CellDish::addSloshImpulse (double dx, double dy) noexcept
{
    if (! (std::isfinite (dx) && std::isfinite (dy)))
        return;

    dx = std::clamp (dx, -2.0, 2.0);
    dy = std::clamp (dy, -2.0, 2.0);
    const double m = std::sqrt (dx * dx + dy * dy);
    // The gain grows with the drag length: a drag of 0.1 gives 0.8, so 0.08 is taken from the
    // water's velocity, which from rest is then cut to 0.045.
    const double gain = 0.4 * (m / 0.1 + 1.0);
    sloshVelocity.x -= gain * dx;
    sloshVelocity.y -= gain * dy;
    limitLength (sloshVelocity.x, sloshVelocity.y, sloshSpeedLimit);
    sloshPending = true;
}

// The square root lifts low values: 0.25 gives half the default temperature. A non-finite value
// gives the full default here, whereas setThemeValue ignores it and keeps the current temperature.
double CellDish::temperatureForTheme (double themeValue) noexcept
{
    const double t = std::isfinite (themeValue) ? std::clamp (themeValue, 0.0, 1.0) : 1.0;
    return std::min (std::max (std::sqrt (t), 0.0), 1.0) * defaultTemperature;
}

void CellDish::setThemeValue (double themeValue) noexcept
{
    if (std::isfinite (themeValue))
        temperature = temperatureForTheme (themeValue);
}

} // namespace solvane
