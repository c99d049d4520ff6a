#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <csignal>
#endif

namespace solvane
{
// Turns a write to a browser process that has gone into a failed write, for the calls the editor makes
// into its web view while this guard lives.
//
// On Linux, JUCE's web view sends every command (start, navigation, each event for the page, quit) down
// a pipe to the process that runs WebKitGTK. When that process is gone (it could not start, it crashed,
// or it quit because its window was destroyed first), the write raises SIGPIPE, whose default action ends
// the whole host. The guard blocks SIGPIPE on the calling thread only and drops the one such a write
// raised, so the rest of the host's signal handling stays as the host set it. Elsewhere it does nothing.
class BrokenPipeGuard
{
public:
    BrokenPipeGuard() noexcept;
    ~BrokenPipeGuard();

    BrokenPipeGuard (const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator= (const BrokenPipeGuard&) = delete;

private:
#if JUCE_LINUX || JUCE_BSD
    sigset_t previousMask{};
    bool maskChanged = false;
    bool alreadyBlockedOrPending = true;
#endif
};
} // namespace solvane
