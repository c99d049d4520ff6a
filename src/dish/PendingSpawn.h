#pragma once

#include "dish/Species.h"

#include <cstdint>

namespace solvane
{

// One queued birth. Seeding, rerolls and preset recall hand lists of these to the dish, which releases
// them one after another from its tick.
struct PendingSpawn
{
    Motif motif = normalMotif;
    std::int32_t colour = 0;   // a negative colour asks for a random colour (and a normal cell)
    double x = 0.0, y = 0.0;   // dish units
    double mass = 3.0;         // before the cap of 10
    std::int32_t id = -1;      // -1 asks for the next free id
    bool launched = true;      // the cell gets a launch velocity when released
};

} // namespace solvane
