#include "plugin/Processor.h"

#include "plugin/EditorFactory.h"
#include "plugin/Parameters.h"

#include <cmath>

namespace solvane
{
SolvaneAudioProcessor::SolvaneAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("solvane"), createParameterLayout()),
      asyncOwner (std::make_shared<AsyncOwner>())
{
    for (std::size_t i = 0; i < numFxControls; ++i)
    {
        parameterRefs[i] = dynamic_cast<juce::AudioParameterFloat*> (parameters.getParameter (parameterInfos[i].id));
        jassert (parameterRefs[i] != nullptr);
    }

    const juce::ScopedLock sl (asyncOwner->lock);
    asyncOwner->owner = this;
}

SolvaneAudioProcessor::~SolvaneAudioProcessor()
{
    {
        // From here every call still queued for the message thread does nothing; a running one
        // finishes first, because it holds this lock.
        const juce::ScopedLock sl (asyncOwner->lock);
        asyncOwner->owner = nullptr;
    }
    stopTimer();
    // What the timer has not written yet: slots, then seen keys, discoveries and statistics, each only
    // when everything before it was written.
    writePendingStoreWork();
    asyncOwner.reset();
}

bool SolvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

FxControlValues SolvaneAudioProcessor::getParameterSnapshot() const noexcept
{
    FxControlValues values {};
    for (std::size_t i = 0; i < numFxControls; ++i)
    {
        const double v = static_cast<double> (parameterRefs[i]->get());
        values[i] = std::isfinite (v) ? std::clamp (v, 0.0, 1.0) : 0.0;
    }
    return values;
}

juce::AudioProcessorEditor* SolvaneAudioProcessor::createEditor()
{
    return createProcessorEditor (*this);
}
} // namespace solvane

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new solvane::SolvaneAudioProcessor();
}
