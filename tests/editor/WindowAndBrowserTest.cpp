// The editor window's size, its one-time refit, the navigation guard, the browser profile folder and the
// browser options.

#include "EditorTestSupport.h"

#include "editor/BrowserOptions.h"
#include "editor/EditorSizing.h"
#include "editor/EmbeddedUiBrowser.h"
#include "editor/WebViewProfile.h"

using namespace solvane;
using namespace solvane::test;

TEST (EditorWindow, FittedSizeForTheDisplaysUserArea)
{
    struct Case
    {
        int width, height;
        EditorSize expected;
    };
    const Case cases[] = {
        {1024, 600, {360, 560}}, // scaled by 0.8669; the width reaches its floor
        {800, 560, {360, 520}},  // both floors
        {1280, 680, {411, 640}},  {1920, 685, {414, 645}}, {1920, 686, {415, 646}}, // just enough room
        {2560, 1440, {415, 646}},                                                   // never scaled up
        {300, 2000, {360, 520}}, // narrow: the width decides the scale, then both floors
        {0, 0, {360, 520}},
    };
    for (const auto& c : cases)
    {
        juce::Displays::Display display{};
        display.userArea = {0, 0, c.width, c.height};
        display.totalArea = display.userArea;
        const auto size = fittedSizeForDisplay (&display);
        EXPECT_EQ (size.width, c.expected.width) << c.width << " x " << c.height;
        EXPECT_EQ (size.height, c.expected.height) << c.width << " x " << c.height;
    }

    // The work area counts, not the whole screen: a 1024 x 768 screen less a 168 px panel.
    juce::Displays::Display panelled{};
    panelled.totalArea = {0, 0, 1024, 768};
    panelled.userArea = {0, 168, 1024, 600};
    EXPECT_EQ (fittedSizeForDisplay (&panelled), (EditorSize{360, 560}));

    EXPECT_EQ (fittedSizeForDisplay (nullptr), editorDesignSize); // no display known
}

TEST (EditorWindow, RefitsOnlyOnceAndOnlyAtTheFittedSize)
{
    const EditorSize fitted{415, 646};
    struct Case
    {
        bool done, parent;
        EditorSize current;
        bool applies;
    };
    const Case cases[] = {
        {false, true, fitted, true},      {true, true, fitted, false}, // moving back later does not refit again
        {false, false, fitted, false},                                 // not in a window yet
        {false, true, {500, 700}, false},                              // the host already chose a size
        {false, true, {415, 647}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (refitApplies (c.done, c.parent, c.current, fitted), c.applies)
            << c.done << c.parent << " " << c.current.width << "x" << c.current.height;
}

TEST (EditorWindow, NavigationStaysOnThePagesOwnRoot)
{
    const juce::String root = "juce://juce.backend/";
    struct Case
    {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"juce://juce.backend/", true},
        {"juce://juce.backend/index.html?v=3#top", true},
        {"juce://juce.backend/deep/path.png", true},
        {"about:blank", true},
        {"about:blank#x", false},
        {"about:blank?x", false},
        {"ABOUT:BLANK", false},
        {"juce://juce.backend", false},              // the root without its slash
        {"juce://juce.backend.example.com/", false}, // look-alike hosts
        {"juce://juce.backendx/index.html", false},
        {"https://juce.backend.evil/index.html", false},
        {"JUCE://juce.backend/", false},
        {"https://example.com/", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<p>hi</p>", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (isAllowedNavigation (c.url, root), c.allowed) << c.url;

    // The product's own root on Windows, and no root at all.
    EXPECT_TRUE (isAllowedNavigation ("https://juce.backend/ui.js", "https://juce.backend/"));
    EXPECT_FALSE (isAllowedNavigation ("https://juce.backend.org/", "https://juce.backend/"));
    EXPECT_FALSE (isAllowedNavigation ("https://example.com/", ""));
    EXPECT_TRUE (isAllowedNavigation ("about:blank", ""));
}

TEST (EditorWindow, ProfileFolderNamePerHostAndElevation)
{
    struct Case
    {
        const char* executable;
        bool elevated;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\Apps\\My Host 2.exe", false, "MyHost2-user"},
        {"C:\\Program Files\\Host.App.exe", true, "HostApp-admin"},
        {"D:\\daw\\studio_64-bit.EXE", false, "studio_64-bit-user"},
        {"C:\\a.b\\noextension", false, "noextension-user"}, // the dot stands before the last backslash
        {"C:\\tools\\.exe", false, "host-user"},
        {"C:\\tools\\\u00e9\u00e8.exe", false, "host-user"}, // nothing allowed is left
        {"", true, "host-admin"},
        {"/usr/bin/bitwig-studio", false, "bitwig-studio-user"},
        {"C:\\x\\abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.exe", false,
         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN-user"}, // 40 characters kept
        {"C:\\x\\a b!c@d#e$f%g^h&i*j(k)l.m.exe", false, "abcdefghijklm-user"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (webViewProfileName (juce::String (juce::CharPointer_UTF8 (c.executable)).toStdString(), c.elevated),
                   c.name)
            << c.executable;
}

TEST (EditorWindow, ProfileFolderInTheLocalApplicationData)
{
    const auto folder = webViewUserDataFolder (std::string ("/home/u/.local/share"), "C:\\Apps\\My Host 2.exe", false);
    EXPECT_EQ (folder.getFullPathName(), "/home/u/.local/share/Solvane/WebView2/MyHost2-user");
    EXPECT_FALSE (folder.exists()); // the browser creates it, not the editor

    // Without a local application-data folder (none, or not absolute) the same path lies in the
    // temporary folder, never in the host's working folder.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (const auto& base : {std::optional<std::string>(), std::optional<std::string> ("relative/folder")})
        EXPECT_EQ (webViewUserDataFolder (base, "Host.App.exe", true),
                   temp.getChildFile ("Solvane/WebView2/HostApp-admin"));
}

TEST (EditorWindow, BrowserOptionsInTheirOrder)
{
    PageRig rig;
    const auto webView2 = makeWebView2Options();
    EXPECT_EQ (webView2.getBackend(), juce::WebBrowserComponent::Options::Backend::webview2);
    EXPECT_EQ (webView2.getWinWebView2BackendOptions().getUserDataFolder(), webViewUserDataFolder());
    EXPECT_TRUE (webView2.getEventListeners().empty());

    const auto options = makeBrowserOptions (rig.handlers);
#if JUCE_WINDOWS
    EXPECT_EQ (options.getBackend(), juce::WebBrowserComponent::Options::Backend::webview2);
#else
    // Only WebView2 understands those settings; elsewhere the platform's own back end runs unchanged.
    EXPECT_EQ (options.getBackend(), juce::WebBrowserComponent::Options::Backend::defaultBackend);
    EXPECT_TRUE (juce::WebBrowserComponent::areOptionsSupported (options));
#endif
    EXPECT_TRUE (options.getNativeIntegrationsEnabled());
    EXPECT_FALSE (options.getAllowedOrigin().has_value());
    ASSERT_TRUE (options.getResourceProvider() != nullptr);
    const auto page = options.getResourceProvider() ("/");
    ASSERT_TRUE (page.has_value());
    EXPECT_EQ (page->mimeType, "text/html");

    const char* const order[] = {"noteOn",       "noteOff",       "ready",
                                 "fx",           "fxGesture",     "uiPage",
                                 "presetSave",   "presetPreview", "presetPreviewStop",
                                 "presetRecall", "presetClear",   "scopeOn",
                                 "stir",         "stirring",      "pipetteMode",
                                 "reroll",       "theme",         "pipettePreview",
                                 "pipetteDrop",  "pipetteSeen"};
    const auto& listeners = options.getEventListeners();
    ASSERT_EQ (listeners.size(), std::size (order));
    for (std::size_t i = 0; i < listeners.size(); ++i)
        EXPECT_EQ (listeners[i].first.toString(), order[i]) << i;

    // Each listener reaches this editor's handler for its event.
    listeners[0].second (json (R"({"note": 64})"));
    EXPECT_EQ (rig.processor->getSoundingNote(), 64);
    listeners[5].second (json (R"({"page": 1})"));
    EXPECT_EQ (rig.processor->getUiPage(), 1);
    listeners[16].second (json (R"({"value": 0.25})"));
    EXPECT_DOUBLE_EQ (rig.processor->getThemeValue(), 0.25);
    listeners[1].second (json ("{}"));
    EXPECT_EQ (rig.processor->getSoundingNote(), -1);
}
