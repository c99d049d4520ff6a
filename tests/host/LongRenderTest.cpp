// Minutes of playing through the VST3 host: notes, controllers, control sweeps and rate changes. The
// output stays finite and under the chain's ceiling of -1 dBFS throughout.

#include "HostKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// -1 dBFS as a linear sample value: 10^(-1/20) is about 0.89125.
constexpr float ceiling = 0.8912509381337456f;

// Walks the stretch in random gaps of 0.05 to 0.65 s (2400 to 31200 samples at 48 kHz), so events
// come out in time order.
std::vector<solvane::host::TimedMidi> phrase (juce::Random& random, double rate, int numSamples)
{
    std::vector<solvane::host::TimedMidi> midi;
    int note = 60;
    for (int at = 0; at < numSamples; at += static_cast<int> (rate * (0.05 + random.nextDouble() * 0.6)))
    {
        switch (random.nextInt (10))
        {
            case 0: midi.push_back ({ at, juce::MidiMessage::pitchWheel (1, random.nextInt (16384)) }); break;
            case 1: midi.push_back ({ at, juce::MidiMessage::controllerEvent (1, 1, random.nextInt (128)) }); break;
            case 2: midi.push_back ({ at, juce::MidiMessage::controllerEvent (1, 64, random.nextBool() ? 127 : 0) }); break;
            // Controllers 120 to 123 are MIDI channel mode messages, among them all sound off and
            // all notes off.
            case 3: midi.push_back ({ at, juce::MidiMessage::controllerEvent (1, 120 + random.nextInt (4), 0) }); break;
            // Six draws in ten land here. The previous note ends at the sample where the next
            // starts, so one key is down at a time. Velocity starts at 0.2 because a note-on with
            // velocity zero means note-off.
            default:
                midi.push_back ({ at, juce::MidiMessage::noteOff (1, note) });
                note = random.nextInt (128);
                midi.push_back ({ at, juce::MidiMessage::noteOn (1, note, 0.2f + 0.8f * random.nextFloat()) });
                break;
        }
    }
    return midi;
}

std::vector<solvane::host::TimedParameter> sweeps (juce::Random& random, double rate, int numSamples)
{
    std::vector<solvane::host::TimedParameter> changes;
    // One change every 20 ms, which is 441 samples at 22050 Hz.
    for (int at = 0; at < numSamples; at += static_cast<int> (rate * 0.02))
    {
        const int parameter = random.nextInt (12);
        // Mostly gentle moves, sometimes a jump to an extreme.
        const float value = random.nextInt (8) == 0 ? (random.nextBool() ? 1.0f : 0.0f) : random.nextFloat();
        changes.push_back ({ at, parameter, value });
    }
    return changes;
}
} // namespace

TEST (LongRender, StaysFiniteAndUnderTheCeiling)
{
    auto plugin = solvane::host::loadVst3 (solvane::host::bundleFromEnvironment ({}), 48000.0, 512);
    ASSERT_TRUE (plugin) << plugin.error;
    auto& instance = *plugin.instance;
    // The fixed seed repeats the draws from run to run. One generator serves all stretches, so
    // changing an early stretch also changes the input of the later ones.
    juce::Random random (20261226);

    struct Stretch
    {
        double rate;
        int block;
        double seconds;
    };
    const Stretch stretches[] = { { 44100.0, 512, 50.0 }, { 96000.0, 1024, 30.0 }, { 22050.0, 64, 30.0 }, { 48000.0, 256, 50.0 } };
    for (const auto& s : stretches)
    {
        SCOPED_TRACE (juce::String (s.rate) + " Hz");
        // The same instance is prepared again at each new rate and block size, with no release in
        // between.
        instance.prepareToPlay (s.rate, s.block);
        const int n = static_cast<int> (s.seconds * s.rate);
        auto out = solvane::host::render (instance, phrase (random, s.rate, n), sweeps (random, s.rate, n), n, s.block);
        const auto levels = solvane::host::measure (out);
        EXPECT_TRUE (levels.finite);
        EXPECT_LE (levels.peak, ceiling);
        // Silence would pass both checks above; this floor makes sure the instance really sounded.
        EXPECT_GT (levels.rms, 1e-4);
    }
    instance.releaseResources();
}
