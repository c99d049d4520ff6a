#pragma once

#include "dish/DishGeometry.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace solvane
{

class CellDish;

// A flat picture of the dish's 24 slots in 32-bit floats, for readers that may not take the callback
// lock (the page's "cells", the store timer's colour check).
struct CellSnapshot
{
    // Fields of one cell record, in order. Floats 1..13 are what the page receives per live cell.
    enum Field : std::size_t
    {
        alive = 0,  // 1 for an alive slot (dying included), else 0
        id,         // -1 for an empty slot
        x,
        y,
        mass,
        colourFamily,
        colourShade,
        motif,
        phase,
        vx,
        vy,
        fade,       // 0 when a fade starts, 1 at removal; 0 for cells not dying
        flash,
        launched,
        fieldCount
    };

    static constexpr std::size_t floatsPerCell = fieldCount;
    static constexpr std::size_t floatCount = floatsPerCell * (std::size_t) dishSlotCount;

    std::array<float, floatCount> cells {};
    std::uint32_t liveCount = 0;

    float value (int slot, Field field) const noexcept { return cells[(std::size_t) slot * floatsPerCell + field]; }
};

// A double as a snapshot float: non-finite values and values beyond the float range become 0, so the
// page never receives a NaN or an infinity.
float snapshotFloat (double value) noexcept;

// Fills a snapshot from the dish, with the fade taken at the dish's current time.
void makeCellSnapshot (const CellDish& dish, CellSnapshot& out) noexcept;

} // namespace solvane
