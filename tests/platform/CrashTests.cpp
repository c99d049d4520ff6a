// A test program that crashes must fail its run, whatever catches the crash: wine's debugger, when
// it is on, ends the process with code 0.

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

namespace solvane::test
{
namespace
{

    TEST (TestProgram, ACrashFailsTheRun)
    {
        ChildProcess child ({"crash"});
        ASSERT_TRUE (child.started());
        EXPECT_EQ (child.readLine(), "crashing");
#if defined(_WIN32)
        EXPECT_EQ (child.wait(), 3) << "the unhandled-exception filter's code";
#else
        EXPECT_NE (child.wait(), 0) << "ended by the signal, or by a sanitizer that caught it";
#endif
    }

} // namespace
} // namespace solvane::test
