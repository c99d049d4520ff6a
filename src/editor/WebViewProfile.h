#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace solvane
{
// The browser profile's folder name for a host program: its executable's base name without the last
// extension, kept to ASCII letters, digits, '-' and '_' and cut to 40 characters ("host" when nothing is
// left), then "-admin" for an elevated process or "-user". An elevated and a plain run of the same host
// get separate profiles, because a profile written by one cannot be opened by the other.
juce::String webViewProfileName (const std::string& executablePath, bool elevated);

// <local application data>/Solvane/WebView2/<profile name>. Without a local application-data folder the
// same path lies in the temporary folder. The folder is not created here; the browser creates it.
juce::File webViewUserDataFolder (const std::optional<std::string>& localApplicationData,
                                  const std::string& executablePath,
                                  bool elevated);

// The same for the running process, from the platform layer.
juce::File webViewUserDataFolder();
} // namespace solvane
