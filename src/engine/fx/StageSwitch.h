#pragma once

#include <cstdint>

namespace solvane
{
// On/off state of an optional stage. A stage switched off keeps running for its tail so that its
// repeats and grains ring out while its amount fades; only an inactive stage is cleared when it comes
// back on, so re-enabling during the tail keeps its memory.
struct StageSwitch
{
    bool active = false;
    bool enabled = false;
    std::uint64_t tailRemaining = 0;
    std::uint64_t tailSamples = 0;

    // Returns true when the stage was inactive and its memory must be cleared before it runs.
    [[nodiscard]] bool set (bool on) noexcept
    {
        if (on)
        {
            const bool needsClear = !active;
            active = true;
            enabled = true;
            return needsClear;
        }
        if (enabled)
            tailRemaining = tailSamples;
        enabled = false;
        return false;
    }

    // Called after every chunk.
    void advance (std::uint64_t frames) noexcept
    {
        if (!active || enabled)
            return;
        if (tailRemaining <= frames)
        {
            active = false;
            tailRemaining = 0;
        }
        else
        {
            tailRemaining -= frames;
        }
    }
};
} // namespace solvane
