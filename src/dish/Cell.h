#pragma once

#include "dish/DishGeometry.h"
#include "dish/Species.h"

#include <cstdint>

namespace solvane
{

// One slot of the dish. A default-constructed Cell is an empty slot; every new cell starts from these
// values. Positions in dish units, velocities per tick, times in dish milliseconds.
struct Cell
{
    std::uint32_t id = emptyCellId;  // 0..0xFFFFFF for a cell
    bool alive = false;              // the slot holds a cell (dying cells are still alive)
    double x = 0.0, y = 0.0;
    double vx = 0.0, vy = 0.0;
    double phase = 0.0;              // rotation drawn by the page, radians
    double spin = 0.0;               // radians per tick
    double mass = 1.0;               // at most 10
    double excitation = 0.0;         // 0..1, raised by stirring and sloshing, decays each tick
    double proximity = 0.0;          // 0..1, closeness of the nearest neighbour
    double mergeAccumulator = 0.0;
    double splitAccumulator = 0.0;
    bool dying = false;              // fading out; removed at deathMs
    std::uint32_t colourFamily = 0;  // 0..3
    std::uint32_t colourShade = 0;   // 0..1
    Motif motif = normalMotif;       // -1..14
    double birthMs = 0.0;
    bool bornOfSplit = false;        // the second half of a split
    bool splitThisTick = false;
    bool timedSplit = false;         // the first cell of a seeded dish, given one forced split
    bool timedSplitDone = false;
    double flash = 1.0;              // page highlight, 1 at birth and on a hard rim hit
    bool launched = false;           // born with a launch velocity: the page animates the birth
    double splitTimerMs = -1.0;      // start of the forced-split wait; -1 = not started
    double deathMs = -1.0;           // removal time of a dying cell; -1 = none

    // Alive and not fading: what the engine sounds and most counts count.
    constexpr bool isLive() const noexcept { return alive && ! dying; }

    constexpr CellColour colour() const noexcept
    {
        return colourFromFamilyAndShade ((int) colourFamily, (int) colourShade);
    }

    constexpr Species species() const noexcept { return { motif, colour() }; }
};

} // namespace solvane
