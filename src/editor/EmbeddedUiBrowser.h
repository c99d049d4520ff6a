#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace solvane
{
// The page may show only what the resource provider serves (the root and anything below it) or the empty
// page; a link, a dropped file or a script that leads anywhere else is refused and the page stays.
bool isAllowedNavigation (const juce::String& url, const juce::String& resourceRoot);

// The editor's web view: a plain WebBrowserComponent whose navigation is held to the page's own root.
class EmbeddedUiBrowser : public juce::WebBrowserComponent
{
public:
    using juce::WebBrowserComponent::WebBrowserComponent;

    bool pageAboutToLoad (const juce::String& newURL) override;
};
} // namespace solvane
