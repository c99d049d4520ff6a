#pragma once

#include "dish/CellDish.h"

#include <cmath>
#include <cstdint>

namespace solvane::testing
{

inline constexpr std::uint32_t mulberryStep = 0x6D2B79F5u;

// A reset dish whose clock stands far from zero, so cells placed by hand are not young.
inline CellDish freshDish (double temperature = CellDish::defaultTemperature, DiscoveryState* discovery = nullptr)
{
    CellDish dish;
    dish.reset (discovery);
    dish.temperature = temperature;
    dish.tickCount = 600; // 10 s of dish time
    return dish;
}

// A normal cell at rest with a known colour, old enough to merge.
inline Cell& placeCell (CellDish& dish, double x, double y, double mass = 3.0, CellColour colour = 0, Motif motif = normalMotif)
{
    Cell* c = dish.addCell (x, y, mass, motif, colour);
    c->birthMs = -1e6;
    return *c;
}

// Places up to 24 cells (mass 3 or less) on two rings, far enough apart that none touch.
inline void fillApart (CellDish& dish, int n, double mass = 1.0)
{
    for (int k = 0; k < n; ++k)
    {
        const bool outer = k < 12;
        const double radius = outer ? 0.65 : 0.35;
        const double angle = (k % 12) * twoPi / 12.0 + (outer ? 0.0 : 0.26);
        placeCell (dish, radius * std::cos (angle), radius * std::sin (angle), mass);
    }
}

inline double distanceFromCentre (const Cell& c) { return std::sqrt (c.x * c.x + c.y * c.y); }

} // namespace solvane::testing
