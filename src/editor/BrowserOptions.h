#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace solvane
{
class PageEventHandlers;

// The product's WebView2 settings: the WebView2 back end with its own profile folder (status bar, error
// page, background and loader at their defaults). Built on every platform so that it can be checked
// everywhere, but handed to the browser only on Windows: other back ends refuse options they cannot
// honour.
juce::WebBrowserComponent::Options makeWebView2Options();

// The editor's browser: WebView2 settings (Windows), the native event bridge, the page served from memory
// and one listener per page event, in the page's fixed order, each bound to the given handlers.
juce::WebBrowserComponent::Options makeBrowserOptions (PageEventHandlers& handlers);
} // namespace solvane
