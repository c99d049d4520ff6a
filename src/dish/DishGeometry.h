#pragma once

#include <cstdint>
#include <limits>

namespace solvane
{

// Positions are in dish units: the dish picture is 300 px wide with its centre at (0, 0), one unit is
// 150 px and the inner rim lies at 134 px. Cell-to-cell distances use 135 px per unit.
inline constexpr int dishSlotCount = 24;
inline constexpr double dishPixelsPerUnit = 150.0;
inline constexpr double dishRimPixels = 134.0;
inline constexpr double contactPixelsPerUnit = 135.0;
inline constexpr double dishRimUnits = dishRimPixels / dishPixelsPerUnit; // 0.8933...

inline constexpr double maxCellMass = 10.0;
inline constexpr double spawnCellMass = 3.0;

// Dish time: one tick is 1/60 s; times stored in the dish are milliseconds of dish time.
inline constexpr double dishMsPerTick = 16.666666666666668;
inline constexpr double dishTicksPerSecond = 60.0;

inline constexpr double goldenAngle = 2.399963229728653; // (3 - sqrt 5) * pi
inline constexpr double twoPi = 6.283185307179586;

inline constexpr std::uint32_t maxCellId = 0xFFFFFF;
inline constexpr std::uint32_t emptyCellId = 0xFFFFFFFF;

// The dish's counters stop here rather than wrap, so totals added to the shared statistics never
// go backwards.
inline constexpr std::uint64_t dishCounterLimit = (std::uint64_t) std::numeric_limits<std::int64_t>::max();

// Raises one of the dish's counters, stopping at the limit.
constexpr void bumpDishCounter (std::uint64_t& counter) noexcept
{
    if (counter < dishCounterLimit)
        ++counter;
}

// A cell's radius in picture pixels.
constexpr double cellRadiusPixels (double mass) noexcept { return 3.5 * mass + 4.0; }

// How far from the centre a cell's centre may lie (dish units) before the rim pushes it back.
constexpr double rimLimit (double mass) noexcept { return (dishRimPixels - cellRadiusPixels (mass)) / dishPixelsPerUnit; }

// True when two cells whose centres lie squaredUnits apart (squared dish units) are certainly at least
// rangePixels apart on the 135 px scale. The margin is far above rounding, so the exact test that follows
// for the pairs that remain decides every close case.
constexpr bool clearlyApart (double squaredUnits, double rangePixels) noexcept
{
    const double range = rangePixels / contactPixelsPerUnit;
    return squaredUnits > range * range * 1.000001;
}

constexpr double dishTimeMs (std::uint64_t tickCount) noexcept { return (double) tickCount * dishMsPerTick; }

} // namespace solvane
