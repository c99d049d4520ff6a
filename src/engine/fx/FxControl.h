#pragma once

#include <array>
#include <cstddef>

namespace solvane
{
// The 12 macro controls, in the one order shared by host parameters, presets and page events.
enum class FxControl : int
{
    filter = 0,
    attack,
    chorus,
    reverb,
    sub,
    sat,
    delay,
    width,
    detune,
    shimmer,
    formant,
    phaser
};

inline constexpr std::size_t numFxControls = 12;

using FxControlValues = std::array<double, numFxControls>;

constexpr std::size_t index (FxControl c) noexcept
{
    return static_cast<std::size_t> (c);
}
} // namespace solvane
