/*
 * Blocks SIGPIPE on construction, and on destruction removes one that arrived meanwhile before
 * restoring the old mask. The mask belongs to a thread, so a guard must be destroyed on the thread
 * that created it.
 */
#include "editor/BrokenPipeGuard.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <pthread.h>
#include <time.h>
#endif

namespace solvane
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    sigset_t brokenPipeOnly() noexcept
    {
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, SIGPIPE);
        return set;
    }

    bool brokenPipePending() noexcept
    {
        sigset_t pending;
        sigemptyset (&pending);
        return sigpending (&pending) == 0 && sigismember (&pending, SIGPIPE) == 1;
    }
} // namespace

BrokenPipeGuard::BrokenPipeGuard() noexcept
{
    const auto set = brokenPipeOnly();
    maskChanged = pthread_sigmask (SIG_BLOCK, &set, &previousMask) == 0;
    // A SIGPIPE the host already blocks, or one already waiting, is the host's business.
    alreadyBlockedOrPending = ! maskChanged || sigismember (&previousMask, SIGPIPE) == 1 || brokenPipePending();
}

BrokenPipeGuard::~BrokenPipeGuard()
{
    if (! maskChanged)
        return;
    // Must come before the mask is restored, or the pending signal would be delivered at that
    // moment.
    if (! alreadyBlockedOrPending && brokenPipePending())
    {
        const auto set = brokenPipeOnly();
        const timespec noWait{};
        // The zero timeout makes this a poll that cannot hang; it repeats only when another signal
        // interrupts it.
        while (sigtimedwait (&set, nullptr, &noWait) == -1 && errno == EINTR)
        {
        }
    }
    pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
}
#else
BrokenPipeGuard::BrokenPipeGuard() noexcept = default;
BrokenPipeGuard::~BrokenPipeGuard() = default;
#endif
} // namespace solvane
