/*
 * Holds navigation to addresses beginning with the provider's root; an empty root would match
 * everything, hence the isNotEmpty test.
 */
#include "editor/EmbeddedUiBrowser.h"

namespace solvane
{
bool isAllowedNavigation (const juce::String& url, const juce::String& resourceRoot)
{
    return (resourceRoot.isNotEmpty() && url.startsWith (resourceRoot)) || url == "about:blank";
}

bool EmbeddedUiBrowser::pageAboutToLoad (const juce::String& newURL)
{
    return isAllowedNavigation (newURL, getResourceProviderRoot());
}
} // namespace solvane
