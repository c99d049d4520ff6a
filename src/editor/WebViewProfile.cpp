/*
 * Works out where the embedded browser keeps its data, one folder per host program and privilege
 * level. The running process's paths and elevation come from the platform layer and are passed to
 * the explicit overload, which needs no process state and can be called with any values.
 */
#include "editor/WebViewProfile.h"

#include "platform/ProcessInfo.h"
#include "platform/UserFolders.h"

namespace solvane
{
namespace
{
    // Counts the host's name only; the suffix comes on top.
    constexpr std::size_t maximumNameLength = 40;

    bool isAllowedNameCharacter (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    }
} // namespace

// "C:\Apps\My Host.v2.exe" loses its folder, then ".exe", then the space and the dot, and gives
// "MyHostv2-user". Hosts with the same base name in different folders share a profile name.
juce::String webViewProfileName (const std::string& executablePath, bool elevated)
{
    // Windows paths separate with backslashes; the POSIX build's own paths use slashes.
    const auto separator = executablePath.find_last_of ("\\/");
    auto baseName = separator == std::string::npos ? executablePath : executablePath.substr (separator + 1);
    if (const auto dot = baseName.rfind ('.'); dot != std::string::npos)
        baseName.resize (dot);

    std::string name;
    for (const char c : baseName)
        if (isAllowedNameCharacter (c) && name.size() < maximumNameLength)
            name.push_back (c);
    if (name.empty())
        name = "host";

    return juce::String (name) + (elevated ? "-admin" : "-user");
}

juce::File webViewUserDataFolder (const std::optional<std::string>& localApplicationData,
                                  const std::string& executablePath,
                                  bool elevated)
{
    // A relative path is treated like a missing one, since juce::File expects an absolute path.
    const auto base =
        localApplicationData && juce::File::isAbsolutePath (juce::String::fromUTF8 (localApplicationData->c_str()))
            ? juce::File (juce::String::fromUTF8 (localApplicationData->c_str()))
            : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return base.getChildFile ("Solvane")
        .getChildFile ("WebView2")
        .getChildFile (webViewProfileName (executablePath, elevated));
}

juce::File webViewUserDataFolder()
{
    return webViewUserDataFolder (platform::localApplicationDataFolder(),
                                  platform::currentExecutablePath(),
                                  platform::isProcessElevated());
}
} // namespace solvane
