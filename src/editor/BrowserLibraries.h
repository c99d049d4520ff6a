#pragma once

namespace solvane
{
// Keeps the browser engine's libraries in the process for good once the web view has loaded them.
//
// On Linux, JUCE's web view opens WebKitGTK and JavaScriptCore in the host process (only to look up
// functions; the page itself runs in a child process) and closes them again when the plug-in module is
// shut down. Loading WebKitGTK starts a thread inside JavaScriptCore that is never stopped, so closing the
// libraries unmaps code that thread still runs: the host crashes at some later moment, typically after the
// plug-in was unloaded. Marking the libraries as never to be unloaded removes that window; it does not
// load anything the web view did not load itself. Elsewhere this does nothing.
void keepBrowserLibrariesLoaded();
} // namespace solvane
