/*
 * Sums up to four oscillators that share one wave, each with its own start offset and its own
 * place in the detune spread. configure comes first, as it sets the count and spread that
 * setFrequency, setPhase and tick depend on.
 */
#pragma once

#include "engine/wavetables/WaveOscillator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace solvane
{
// 1 to 4 detuned oscillators of one wave, spread evenly in phase so their sum does not peak.
struct UnisonStack
{
    std::array<WaveOscillator, 4> oscillators {};
    std::int32_t count = 1;
    double spreadCents = 0.0;

    void configure (const WaveTableSet* tables, std::int32_t voices, double spread, double frequency, double trimDb,
                    double sampleRate) noexcept
    {
        count = std::clamp (voices, 1, 4);
        spreadCents = spread;
        // Each added oscillator lowers all of them by 1.1 dB: without trim, one plays at -7.1 dB
        // (0.442) and four at -10.4 dB each (0.302).
        const double gain = std::pow (10.0, (-6.0 - 1.1 * count + trimDb) / 20.0);
        for (int i = 0; i < count; ++i)
        {
            // Four oscillators start at 0, 90, 180 and 270 degrees.
            const double offset = 2.0 * std::numbers::pi * i / count;
            const double phaseGain = tables != nullptr ? tables->phaseGain (offset) : 1.0;
            oscillators[static_cast<std::size_t> (i)].configure (tables, offset, detunedFrequency (frequency, i), gain * phaseGain,
                                                                 sampleRate);
        }
    }

    void setFrequency (double frequency) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            auto& osc = oscillators[static_cast<std::size_t> (i)];
            osc.frequency = detunedFrequency (frequency, i);
            // The slot is chosen again after the frequency changes, oscillator by oscillator,
            // since each has its own detuned pitch.
            osc.chooseSlot();
        }
    }

    void setPhase (double phase) noexcept
    {
        for (int i = 0; i < count; ++i)
            oscillators[static_cast<std::size_t> (i)].phase = phase;
    }

    double tick() noexcept
    {
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            sum += oscillators[static_cast<std::size_t> (i)].tick();
        return sum;
    }

    // Oscillator i of N sits at (spread / (N - 1) * i - spread / 2) cents.
    double detunedFrequency (double frequency, int i) const noexcept
    {
        // A single oscillator stays at the given pitch, which also avoids dividing by zero below.
        // Three with a spread of 20 cents sit at -10, 0 and +10.
        if (count <= 1)
            return frequency;
        return frequency * std::pow (2.0, (spreadCents / (count - 1) * i - spreadCents / 2.0) / 1200.0);
    }
};
} // namespace solvane
