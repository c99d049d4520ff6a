/*
 * Finds the user's data folder from the environment, with the account's home from the user
 * database as a fallback. userApplicationDataFolder gathers the values and
 * resolveApplicationDataFolder applies the rule to them without reading the environment itself.
 * Nothing here checks that the folder exists or creates it.
 */
#include "platform/UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace solvane::platform
{

namespace
{
    std::optional<std::string> absoluteFolder (const char* text)
    {
        if (text == nullptr || text[0] != '/')
            return std::nullopt;

        std::string folder (text);

        // "/home/u//" becomes "/home/u", while "/" keeps its one slash.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();

        return folder;
    }

    std::string joined (const std::string& folder, const char* child)
    {
        return folder == "/" ? "/" + std::string (child) : folder + "/" + child;
    }

    std::optional<std::string> homeOfCurrentUser()
    {
        std::vector<char> buffer (16384);
        struct passwd entry {};
        struct passwd* found = nullptr;

        // A user without an entry gives return value 0 and a null found, so both are tested. The
        // entry's strings lie in buffer, so pw_dir must be copied before returning.
        if (::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
            return std::nullopt;

        return absoluteFolder (found->pw_dir);
    }
}

std::optional<std::string> resolveApplicationDataFolder (const char* xdgDataHome,
                                                         const char* home,
                                                         const char* homeFromUserDatabase)
{
    if (auto dataHome = absoluteFolder (xdgDataHome))
        return dataHome;

    const bool homeGiven = home != nullptr && home[0] != 0;
    // A HOME that is set but relative gives no folder; the account's home is not tried in its
    // place.
    auto homeFolder = absoluteFolder (homeGiven ? home : homeFromUserDatabase);

    if (! homeFolder)
        return std::nullopt;

    return joined (joined (*homeFolder, ".local"), "share");
}

std::optional<std::string> userApplicationDataFolder()
{
    const char* home = std::getenv ("HOME");
    const bool homeGiven = home != nullptr && home[0] != 0;
    const auto accountHome = homeGiven ? std::nullopt : homeOfCurrentUser();

    return resolveApplicationDataFolder (std::getenv ("XDG_DATA_HOME"),
                                         home,
                                         accountHome ? accountHome->c_str() : nullptr);
}

std::optional<std::string> localApplicationDataFolder()
{
    return userApplicationDataFolder();
}

} // namespace solvane::platform
