#pragma once

#include <optional>
#include <string>

namespace solvane::platform
{

// The user's folder for application data that follows them (the roaming folder on Windows):
// $XDG_DATA_HOME when it is an absolute path, otherwise ~/.local/share. Without a home folder there is
// none: callers must then do without, never fall back to the working directory.
std::optional<std::string> userApplicationDataFolder();

// The user's folder for application data that stays on this machine (caches, browser profiles): the
// local folder on Windows, never created here. POSIX has no such distinction, so it is the folder above.
std::optional<std::string> localApplicationDataFolder();

#ifndef _WIN32
// The POSIX rule above on given values, for tests. homeFromUserDatabase is the home of the user's
// account, taken when HOME is unset or empty (as the shell does for "~"). Relative values count as absent.
std::optional<std::string> resolveApplicationDataFolder (const char* xdgDataHome,
                                                         const char* home,
                                                         const char* homeFromUserDatabase);
#endif

} // namespace solvane::platform
