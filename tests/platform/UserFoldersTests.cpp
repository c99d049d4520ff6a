#include "platform/FileSystem.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

namespace solvane::platform
{
namespace
{

TEST (UserFolders, DataHomeFollowsTheXdgRules)
{
    struct Case
    {
        const char* xdgDataHome;
        const char* home;
        const char* accountHome;
        std::optional<std::string> expected;
    };

    const Case cases[] = {
        { "/data/me", "/home/me", nullptr, "/data/me" },
        { "/data/me///", "/home/me", nullptr, "/data/me" },
        { "relative/data", "/home/me", nullptr, "/home/me/.local/share" },
        { "", "/home/me/", nullptr, "/home/me/.local/share" },
        { nullptr, "/home/me", "/elsewhere", "/home/me/.local/share" },
        { nullptr, "", "/home/account", "/home/account/.local/share" },
        { nullptr, nullptr, "/home/account", "/home/account/.local/share" },
        { nullptr, "/", nullptr, "/.local/share" },
        { nullptr, "relative", "/home/account", std::nullopt },
        { nullptr, nullptr, nullptr, std::nullopt },
        { nullptr, nullptr, "", std::nullopt },
        { "/", nullptr, nullptr, "/" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resolveApplicationDataFolder (c.xdgDataHome, c.home, c.accountHome), c.expected)
            << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

TEST (UserFolders, ParentFolders)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/a/b/c", "/a/b" }, { "/a/b/c/", "/a/b" }, { "/a//b", "/a" }, { "/c", "/" },
        { "/", "/" },         { "c", "." },          { "", "." },
    };

    for (const auto& [path, parent] : cases)
        EXPECT_EQ (parentFolderOf (path), parent) << path;
}

} // namespace
} // namespace solvane::platform
