#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace solvane
{

// The dish's random generator: the published mulberry32, whose whole state is one 32-bit word, so a
// dish record can carry it and a restored dish replays the same draws.
struct Mulberry32
{
    std::uint32_t state = 1;

    // Advances the state; a double in [0, 1).
    double next() noexcept
    {
        state += 0x6D2B79F5u;
        std::uint32_t t = state;
        t = (t ^ (t >> 15)) * (t | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        return (double) (t ^ (t >> 14)) / 4294967296.0;
    }
};

// The element of a list of n that a draw u in [0, 1) picks: every pick of one element from a list
// uses exactly one draw and this rule. n must be at least 1.
inline std::size_t uniformIndex (double u, std::size_t n) noexcept
{
    const double scaled = std::floor (u * (double) n);
    const auto last = n - 1;
    if (! (scaled >= 0.0))
        return 0;
    return scaled >= (double) last ? last : (std::size_t) scaled;
}

} // namespace solvane
