#pragma once

#include "editor/EditorSizing.h"
#include "editor/EmbeddedUiBrowser.h"
#include "editor/PageEventHandlers.h"
#include "editor/PagePublisher.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace solvane
{
class SolvaneAudioProcessor;

// The plug-in's window: one browser that fills it and shows the page served from memory. The editor owns
// what the page talks to: the event handlers and the 16 ms publisher.
class SolvaneAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit SolvaneAudioProcessorEditor (SolvaneAudioProcessor& processor);
    ~SolvaneAudioProcessorEditor() override;

    void parentHierarchyChanged() override;
    void resized() override;

    EditorSize getFittedSize() const noexcept { return fittedSize; }
    PageEventHandlers& getPageEventHandlers() noexcept { return handlers; }

private:
    void timerCallback() override;
    void applySizeLimits();

    struct BrowserSink final : PageEventSink
    {
        explicit BrowserSink (SolvaneAudioProcessorEditor& e)
            : editor (e)
        {
        }
        void emitToPage (const juce::Identifier& event, const juce::var& payload) override;
        SolvaneAudioProcessorEditor& editor;
    };

    struct HighResolutionClock final : PublisherClock
    {
        double nowMs() override { return juce::Time::getMillisecondCounterHiRes(); }
    };

    struct WindowPlace final : EditorScreen
    {
        explicit WindowPlace (juce::Component& c)
            : component (c)
        {
        }
        juce::Point<int> screenPosition() override { return component.getScreenPosition(); }
        juce::Rectangle<int> screenArea() override { return component.localAreaToGlobal (component.getLocalBounds()); }
        bool isShowing() override { return component.isShowing(); }
        std::optional<juce::Rectangle<int>> displayTotalArea (juce::Rectangle<int> area) override;
        juce::Component& component;
    };

    SolvaneAudioProcessor& solvaneProcessor;
    EditorSize fittedSize;
    bool refitDone = false;

    BrowserSink sink{*this};
    HighResolutionClock clock;
    WindowPlace place{*this};
    PagePublisher publisher;
    PageEventHandlers handlers;

    // Last: destroyed first (at the end of the destructor), with the listeners bound to the handlers.
    std::unique_ptr<EmbeddedUiBrowser> browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaneAudioProcessorEditor)
};
} // namespace solvane
