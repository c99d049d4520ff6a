#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace solvane
{
// What the page publisher talks to besides the processor. The editor answers them with its browser, the
// high-resolution clock and its own place on the screen; tests answer them without a browser.

// Where native events go: one named event with its JSON value.
class PageEventSink
{
public:
    virtual ~PageEventSink() = default;
    virtual void emitToPage (const juce::Identifier& event, const juce::var& payload) = 0;
};

// Milliseconds of a monotonic clock (juce::Time::getMillisecondCounterHiRes in the editor).
class PublisherClock
{
public:
    virtual ~PublisherClock() = default;
    virtual double nowMs() = 0;
};

// The editor's window as the window motion and the light see it.
class EditorScreen
{
public:
    virtual ~EditorScreen() = default;
    // The editor's top-left corner in screen coordinates.
    virtual juce::Point<int> screenPosition() = 0;
    // The editor's own bounds mapped to screen coordinates (their size is what the light uses).
    virtual juce::Rectangle<int> screenArea() = 0;
    // Visible, and on a showing parent or an unminimised window.
    virtual bool isShowing() = 0;
    // The total area of the display that holds most of the given screen area; none without displays.
    virtual std::optional<juce::Rectangle<int>> displayTotalArea (juce::Rectangle<int> area) = 0;
};
} // namespace solvane
