#pragma once

#include "plugin/PublishedState.h"

#include <array>

namespace solvane
{
inline constexpr std::size_t scopeWavePoints = 512;

using ScopeWave = std::array<float, scopeWavePoints>;
using ScopeBars = std::array<float, scopeBarCount>;

// The symmetric Blackman window of the scope's transform, built once per process on first use.
const std::array<double, scopeFftSize>& scopeWindow();

// One picture of the scope from the ring: 512 waveform points that start at a rising zero crossing, and
// 32 bars from 50 Hz to 16 kHz on a -70..0 dB scale over a spectrum smoothed from call to call. Message
// thread only; it is the sole user of the buffer's analysis fields. The ring may be overwritten while
// this reads it, which disturbs at most one picture.
void analyseScope (ScopeBuffer& scope, ScopeWave& wave, ScopeBars& bars) noexcept;
} // namespace solvane
