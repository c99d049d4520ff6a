#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace solvane
{
class SolvaneAudioProcessor;

// The web editor, built by the editor layer; declared here so that the processor names no editor header.
juce::AudioProcessorEditor* createProcessorEditor (SolvaneAudioProcessor& processor);
} // namespace solvane
