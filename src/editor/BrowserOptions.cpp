/*
 * Builds the browser's configuration as one chain: the platform's back end first, then the native
 * bridge and the resource provider, then the page's listeners. Each call on the options returns a
 * changed copy and leaves its source alone, so every step has to keep the result or the setting is
 * lost. makeBrowserOptions runs the chain, starting from makeWebView2Options on Windows and
 * passing the growing options through registerWebEvent once per table entry.
 */
#include "editor/BrowserOptions.h"

#include "editor/PageEventHandlers.h"
#include "editor/WebViewProfile.h"
#include "webui/ResourceProvider.h"

namespace solvane
{
namespace
{
    // The member pointer is copied into the listener, so a call does not go back to the
    // registration; the payload is moved on to the handler.
    juce::WebBrowserComponent::Options registerWebEvent (const juce::WebBrowserComponent::Options& options,
                                                         const PageEventHandlers::Registration& registration,
                                                         PageEventHandlers& handlers)
    {
        // The handlers belong to the editor, which also owns the browser holding these listeners, so the
        // reference stays valid for as long as a listener can be called.
        return options.withEventListener (juce::Identifier (registration.event),
                                          [&handlers, handler = registration.handler] (juce::var payload)
                                          { (handlers.*handler) (std::move (payload)); });
    }
} // namespace

juce::WebBrowserComponent::Options makeWebView2Options()
{
    using Options = juce::WebBrowserComponent::Options;
    return Options()
        .withBackend (Options::Backend::webview2)
        .withWinWebView2Options (Options::WinWebView2().withUserDataFolder (webViewUserDataFolder()));
}

juce::WebBrowserComponent::Options makeBrowserOptions (PageEventHandlers& handlers)
{
#if JUCE_WINDOWS
    auto options = makeWebView2Options();
#else
    auto options = juce::WebBrowserComponent::Options();
#endif
    options = options.withNativeIntegrationEnabled (true).withResourceProvider ([] (const juce::String& path)
                                                                                { return provideResource (path); });

    for (const auto& registration : PageEventHandlers::registrations())
        options = registerWebEvent (options, registration, handlers);
    return options;
}
} // namespace solvane
