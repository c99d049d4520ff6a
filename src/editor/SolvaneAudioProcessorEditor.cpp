/*
 * Ties the browser, the event handlers and the publisher to the life of the plug-in window. The
 * constructor creates the browser from options bound to the handlers, sizes the window and starts
 * the timer; each tick lets the publisher send events back through the sink to the browser.
 * Destruction runs the other way: timer, gestures, holds, then browser.
 */
#include "editor/SolvaneAudioProcessorEditor.h"

#include "editor/BrokenPipeGuard.h"
#include "editor/BrowserLibraries.h"
#include "editor/BrowserOptions.h"
#include "plugin/EditorFactory.h"
#include "plugin/Processor.h"

namespace solvane
{
SolvaneAudioProcessorEditor::SolvaneAudioProcessorEditor (SolvaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      solvaneProcessor (p),
      publisher (p, sink, clock, place),
      handlers (p, publisher)
{
    {
        // The guard's scope spans the creation of the browser and its first navigation.
        const BrokenPipeGuard guard;
        browser = std::make_unique<EmbeddedUiBrowser> (makeBrowserOptions (handlers));
        keepBrowserLibrariesLoaded();
        addAndMakeVisible (*browser);
        browser->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    }

    setResizable (true, true);
    fittedSize = editorSizeForDisplay ({});
    applySizeLimits();
    // The browser exists by now, so the resize this causes also lays it out.
    setSize (fittedSize.width, fittedSize.height);

    startTimer (16);
}

SolvaneAudioProcessorEditor::~SolvaneAudioProcessorEditor()
{
    // Stopped first, so that no tick publishes during the teardown.
    stopTimer();
    handlers.endOpenGestures();
    // The list is built before the callback lock is taken, so the audio thread never waits for it.
    const auto available = solvaneProcessor.getAvailableSpecies();
    solvaneProcessor.releaseEditorHolds (available);

    const BrokenPipeGuard guard;
    // Reset here, inside the guard and while the handlers its listeners use are still alive. The
    // pointer is null from then on, which emitToPage and resized check for.
    browser.reset();
}

// The fitted size is also the minimum: the window can grow up to the maximum but not shrink below
// the fit.
void SolvaneAudioProcessorEditor::applySizeLimits()
{
    if (auto* constrainer = getConstrainer())
        constrainer->setSizeLimits (fittedSize.width, fittedSize.height, editorMaximumSize.width,
                                    editorMaximumSize.height);
}

void SolvaneAudioProcessorEditor::parentHierarchyChanged()
{
    // Created while the main display was current, the editor may land on another one: fit it once.
    if (! refitApplies (refitDone, getParentComponent() != nullptr, {getWidth(), getHeight()}, fittedSize))
        return;

    // Set before the bounds change and even when the size turns out equal, so a later or nested
    // hierarchy change does not fit the window again.
    refitDone = true;
    const auto size = editorSizeForDisplay (localAreaToGlobal (getLocalBounds()));
    if (size == fittedSize)
        return;
    fittedSize = size;
    applySizeLimits();
    setBounds (getX(), getY(), size.width, size.height);
}

void SolvaneAudioProcessorEditor::resized()
{
    if (browser != nullptr)
        browser->setBounds (0, 0, getWidth(), getHeight());
}

void SolvaneAudioProcessorEditor::timerCallback()
{
    publisher.tick();
}

void SolvaneAudioProcessorEditor::BrowserSink::emitToPage (const juce::Identifier& event, const juce::var& payload)
{
    if (editor.browser == nullptr)
        return;
    const BrokenPipeGuard guard;
    editor.browser->emitEventIfBrowserIsVisible (event, payload);
}

std::optional<juce::Rectangle<int>>
SolvaneAudioProcessorEditor::WindowPlace::displayTotalArea (juce::Rectangle<int> area)
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (area))
        return display->totalArea;
    return std::nullopt;
}

juce::AudioProcessorEditor* createProcessorEditor (SolvaneAudioProcessor& processor)
{
    // Ownership of the editor passes to the caller.
    return new SolvaneAudioProcessorEditor (processor);
}
} // namespace solvane
