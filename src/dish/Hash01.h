#pragma once

#include <cstdint>

namespace solvane
{

// A pure 32-bit hash to [0, 1). Cells take their starting motion from it (keyed by id) and the page
// uses the same function on cell ids, so both sides agree without sharing state.
constexpr double hash01 (std::uint32_t k) noexcept
{
    std::uint32_t t = (k ^ 0x9E3779B9u) * 0x85EBCA6Bu;
    t = (t ^ (t >> 13)) * 0xC2B2AE35u;
    return (double) (t ^ (t >> 16)) / 4294967296.0;
}

} // namespace solvane
