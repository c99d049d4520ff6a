#pragma once

#include "dish/Mulberry32.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace solvane
{

// Hands out 0..size-1 in a random order, each once per cycle. The generator is drawn only when a
// cycle is shuffled (size - 1 draws), so a bag's draws stay in step with the dish's random sequence.
template <std::size_t Capacity>
struct ShuffleBag
{
    static constexpr std::size_t capacity = Capacity;

    std::array<std::uint64_t, Capacity> items {};
    std::size_t size = 0;      // indices in play, at most Capacity
    std::size_t remaining = 0; // items of the current cycle still to hand out

    // Puts size indices in play (clamped to the capacity) and starts a new cycle at the next draw.
    void setSize (std::size_t newSize) noexcept
    {
        size = newSize < Capacity ? newSize : Capacity;
        remaining = 0;
    }

    std::size_t draw (Mulberry32& generator) noexcept
    {
        if (size == 0)
            return 0;

        if (remaining > 0)
        {
            --remaining;
            return (std::size_t) items[remaining];
        }

        for (std::size_t i = 0; i < size; ++i)
            items[i] = i;

        for (std::size_t k = size; k >= 2; --k)
            std::swap (items[k - 1], items[uniformIndex (generator.next(), k)]);

        remaining = size - 1;
        return (std::size_t) items[size - 1];
    }
};

} // namespace solvane
