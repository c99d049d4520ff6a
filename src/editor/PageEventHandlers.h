#pragma once

#include "engine/fx/FxControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace solvane
{
class PagePublisher;
class SolvaneAudioProcessor;

// The native end of the page's events. Each handler reads its payload completely (and drops the event
// silently when a check fails) before it takes any lock, so the audio thread waits only for the change
// itself. The page never gets an answer; what it sees afterwards comes through the publisher. Message
// thread only.
class PageEventHandlers
{
public:
    PageEventHandlers (SolvaneAudioProcessor& processor, PagePublisher& publisher);

    void onNoteOn (juce::var payload);
    void onNoteOff (juce::var payload);
    void onReady (juce::var payload);
    void onFx (juce::var payload);
    void onFxGesture (juce::var payload);
    void onUiPage (juce::var payload);
    void onPresetSave (juce::var payload);
    void onPresetPreview (juce::var payload);
    void onPresetPreviewStop (juce::var payload);
    void onPresetRecall (juce::var payload);
    void onPresetClear (juce::var payload);
    void onScopeOn (juce::var payload);
    void onStir (juce::var payload);
    void onStirring (juce::var payload);
    void onPipetteMode (juce::var payload);
    void onReroll (juce::var payload);
    void onTheme (juce::var payload);
    void onPipettePreview (juce::var payload);
    void onPipetteDrop (juce::var payload);
    void onPipetteSeen (juce::var payload);

    // Ends every control gesture the page began and did not end. A page that reloads or closes mid-drag
    // never sends the end, and the host would keep the control in its gesture for good.
    void endOpenGestures();

    using Handler = void (PageEventHandlers::*) (juce::var);
    struct Registration
    {
        const char* event;
        Handler handler;
    };
    static constexpr std::size_t eventCount = 20;

    // Every page event with its handler, in the order the browser registers them.
    static const std::array<Registration, eventCount>& registrations();

private:
    juce::AudioProcessorParameter* controlFromPayload (const juce::var& payload) const;

    SolvaneAudioProcessor& processor;
    PagePublisher& publisher;
    std::array<bool, numFxControls> gestureOpen{};
};
} // namespace solvane
