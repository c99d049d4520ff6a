#pragma once

#include <cstdint>

namespace solvane
{

// Turns rendered samples into whole 60 Hz dish ticks. The phase and tick count travel with the host
// state; samples per tick are recomputed at every prepare.
struct TickClock
{
    double samplesPerTick = 735.0;  // sample rate / 60; 44.1 kHz until the first prepare
    double phase = 0.0;             // samples since the last whole tick, 0 <= phase < samplesPerTick
    std::uint64_t tickCount = 0;    // whole ticks counted

    // Adds samples; returns how many whole ticks they completed (the caller steps the dish that often).
    std::uint32_t advance (std::uint64_t samples) noexcept;

    // Sets samples per tick for a new sample rate, keeping the phase at the same fraction of a tick.
    // A rate that is not finite and positive counts as 44.1 kHz. The tick count does not change.
    void retime (double sampleRate) noexcept;
};

} // namespace solvane
