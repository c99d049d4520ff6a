#pragma once

#include "engine/fx/FxControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace solvane
{
struct ParameterInfo
{
    const char* id;
    const char* name;
};

// Host parameter ids and names, in FxControl order. Ids are what hosts save automation under: never
// rename them.
inline constexpr std::array<ParameterInfo, numFxControls> parameterInfos { {
    { "filter", "Filter" },
    { "attack", "Attack" },
    { "chorus", "Chorus" },
    { "reverb", "Reverb" },
    { "sub", "Sub Osc" },
    { "sat", "Saturation" },
    { "delay", "Delay" },
    { "width", "Stereo Width" },
    { "detune", "Detune" },
    { "shimmer", "Shimmer" },
    { "formant", "Formant" },
    { "phaser", "Phaser" },
} };

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace solvane
