// Through the VST3 host the instrument sings the held note: the fundamental stands well above the
// neighbouring semitones.

#include "HostKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Magnitude of one frequency in the mono sum of a stretch of the output.
double toneLevel (const juce::AudioBuffer<float>& b, int from, int to, double hz, double rate)
{
    // Goertzel's recurrence: two running values pick out a single frequency without a full
    // transform, and hz need not fall on a bin.
    const double k = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double x = 0.5 * (b.getSample (0, i) + b.getSample (1, i));
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can push the squared magnitude just below zero, where sqrt would give NaN, so it is
    // clamped first. After the division by the length, which must not be zero, a steady sine of
    // amplitude A reads about A / 2.
    return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / (to - from);
}
} // namespace

TEST (PlaysTheNote, HeldNotesSoundAtTheirPitch)
{
    constexpr double rate = 48000.0;
    auto plugin = solvane::host::loadVst3 (solvane::host::bundleFromEnvironment ({}), rate, 512);
    ASSERT_TRUE (plugin) << plugin.error;
    auto& instance = *plugin.instance;
    instance.prepareToPlay (rate, 512);

    const int notes[] = { 57, 64, 50 };
    const int perNote = static_cast<int> (rate);
    std::vector<solvane::host::TimedMidi> midi;
    for (int i = 0; i < 3; ++i)
        midi.push_back ({ i * perNote, juce::MidiMessage::noteOn (1, notes[i], 0.9f) });
    auto out = solvane::host::render (instance, midi, {}, 3 * perNote, 512);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (notes[i]);
        // Equal temperament around note 69: note 57 gives 440 * 2^(-12/12) = 220 Hz.
        const double f = 440.0 * std::pow (2.0, (notes[i] - 69) / 12.0);
        // The second half of the note's own second, samples 72000 to 96000 for i = 1, leaves the
        // onset out. No note-off is sent, so earlier notes may still sound, but no two of the
        // notes are a semitone apart.
        const int from = i * perNote + perNote / 2, to = (i + 1) * perNote;
        const double fundamental = toneLevel (out, from, to, f, rate);
        EXPECT_GT (fundamental, 1e-3);
        EXPECT_GT (fundamental, 4.0 * toneLevel (out, from, to, f * std::pow (2.0, 1.0 / 12.0), rate));
        EXPECT_GT (fundamental, 4.0 * toneLevel (out, from, to, f * std::pow (2.0, -1.0 / 12.0), rate));
    }
    instance.releaseResources();
}
