#include "platform/FileSystem.h"
#include "platform/PosixFileSystem.h"
#include "platform/ProcessInfo.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace solvane::platform
{
namespace
{

    namespace fs = std::filesystem;

    TEST (ProcessInfo, ExecutablePathNamesThisTestProgram)
    {
        const auto path = currentExecutablePath();
        ASSERT_FALSE (path.empty());
        EXPECT_TRUE (fs::path (path).is_absolute()) << path;
        EXPECT_EQ (PosixFileSystem().pathKind (path), PathKind::regularFile) << path;
        EXPECT_EQ (fs::path (path), fs::canonical (SOLVANE_TEST_PROGRAM)) << "links resolved, the real file";
    }

    // Runs the question in a child process whose effective user is the given one (as root), or as is.
    bool elevatedInChild (std::optional<uid_t> effectiveUser)
    {
        const pid_t child = ::fork();

        if (child == 0)
        {
            if (effectiveUser && ::seteuid (*effectiveUser) != 0)
                std::_Exit (2);

            std::_Exit (isProcessElevated() ? 1 : 0);
        }

        int status = -1;

        if (::waitpid (child, &status, 0) != child || !WIFEXITED (status) || WEXITSTATUS (status) == 2)
            ADD_FAILURE() << "the child could not ask";

        return WIFEXITED (status) && WEXITSTATUS (status) == 1;
    }

    TEST (ProcessInfo, ElevatedOnlyAsTheAdministrator)
    {
        const bool root = ::geteuid() == 0;
        EXPECT_EQ (isProcessElevated(), root);
        EXPECT_EQ (elevatedInChild (std::nullopt), root);

        if (root)
        {
            EXPECT_FALSE (elevatedInChild (65534)) << "an administrator's process that gave up its rights";
        }
    }

    TEST (UserFolders, LocalFolderFollowsTheRoamingOneHere)
    {
        const char* previous = std::getenv ("XDG_DATA_HOME");
        const std::string saved = previous != nullptr ? previous : "";

        for (const char* value : {"/data/somewhere", "relative"})
        {
            ::setenv ("XDG_DATA_HOME", value, 1);
            EXPECT_EQ (localApplicationDataFolder(), userApplicationDataFolder()) << value;
        }

        ::setenv ("XDG_DATA_HOME", "/data/somewhere", 1);
        EXPECT_EQ (localApplicationDataFolder(), std::optional<std::string> ("/data/somewhere"));

        if (previous != nullptr)
            ::setenv ("XDG_DATA_HOME", saved.c_str(), 1);
        else
            ::unsetenv ("XDG_DATA_HOME");
    }

} // namespace
} // namespace solvane::platform
