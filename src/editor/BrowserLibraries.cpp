#include "editor/BrowserLibraries.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

namespace solvane
{
void keepBrowserLibrariesLoaded()
{
#if JUCE_LINUX || JUCE_BSD
    // The names JUCE's web view opens, and their sonames. RTLD_NOLOAD: only what is already loaded.
    static const char* const names[] = {
        "libwebkit2gtk-4.1.so",          "libwebkit2gtk-4.1.so.0",         "libjavascriptcoregtk-4.1.so",
        "libjavascriptcoregtk-4.1.so.0", "libwebkit2gtk-4.0.so",           "libwebkit2gtk-4.0.so.37",
        "libjavascriptcoregtk-4.0.so",   "libjavascriptcoregtk-4.0.so.18",
    };
    static bool pinned = false; // message thread only
    if (pinned)
        return;
    for (const auto* name : names)
        if (dlopen (name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr)
            pinned = true; // the handle is never closed: the libraries stay with the process
#endif
}
} // namespace solvane
