#include "plugin/Processor.h"

#include <cmath>

namespace solvane
{
double SolvaneAudioProcessor::sanitiseSampleRate (double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate) || sampleRate < 1000.0 || sampleRate > 384000.0)
        return 44100.0;
    return sampleRate;
}

int SolvaneAudioProcessor::sanitiseBlockSize (int blockSize) noexcept
{
    return std::clamp (blockSize, 1, 65536);
}

void SolvaneAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    [[maybe_unused]] const double rate = sanitiseSampleRate (sampleRate);

    const juce::ScopedLock sl (getCallbackLock());
    prepared.exchange (false);
    preparedBlockSize = 0;

    preparedBlockSize = sanitiseBlockSize (maximumExpectedSamplesPerBlock);
    prepared.store (true);
}

void SolvaneAudioProcessor::releaseResources()
{
    const juce::ScopedLock sl (getCallbackLock());
    if (! prepared.load())
        return;
    prepared.store (false);
    preparedBlockSize = 0;
}

void SolvaneAudioProcessor::reset()
{
    const juce::ScopedLock sl (getCallbackLock());
}
} // namespace solvane
