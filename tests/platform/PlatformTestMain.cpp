// The platform tests start copies of this program as real child processes ("--platform-child ROLE ...").

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include "platform/Win32Text.h"

#include <cstdio>
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs

namespace
{
// Without a debugger to catch it (the tests turn wine's off, and wine's own exits with code 0), a
// crash must still fail the test: say what happened and end with a failing code.
LONG WINAPI exitOnUnhandledException (EXCEPTION_POINTERS* exception)
{
    const auto* record = exception->ExceptionRecord;
    std::fprintf (stderr, "unhandled exception 0x%08lx at %p\n", static_cast<unsigned long> (record->ExceptionCode),
                  record->ExceptionAddress);
    std::fflush (stderr);
    ::TerminateProcess (::GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The arguments as UTF-8, whatever the code page: paths in them may have any character.
std::vector<std::string> utf8Arguments()
{
    std::vector<std::string> arguments;
    int count = 0;

    if (auto** wide = ::CommandLineToArgvW (::GetCommandLineW(), &count))
    {
        for (int i = 0; i < count; ++i)
            arguments.push_back (solvane::platform::utf8FromWide (wide[i]).value_or (std::string()));

        ::LocalFree (wide);
    }

    return arguments;
}
} // namespace
#endif

int main (int argc, char** argv)
{
#if defined(_WIN32)
    ::SetErrorMode (SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter (exitOnUnhandledException);
    const auto arguments = utf8Arguments();
#else
    const std::vector<std::string> arguments (argv, argv + argc);
#endif

    if (arguments.size() >= 2 && arguments[1] == "--platform-child")
        return solvane::test::runPlatformChild (std::vector<std::string> (arguments.begin() + 2, arguments.end()));

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
