/*
 * Checks what a process learns about itself: the path of its own program and whether it runs with
 * administrator rights. The path is tested in this process and again in a copy of the program,
 * started from a folder with a non-ASCII name, that prints its path through a pipe. On Windows the
 * rights test swaps the token calls for a double whose static switches are set before each case.
 * Elsewhere a forked child answers through its exit code, so that a change of user never touches
 * the test process itself.
 */
#include "PlatformTestSupport.h"

#include "platform/FileSystem.h"
#include "platform/ProcessInfo.h"

#include <gtest/gtest.h>

#include <filesystem>

#if defined(_WIN32)
#include "platform/Win32ProcessInfo.h"
#else
#include <cstdlib>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace solvane::platform
{
namespace
{

    namespace fs = std::filesystem;
    using test::ChildProcess;
    using test::pathOf;
    using test::TempFolder;

    TEST (ProcessInfo, ExecutablePathNamesTheProgramRunning)
    {
        const auto path = currentExecutablePath();
        ASSERT_FALSE (path.empty());
        EXPECT_TRUE (pathOf (path).is_absolute()) << path;
        EXPECT_EQ (systemFileSystem().pathKind (path), PathKind::regularFile) << path;
        EXPECT_EQ (pathOf (path).filename(), fs::path (SOLVANE_TEST_PROGRAM_NAME)) << path;

        // A copy in a folder whose name is no plain ASCII, run as a process of its own, names itself.
        TempFolder folder;
        // The literal is split because a hex escape takes in every hex digit that follows:
        // unsplit, the "f" of "fung" would become part of the escape after \xc3.
        const auto copyFolder = folder / "Pr\xc3\xbc"
                                         "fung \xe2\x9c\x93 \xf0\x9f\x8e\xb5";
        fs::create_directory (pathOf (copyFolder));
        const auto copy = test::utf8Of (pathOf (copyFolder) / pathOf (path).filename());
        fs::copy_file (pathOf (path), pathOf (copy));
        fs::permissions (pathOf (copy), fs::perms::owner_all);

        ChildProcess child (copy, {"print-exe"});
        ASSERT_TRUE (child.started());
        const auto printed = child.readLine();
        EXPECT_EQ (child.wait(), 0);
        // Compares the files and not their spelling, so a temporary folder reached through a link
        // still passes. The search below then checks the spelling of the folder's name, byte for
        // byte.
        EXPECT_TRUE (fs::equivalent (pathOf (printed), pathOf (copy))) << printed;
        EXPECT_NE (printed.find ("Pr\xc3\xbc"
                                 "fung \xe2\x9c\x93 \xf0\x9f\x8e\xb5"),
                   std::string::npos)
            << "the name comes back as UTF-8: " << printed;
    }

#if defined(_WIN32)

    // A token double whose every call can fail, and that tells how it was asked.
    struct FakeToken
    {
        // The state is static because the functions are handed over as plain pointers, with no
        // object to carry it. Each case therefore has to set it again.
        static inline bool opens = true;
        static inline bool answers = true;
        static inline DWORD elevated = 0;
        static inline DWORD answerSize = sizeof (TOKEN_ELEVATION);
        static inline DWORD accessAsked = 0;
        static inline bool askedForElevation = false;
        static inline int opened = 0;
        static inline int closed = 0;

        // Serves only to be recognised: the double compares it and never passes it to the system.
        static inline HANDLE const token = reinterpret_cast<HANDLE> (static_cast<std::intptr_t> (0x5150));

        static BOOL WINAPI open (HANDLE, DWORD access, PHANDLE result)
        {
            accessAsked = access;

            if (!opens)
                return FALSE;

            ++opened;
            *result = token;
            return TRUE;
        }

        static BOOL WINAPI query (HANDLE handle, TOKEN_INFORMATION_CLASS kind, LPVOID into, DWORD size, PDWORD written)
        {
            // Recorded before the refusal below, so a query that fails still shows how it was
            // asked.
            askedForElevation = handle == token && kind == TokenElevation && size == sizeof (TOKEN_ELEVATION);

            if (!answers || size < sizeof (TOKEN_ELEVATION))
                return FALSE;

            // The flag is stored even when the reported size is short. In the "short answer" case
            // the buffer says 1 but only 2 bytes are claimed, so a caller that looks at the flag
            // and ignores the size gives the wrong answer.
            static_cast<TOKEN_ELEVATION*> (into)->TokenIsElevated = elevated;
            *written = answerSize;
            return TRUE;
        }

        static BOOL WINAPI close (HANDLE handle)
        {
            // Closing some other handle does not count, so it leaves this behind the number
            // opened.
            closed += handle == token ? 1 : 0;
            return TRUE;
        }
    };

    TEST (ProcessInfo, ElevatedOnlyWhenTheTokenSaysSo)
    {
        struct Case
        {
            const char* what;
            bool opens, answers;
            DWORD elevated, answerSize;
            bool expected;
        };

        // 0x100 has a zero low byte: code that narrowed the flag to one byte, or compared it with
        // 1, would miss it.
        const Case cases[] = {
            {"elevated token", true, true, 1, 4, true},        {"any non-zero flag", true, true, 0x100, 4, true},
            {"unelevated token", true, true, 0, 4, false},     {"token not opened", false, true, 1, 4, false},
            {"information refused", true, false, 1, 4, false}, {"short answer", true, true, 1, 2, false},
        };

        const TokenCalls calls{&FakeToken::open, &FakeToken::query, &FakeToken::close};

        for (const auto& c : cases)
        {
            FakeToken::opens = c.opens;
            FakeToken::answers = c.answers;
            FakeToken::elevated = c.elevated;
            FakeToken::answerSize = c.answerSize;
            FakeToken::opened = FakeToken::closed = 0;
            FakeToken::askedForElevation = false;

            EXPECT_EQ (isProcessElevated (calls), c.expected) << c.what;
            EXPECT_EQ (FakeToken::accessAsked, (DWORD)TOKEN_QUERY) << c.what;
            // When the token was not opened both counts are 0, so this also demands that the
            // double's token is not closed then.
            EXPECT_EQ (FakeToken::closed, FakeToken::opened) << c.what << ": an opened token is closed";

            if (c.opens)
            {
                EXPECT_TRUE (FakeToken::askedForElevation) << c.what;
            }
        }
    }

#else

    // Asks in a child process whose effective user is the given one (as root), or as it is.
    bool elevatedInChild (std::optional<uid_t> effectiveUser)
    {
        const pid_t child = ::fork();

        if (child == 0)
        {
            // Exit code 2 is kept for a failed switch of user, so it cannot be mistaken for the
            // answers 0 (no) and 1 (yes). _Exit skips the exit handlers and stream flushes that
            // the child inherited from the test program.
            if (effectiveUser && ::seteuid (*effectiveUser) != 0)
                std::_Exit (2);

            std::_Exit (isProcessElevated() ? 1 : 0);
        }

        int status = -1;

        // WEXITSTATUS means something only after a normal exit, so WIFEXITED has to be tested
        // first.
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
            // Runs only as root, since other users may not switch to an arbitrary one. seteuid
            // leaves the real user as root, so the expected answer shows that the effective user
            // decides.
            EXPECT_FALSE (elevatedInChild (65534)) << "an administrator's process that gave up its rights";
        }
    }

#endif

} // namespace
} // namespace solvane::platform
