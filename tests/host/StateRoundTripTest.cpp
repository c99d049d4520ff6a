// A project saved and reopened through the VST3 host: the state the bundle hands the host comes back
// byte for byte, and instances reopened from it play exactly alike.

#include "HostKit.h"

#include <gtest/gtest.h>

namespace
{
using solvane::host::LoadedPlugin;
using solvane::host::TimedMidi;

constexpr double rate = 48000.0;
constexpr int block = 512;

LoadedPlugin loadPrepared()
{
    auto plugin = solvane::host::loadVst3 (solvane::host::bundleFromEnvironment ({}), rate, block);
    EXPECT_TRUE (plugin) << plugin.error;
    if (plugin)
        plugin.instance->prepareToPlay (rate, block);
    return plugin;
}

std::vector<TimedMidi> phrase()
{
    return { { 0, juce::MidiMessage::noteOn (1, 57, 0.9f) },
             { 30000, juce::MidiMessage::noteOn (1, 64, 0.7f) },
             { 61000, juce::MidiMessage::noteOff (1, 64) } };
}

// A project after some playing, with two controls moved.
juce::MemoryBlock playedProject()
{
    auto plugin = loadPrepared();
    if (! plugin)
        return {};
    auto& instance = *plugin.instance;
    const int filter = solvane::host::findParameter (instance, "Filter");
    const int reverb = solvane::host::findParameter (instance, "Reverb");
    solvane::host::render (instance, phrase(), { { 0, filter, 0.6f }, { 20000, reverb, 0.4f } }, 100100, block);
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    instance.releaseResources();
    return state;
}
} // namespace

TEST (StateRoundTrip, AReopenedInstanceSavesTheSameBytes)
{
    const auto saved = playedProject();
    ASSERT_GT (saved.getSize(), 5000u);

    auto plugin = loadPrepared();
    ASSERT_TRUE (plugin);
    plugin.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    plugin.instance->getStateInformation (again);
    EXPECT_EQ (again, saved);
    EXPECT_FLOAT_EQ (
        plugin.instance->getParameters()[solvane::host::findParameter (*plugin.instance, "Filter")]->getValue(), 0.6f);
    plugin.instance->releaseResources();
}

TEST (StateRoundTrip, InstancesReopenedFromOneProjectPlayAlike)
{
    const auto saved = playedProject();
    ASSERT_GT (saved.getSize(), 5000u);

    // Two reopened instances, and one fresh one for contrast: its newly seeded dish sings otherwise.
    std::vector<juce::AudioBuffer<float>> outputs;
    for (int i = 0; i < 3; ++i)
    {
        auto plugin = loadPrepared();
        ASSERT_TRUE (plugin);
        if (i < 2)
            plugin.instance->setStateInformation (saved.getData(), (int) saved.getSize());
        outputs.push_back (solvane::host::render (*plugin.instance, phrase(), {}, 96000, block));
        plugin.instance->releaseResources();
    }

    const auto levels = solvane::host::measure (outputs[0]);
    EXPECT_TRUE (levels.finite);
    EXPECT_GT (levels.rms, 1e-4);
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < outputs[0].getNumSamples(); ++s)
            ASSERT_EQ (outputs[0].getSample (ch, s), outputs[1].getSample (ch, s))
                << "channel " << ch << ", sample " << s;

    // Fresh dishes are seeded alike too: without this the match above would also hold for a restore
    // that did nothing.
    bool differs = false;
    for (int ch = 0; ch < 2 && ! differs; ++ch)
        for (int s = 0; s < outputs[0].getNumSamples() && ! differs; ++s)
            differs = outputs[0].getSample (ch, s) != outputs[2].getSample (ch, s);
    EXPECT_TRUE (differs);
}
