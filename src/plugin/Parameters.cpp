/*
 * Builds the host's parameter layout from the shared table, one float parameter per entry.
 */
#include "plugin/Parameters.h"

namespace solvane
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Each range runs from 0 to 1, continuous and without skew, and starts at 0.
    for (const auto& info : parameterInfos)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { info.id, 1 },
                                                                 info.name,
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f, false),
                                                                 0.0f));
    return layout;
}
} // namespace solvane
