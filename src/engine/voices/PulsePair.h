/*
 * Two oscillators read one sawtooth table set, and their scaled difference is the pulse. configure
 * comes first, as it alone sets the width and gain; setFrequency and setPhase then steer both
 * oscillators alike, and tick advances both by one sample.
 */
#pragma once

#include "engine/wavetables/WaveOscillator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace solvane
{
// A pulse as the difference of two sawtooths, the second delayed by the pulse width.
struct PulsePair
{
    double gain = 0.0;
    WaveOscillator oscA;
    WaveOscillator oscB;

    void configure (const WaveTableSet* sawtooth, double pulseWidth, double frequency, double trimDb, double sampleRate) noexcept
    {
        gain = std::pow (10.0, trimDb / 20.0);
        const double width = std::clamp (pulseWidth, 0.0, 0.5);
        // A width of 0.25 gives a quarter turn, pi / 2; the clamp stops at half a turn.
        const double offset = width * 360.0 * std::numbers::pi / 180.0;
        const double offsetGain = sawtooth != nullptr ? sawtooth->phaseGain (offset) : 1.0;
        oscA.configure (sawtooth, 0.0, frequency, 1.0, sampleRate);
        oscB.configure (sawtooth, offset, frequency, offsetGain, sampleRate);
    }

    void setFrequency (double frequency) noexcept
    {
        oscA.frequency = frequency;
        oscA.chooseSlot();
        oscB.frequency = frequency;
        oscB.chooseSlot();
    }

    void setPhase (double phase) noexcept
    {
        oscA.phase = phase;
        oscB.phase = phase;
    }

    double tick() noexcept
    {
        const double b = oscB.tick();
        return (b - oscA.tick()) * gain;
    }
};
} // namespace solvane
