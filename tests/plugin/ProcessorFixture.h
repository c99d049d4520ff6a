/*
 * Plays the host for the processor tests: a rig builds a processor, prepares it at once and pushes
 * audio and MIDI through it on the calling thread. render() cuts a long stretch into blocks, moves
 * each event to its place inside the block that contains it, and joins the output of block(). Free
 * helpers make MIDI messages on channel 1 and measure or compare the buffers that come back.
 */
#pragma once

#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace solvane::test
{
struct TimedMidi
{
    int position;
    juce::MidiMessage message;
};

// A processor driven the way a host drives it: prepare, then blocks under the callback lock.
struct ProcessorRig
{
    std::unique_ptr<SolvaneAudioProcessor> processor = std::make_unique<SolvaneAudioProcessor>();

    explicit ProcessorRig (double rate = 48000.0, int block = 512, int channels = 2)
    {
        // The layout has to be settled before prepareToPlay; block() and render() then size their
        // buffers from the resulting channel count.
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            processor->setBusesLayout (mono);
        }
        processor->prepareToPlay (rate, block);
    }

    SolvaneAudioProcessor& operator*() { return *processor; }
    SolvaneAudioProcessor* operator->() { return processor.get(); }

    // One host block of n samples with the given events (positions inside the block).
    juce::AudioBuffer<float> block (int n, const std::vector<TimedMidi>& events = {}, bool bypass = false)
    {
        // JUCE leaves the samples of a new buffer undefined, so silence in the result means that
        // the processor wrote it.
        juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), n);
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent (e.message, e.position);
        const juce::ScopedLock sl (processor->getCallbackLock());
        if (bypass)
            processor->processBlockBypassed (buffer, midi);
        else
            processor->processBlock (buffer, midi);
        return buffer;
    }

    // n samples in host blocks of blockSize; events at absolute positions.
    juce::AudioBuffer<float> render (int n, int blockSize, const std::vector<TimedMidi>& events = {})
    {
        juce::AudioBuffer<float> out (processor->getTotalNumOutputChannels(), n);
        for (int start = 0; start < n; start += blockSize)
        {
            // The last block may be shorter: 96,000 samples in blocks of 512 end with one of 256.
            const int len = std::min (blockSize, n - start);
            std::vector<TimedMidi> inBlock;
            // The range is half open, so an event on a block boundary goes to the later block and
            // is sent once. Events at n or beyond are not sent.
            for (const auto& e : events)
                if (e.position >= start && e.position < start + len)
                    inBlock.push_back ({ e.position - start, e.message });
            auto b = block (len, inBlock);
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.copyFrom (ch, start, b, ch, 0, len);
        }
        return out;
    }
};

inline juce::MidiMessage noteOn (int note, float velocity = 0.8f) { return juce::MidiMessage::noteOn (1, note, velocity); }
inline juce::MidiMessage noteOff (int note) { return juce::MidiMessage::noteOff (1, note); }
inline juce::MidiMessage cc (int controller, int value) { return juce::MidiMessage::controllerEvent (1, controller, value); }

// Looks at samples from "from" up to but not including "to"; a negative "to" means the end of the
// buffer.
inline double peak (const juce::AudioBuffer<float>& b, int from = 0, int to = -1)
{
    if (to < 0)
        to = b.getNumSamples();
    double p = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            p = std::max (p, static_cast<double> (std::abs (b.getSample (ch, i))));
    return p;
}

// Exact comparison without tolerance. A NaN sample makes a buffer differ even from itself.
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}
} // namespace solvane::test
