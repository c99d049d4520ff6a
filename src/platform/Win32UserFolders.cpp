#include "platform/UserFolders.h"

#include "platform/Win32Text.h"

#include <windows.h>

#include <shlobj.h> // after windows.h, which it needs

namespace solvane::platform
{

namespace
{
    // Asked without creating it: a folder the shell does not have is no folder, and the callers decide
    // what to create.
    std::optional<std::string> specialFolder (int folderId)
    {
        wchar_t path[MAX_PATH + 1] = {};

        if (!::SHGetSpecialFolderPathW (nullptr, path, folderId, FALSE) || path[0] == 0)
            return std::nullopt;

        return utf8FromWide (path);
    }
} // namespace

std::optional<std::string> userApplicationDataFolder()
{
    return specialFolder (CSIDL_APPDATA);
}

std::optional<std::string> localApplicationDataFolder()
{
    return specialFolder (CSIDL_LOCAL_APPDATA);
}

} // namespace solvane::platform
