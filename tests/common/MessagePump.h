#pragma once

#include <juce_events/juce_events.h>

namespace juce::detail
{
// JUCE's own step of its Linux message loop; the plug-in's build has no modal loops to call instead.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace solvane::test
{
// Delivers every message already posted to this (the message) thread.
inline void deliverPendingMessages()
{
    for (int i = 0; i < 10000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace solvane::test
