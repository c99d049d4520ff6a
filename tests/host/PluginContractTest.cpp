// What a VST3 host sees of Solvane: identity, parameters, buses, fixed answers, and surviving odd
// preparations. The bundle is loaded through JUCE's VST3 hosting, as a workstation would load it.

#include "HostKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using solvane::host::LoadedPlugin;

// Each call gives a new instance, not yet prepared by the test. The check here only records a
// failure and still returns the plug-in, since a fatal GoogleTest assertion needs a void function;
// callers must therefore assert on the result before they use its instance.
LoadedPlugin load (double rate = 48000.0, int block = 512)
{
    const auto bundle = solvane::host::bundleFromEnvironment ({});
    auto plugin = solvane::host::loadVst3 (bundle, rate, block);
    EXPECT_TRUE (plugin) << plugin.error;
    return plugin;
}

// One row of the parameter contract: the plug-in's own string id, which the host sees only as a
// hash, and the name shown to the user.
struct ExpectedParameter
{
    const char* id;
    const char* name;
};

// The order is part of the contract: row i is compared with the host's parameter i, and the bypass
// is expected at index 12, straight after the last row. Adding or moving a row means changing the
// counts in the test as well.
constexpr ExpectedParameter expectedParameters[] = {
    { "filter", "Filter" }, { "attack", "Attack" },         { "chorus", "Chorus" }, { "reverb", "Reverb" },
    { "sub", "Sub Osc" },   { "sat", "Saturation" },        { "delay", "Delay" },   { "width", "Stereo Width" },
    { "detune", "Detune" }, { "shimmer", "Shimmer" },       { "formant", "Formant" }, { "phaser", "Phaser" },
};
} // namespace

TEST (PluginContract, IdentityAsTheHostSeesIt)
{
    auto plugin = load();
    ASSERT_TRUE (plugin);
    const auto& d = plugin.description;
    EXPECT_EQ (d.name, "Solvane");
    EXPECT_EQ (d.manufacturerName, "Solvane");
    EXPECT_EQ (d.version, "1.0.1");
    EXPECT_EQ (d.category, "Instrument|Synth");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.isInstrument);

    auto& instance = *plugin.instance;
    EXPECT_EQ (instance.getName(), "Solvane");
    EXPECT_DOUBLE_EQ (instance.getTailLengthSeconds(), 10.0);
    EXPECT_TRUE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
    EXPECT_TRUE (instance.hasEditor());
    EXPECT_EQ (instance.getNumPrograms(), 0);
    EXPECT_EQ (instance.getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (instance.getBusCount (true), 0);
    // True asks for input buses and false for output buses. This one is fatal because the next
    // line dereferences output bus 0.
    ASSERT_EQ (instance.getBusCount (false), 1);
    EXPECT_EQ (instance.getBus (false, 0)->getName(), "Output");
}

TEST (PluginContract, TwelveParametersThenTheWrappersBypass)
{
    auto plugin = load();
    ASSERT_TRUE (plugin);
    const auto& parameters = plugin.instance->getParameters();
    // Fatal, because indexes 0 to 12 are read below without another check.
    ASSERT_GT (parameters.size(), 12);

    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (expectedParameters[i].id);
        // The parameter id is offered by the hosted parameter class, not by the plain base class
        // that the list holds, hence the cast.
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (64), expectedParameters[i].name);
        EXPECT_FLOAT_EQ (p->getDefaultValue(), 0.0f);
        EXPECT_FLOAT_EQ (p->getValue(), 0.0f);
        EXPECT_TRUE (p->isAutomatable());
        // The VST3 parameter id is the wrapper's hash of the plug-in's own string id.
        const auto vstId = juce::VST3ClientExtensions::convertJuceParameterId (expectedParameters[i].id, true);
        // The hash is a number while the host reports ids as text, so it is turned into a string
        // before the comparison.
        EXPECT_EQ (p->getParameterID(), juce::String (vstId));
    }

    // JUCE's VST3 wrapper adds a bypass parameter of its own right after the plug-in's parameters (the
    // processor itself has none); the rest it adds are the MIDI controller stand-ins that let VST3 hosts
    // deliver pitch bend, modulation and sustain.
    EXPECT_EQ (parameters[12]->getName (64), "Bypass");
    for (int i = 13; i < parameters.size(); ++i)
        ASSERT_TRUE (parameters[i]->getName (64).startsWith ("MIDI CC ")) << i;
}

TEST (PluginContract, MonoAndStereoOutputOnly)
{
    auto plugin = load();
    ASSERT_TRUE (plugin);
    auto& instance = *plugin.instance;

    // Builds a layout with no input bus and exactly one output bus, the shape that the instrument
    // itself has.
    auto layoutWith = [] (const juce::AudioChannelSet& output) {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (output);
        return layout;
    };
    EXPECT_EQ (instance.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    // These four calls only ask whether a layout would be accepted; the setBusesLayout calls
    // further down really apply one.
    EXPECT_TRUE (instance.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (instance.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (instance.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE (instance.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::quadraphonic())));

    EXPECT_TRUE (instance.setBusesLayout (layoutWith (juce::AudioChannelSet::mono())));
    EXPECT_EQ (instance.getTotalNumOutputChannels(), 1);
    // Tried while mono is active; the stereo request after it shows that a refusal does not block
    // later changes.
    EXPECT_FALSE (instance.setBusesLayout (layoutWith (juce::AudioChannelSet::create5point1())));
    EXPECT_TRUE (instance.setBusesLayout (layoutWith (juce::AudioChannelSet::stereo())));
    EXPECT_EQ (instance.getTotalNumOutputChannels(), 2);
}

TEST (PluginContract, SurvivesOddPreparations)
{
    // One instance goes through all the cases in turn, so whatever an odd preparation leaves
    // behind is carried into the next one.
    auto plugin = load();
    ASSERT_TRUE (plugin);
    auto& instance = *plugin.instance;

    struct Case
    {
        double rate;
        int block;
    };
    // Ordinary settings alternate with NaN, infinite and zero rates and with zero, negative and
    // huge block sizes, so a normal case also has to work after a bad one.
    const Case cases[] = {
        { 44100.0, 512 },   { 48000.0, 0 },       { std::numeric_limits<double>::quiet_NaN(), 256 },
        { 400000.0, 64 },   { 96000.0, 1000000 }, { 0.0, -1 },
        { 1000.0, 1 },      { 384000.0, 4096 },   { std::numeric_limits<double>::infinity(), 128 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.block));
        instance.prepareToPlay (c.rate, c.block);
        // Gives work that the preparation posted to the message thread a chance to run before the
        // first block.
        solvane::host::pumpMessages (5);

        juce::MidiBuffer midi;
        // Sample 0 is the one position that also lies inside a block of a single sample.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.7f), 0);
        // A host never delivers more than the block size it prepared with.
        const int largest = std::max (1, c.block);
        // Block sizes of 0 and -1 are raised to 1, so no buffer is empty. Block 64 gives lengths
        // 1, 64, 64, and block 4096 gives 1, 100, 4096.
        for (const int length : { 1, std::min (100, largest), largest })
        {
            juce::AudioBuffer<float> buffer (2, length);
            buffer.clear();
            {
                // Processing runs under the callback lock, as JUCE hosts do it, and the inner
                // scope frees the lock before the samples are examined.
                const juce::ScopedLock sl (instance.getCallbackLock());
                instance.processBlock (buffer, midi);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        }
        // Closes the preparation at the top of the loop, so each case starts from a released
        // instance.
        instance.releaseResources();
    }
}
