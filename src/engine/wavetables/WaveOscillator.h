#pragma once

#include "engine/wavetables/WaveTableSet.h"

#include <cstddef>
#include <cstdint>
#include <numbers>

namespace solvane
{
// One table oscillator. Without a table set it is silent.
struct WaveOscillator
{
    const WaveTableSet* tables = nullptr;
    double phaseOffset = 0.0; // radians subtracted from the phase at every read
    double frequency = 440.0;
    double gain = 0.0;
    double sampleRate = 44100.0;
    double phase = 0.0; // radians, kept in [0, 2 pi]
    std::int32_t slot = 0;

    // Keeps the running phase, so retuning or re-gaining never clicks.
    void configure (const WaveTableSet* newTables, double newPhaseOffset, double newFrequency, double newGain,
                    double newSampleRate) noexcept
    {
        tables = newTables;
        phaseOffset = newPhaseOffset;
        frequency = newFrequency;
        gain = newGain;
        sampleRate = newSampleRate;
        chooseSlot();
    }

    // Call after every frequency change: the per-sample path never touches log2.
    void chooseSlot() noexcept
    {
        if (tables != nullptr)
            slot = slotForFrequency (frequency);
    }

    // The read phases of the next n samples (phase less phaseOffset), advancing the phase as n ticks do.
    void advancePhases (double* readPhase, std::size_t n) noexcept
    {
        const double increment = 2.0 * std::numbers::pi * frequency / sampleRate;
        for (std::size_t j = 0; j < n; ++j)
        {
            readPhase[j] = phase - phaseOffset;
            phase += increment;
            if (phase > 2.0 * std::numbers::pi)
                phase -= 2.0 * std::numbers::pi;
        }
    }

    double tick() noexcept
    {
        const double sample = tables != nullptr ? tables->read (slot, phase - phaseOffset) : 0.0;
        phase += 2.0 * std::numbers::pi * frequency / sampleRate;
        if (phase > 2.0 * std::numbers::pi)
            phase -= 2.0 * std::numbers::pi;
        return sample * gain;
    }
};
} // namespace solvane
