/*
 * Makes a tone by reading one wavetable at a phase whose speed follows the output of a second one.
 * configure stores the tables, ratio and depth, then hands over to setFrequency, which derives the
 * values that depend on pitch. After that, tick yields one sample and renderBlock a run; both
 * advance the same two phases by the same rules, so either continues where the other stopped.
 */
#pragma once

#include "engine/voices/VoiceKernels.h"
#include "engine/wavetables/WaveTableSet.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace solvane
{
// Two-operator FM: the modulator's table output bends the carrier's frequency.
struct FmPair
{
    const WaveTableSet* carrierTables = nullptr; // a missing operator reads 0
    const WaveTableSet* modulatorTables = nullptr;
    double baseFrequency = 440.0;
    double modulatorFrequency = 440.0;
    double deviation = 0.0; // Hz
    double ratio = 1.0;
    double index = 0.0;
    double gain = 0.0;
    double sampleRate = 44100.0;
    std::int32_t carrierSlot = 0;
    std::int32_t modulatorSlot = 0;
    double carrierPhase = 0.0;   // radians
    double modulatorPhase = 0.0; // radians

    // Keeps both phases.
    void configure (const WaveTableSet* carrier, const WaveTableSet* modulator, double newRatio, double newIndex,
                    double frequency, double trimDb, double newSampleRate) noexcept
    {
        carrierTables = carrier;
        modulatorTables = modulator;
        ratio = newRatio;
        index = newIndex;
        gain = std::pow (10.0, trimDb / 20.0);
        sampleRate = newSampleRate;
        // Comes last because it multiplies by the ratio and index stored above.
        setFrequency (frequency);
    }

    void setFrequency (double frequency) noexcept
    {
        baseFrequency = frequency;
        modulatorFrequency = frequency * ratio;
        // An index of 2 at 440 Hz gives 880 Hz, so the depth in Hz follows the pitch.
        deviation = frequency * index;
        // Slots only matter with a carrier; the recipes always resolve both operators.
        if (carrierTables != nullptr)
        {
            // The 1 Hz floor keeps zero and negative frequencies away from the slot lookup.
            carrierSlot = slotForFrequency (std::max (frequency, 1.0));
            modulatorSlot = slotForFrequency (std::max (frequency * ratio, 1.0));
        }
    }

    void setPhase (double phase) noexcept
    {
        carrierPhase = phase;
        modulatorPhase = phase;
    }

    // tick for n samples into out; phases and m are work space of n samples each.
    void renderBlock (double* out, std::size_t n, double* phases, double* m, const VoiceKernels& kernels) noexcept
    {
        constexpr double twoPi = 2.0 * std::numbers::pi;
        const double modulatorIncrement = twoPi * modulatorFrequency / sampleRate;
        for (std::size_t j = 0; j < n; ++j)
        {
            phases[j] = modulatorPhase;
            modulatorPhase += modulatorIncrement;
            // One subtraction is enough while the modulator runs below the sample rate, as each
            // step is then less than a full turn.
            if (modulatorPhase > twoPi)
                modulatorPhase -= twoPi;
        }
        if (modulatorTables != nullptr)
        {
            const WaveTableView view = modulatorTables->view (modulatorSlot);
            // Read at unit gain, since deviation does the scaling in the carrier loop.
            kernels.readTable (view.samples, view.length, phases, m, n, 1.0, false);
        }
        else
        {
            std::fill (m, m + n, 0.0);
        }

        // Needs the finished modulator run, as each carrier step depends on m[j]. The phase is
        // stored before it moves, just as tick reads before it advances.
        for (std::size_t j = 0; j < n; ++j)
        {
            phases[j] = carrierPhase;
            carrierPhase += twoPi * (baseFrequency + deviation * m[j]) / sampleRate;
            // With a 440 Hz base and 880 Hz deviation, m[j] = -1 gives -440 Hz: the phase runs
            // down and gains a turn once below 0.
            if (carrierPhase > twoPi)
                carrierPhase -= twoPi;
            else if (carrierPhase < 0.0)
                carrierPhase += twoPi;
        }
        if (carrierTables != nullptr)
        {
            const WaveTableView view = carrierTables->view (carrierSlot);
            kernels.readTable (view.samples, view.length, phases, out, n, gain, false);
        }
        else
        {
            // The product keeps the sign of zero that tick gets from c * gain.
            for (std::size_t j = 0; j < n; ++j)
                out[j] = 0.0 * gain;
        }
    }

    double tick() noexcept
    {
        constexpr double twoPi = 2.0 * std::numbers::pi;
        // Both tables are read before either phase moves.
        const double m = modulatorTables != nullptr ? modulatorTables->read (modulatorSlot, modulatorPhase) : 0.0;
        const double c = carrierTables != nullptr ? carrierTables->read (carrierSlot, carrierPhase) : 0.0;
        modulatorPhase += twoPi * modulatorFrequency / sampleRate;
        carrierPhase += twoPi * (baseFrequency + deviation * m) / sampleRate;
        // Deep modulation can drive the carrier backwards, so its phase wraps both ways.
        if (carrierPhase > twoPi)
            carrierPhase -= twoPi;
        else if (carrierPhase < 0.0)
            carrierPhase += twoPi;
        if (modulatorPhase > twoPi)
            modulatorPhase -= twoPi;
        return c * gain;
    }
};
} // namespace solvane
