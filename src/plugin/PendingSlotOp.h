#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace solvane
{
// A preset slot's save or clear that is not in the shared file yet. It survives store failures worth
// retrying; a newer save or clear of the slot replaces it.
struct PendingSlotOp
{
    enum Op : std::uint32_t
    {
        none = 0,
        save = 1,
        clear = 2
    };

    std::uint32_t op = none;
    juce::var payload; // the record to save; void otherwise
};
} // namespace solvane
