/*
 * Checks where per-user data goes and how a path's parent is found, with separate tests for
 * Windows and for other systems because the rules differ. On Windows the folders come from the
 * running account, so only their general properties can be tested. Elsewhere the choice is a
 * function of three strings and is tested with a table, while one more test goes through the real
 * environment and puts the variable back afterwards. The parent tests compare text only and need
 * no such folders on disk.
 */
#include "PlatformTestSupport.h"

#include "platform/FileSystem.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace solvane::platform
{
namespace
{

#if defined(_WIN32)

    TEST (UserFolders, RoamingAndLocalFoldersAreTheShellsOwn)
    {
        const auto roaming = userApplicationDataFolder();
        const auto local = localApplicationDataFolder();
        ASSERT_TRUE (roaming.has_value());
        ASSERT_TRUE (local.has_value());

        EXPECT_TRUE (test::pathOf (*roaming).is_absolute()) << *roaming;
        EXPECT_TRUE (test::pathOf (*local).is_absolute()) << *local;
        EXPECT_EQ (systemFileSystem().pathKind (*roaming), PathKind::directory) << *roaming;
        EXPECT_EQ (systemFileSystem().pathKind (*local), PathKind::directory) << *local;
        EXPECT_NE (*roaming, *local) << "the profile folder stays on this machine, the store roams";
    }

    TEST (UserFolders, ParentFolders)
    {
        // Doubled and trailing separators do not count as levels, and a root is its own parent. A
        // network share acts as a root: the parent of "\\server\share\a" is the share with a
        // separator after it, and "\\server\share" stays as it is. A bare name gives ".", so the
        // result is never empty.
        const std::pair<const char*, const char*> cases[] = {
            {"C:\\a\\b\\c", "C:\\a\\b"},
            {"C:\\a\\b\\c\\", "C:\\a\\b"},
            {"C:/a/b", "C:/a"},
            {"C:\\a\\\\b", "C:\\a"},
            {"C:\\a", "C:\\"},
            {"C:\\", "C:\\"},
            {"C:", "C:"},
            {"\\\\server\\share\\a\\b", "\\\\server\\share\\a"},
            {"\\\\server\\share\\a", "\\\\server\\share\\"},
            {"\\\\server\\share", "\\\\server\\share"},
            {"\\a", "\\"},
            {"a\\b", "a"},
            {"c", "."},
            {"", "."},
        };

        for (const auto& [path, parent] : cases)
            EXPECT_EQ (parentFolderOf (path), parent) << path;
    }

#else

    TEST (UserFolders, DataHomeFollowsTheXdgRules)
    {
        struct Case
        {
            const char* xdgDataHome;
            const char* home;
            const char* accountHome;
            std::optional<std::string> expected;
        };

        // An absolute XDG_DATA_HOME wins, less its trailing slashes; an empty or relative one is
        // ignored. Next comes the home folder with "/.local/share" added. The account's home is
        // used only when home is unset or empty: a relative home gives no folder at all, even with
        // "/home/account" at hand. The root keeps its slash, so "/" stays "/" and a home of "/"
        // gives "/.local/share" with a single slash.
        const Case cases[] = {
            {"/data/me", "/home/me", nullptr, "/data/me"},
            {"/data/me///", "/home/me", nullptr, "/data/me"},
            {"relative/data", "/home/me", nullptr, "/home/me/.local/share"},
            {"", "/home/me/", nullptr, "/home/me/.local/share"},
            {nullptr, "/home/me", "/elsewhere", "/home/me/.local/share"},
            {nullptr, "", "/home/account", "/home/account/.local/share"},
            {nullptr, nullptr, "/home/account", "/home/account/.local/share"},
            {nullptr, "/", nullptr, "/.local/share"},
            {nullptr, "relative", "/home/account", std::nullopt},
            {nullptr, nullptr, nullptr, std::nullopt},
            {nullptr, nullptr, "", std::nullopt},
            {"/", nullptr, nullptr, "/"},
        };

        for (const auto& c : cases)
            EXPECT_EQ (resolveApplicationDataFolder (c.xdgDataHome, c.home, c.accountHome), c.expected)
                << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }

    TEST (UserFolders, LocalFolderIsTheRoamingOneHere)
    {
        const char* previous = std::getenv ("XDG_DATA_HOME");
        // Copied at once because a later setenv may overwrite or free the text that getenv
        // returned. Afterwards the pointer is only compared with null, which tells an unset
        // variable from an empty one.
        const std::string saved = previous != nullptr ? previous : "";

        // The relative value is ignored by the rules above, so both functions also have to agree
        // when they fall back to the home folder.
        for (const char* value : {"/data/somewhere", "relative"})
        {
            ::setenv ("XDG_DATA_HOME", value, 1);
            EXPECT_EQ (localApplicationDataFolder(), userApplicationDataFolder()) << value;
        }

        ::setenv ("XDG_DATA_HOME", "/data/somewhere", 1);
        EXPECT_EQ (localApplicationDataFolder(), std::optional<std::string> ("/data/somewhere"));

        // Other tests share this process's environment. The checks above are EXPECTs, which do not
        // return on failure, so this restore is still reached.
        if (previous != nullptr)
            ::setenv ("XDG_DATA_HOME", saved.c_str(), 1);
        else
            ::unsetenv ("XDG_DATA_HOME");
    }

    TEST (UserFolders, ParentFolders)
    {
        // A backslash is an ordinary character here: "a\b" is a single name, so its parent is ".".
        const std::pair<const char*, const char*> cases[] = {
            {"/a/b/c", "/a/b"}, {"/a/b/c/", "/a/b"}, {"/a//b", "/a"}, {"/c", "/"}, {"/", "/"},
            {"//c", "/"},       {"a/b", "a"},        {"c", "."},      {"", "."},   {"a\\b", "."},
        };

        for (const auto& [path, parent] : cases)
            EXPECT_EQ (parentFolderOf (path), parent) << path;
    }

#endif

} // namespace
} // namespace solvane::platform
