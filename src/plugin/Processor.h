#pragma once

#include "engine/fx/FxControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace solvane
{
class SolvaneAudioProcessor : public juce::AudioProcessor,
                              private juce::Timer
{
public:
    // Shared with every call the processor posts to the message thread, so that a call still queued
    // when the processor is destroyed finds `owner` null and does nothing.
    struct AsyncOwner
    {
        juce::CriticalSection lock;
        SolvaneAudioProcessor* owner = nullptr;
    };

    SolvaneAudioProcessor();
    ~SolvaneAudioProcessor() override;

    const juce::String getName() const override { return "Solvane"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 10.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The 12 control values in FxControl order: non-finite values read as 0, others clamped to [0, 1].
    FxControlValues getParameterSnapshot() const noexcept;

    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    bool isPrepared() const noexcept { return prepared.load(); }

    static double sanitiseSampleRate (double sampleRate) noexcept;
    static int sanitiseBlockSize (int blockSize) noexcept;

private:
    void timerCallback() override;

    juce::AudioProcessorValueTreeState parameters;
    std::array<juce::AudioParameterFloat*, numFxControls> parameterRefs {};

    int preparedBlockSize = 0;

    std::atomic<bool> prepared { false };
    std::shared_ptr<AsyncOwner> asyncOwner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaneAudioProcessor)
};
} // namespace solvane
