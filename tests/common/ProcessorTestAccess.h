#pragma once

#include "plugin/Processor.h"

#include <functional>
#include <utility>

namespace solvane
{
// What tests and benchmarks reach inside the processor for, kept out of its public interface: the
// live dish, to set up or disturb a scene directly (under the callback lock while it renders), and the
// shared store started on a file system and folder of the test's choosing, ticked on demand, with a
// clock of its own for recorded discoveries.
struct ProcessorTestAccess
{
    static CellDish& liveDish (SolvaneAudioProcessor& processor) noexcept { return processor.liveDish; }

    static void startStore (SolvaneAudioProcessor& processor, platform::FileSystem& fileSystem,
                            const juce::String& folder)
    {
        processor.startStoreForTesting (fileSystem, folder);
    }

    static void runStoreTick (SolvaneAudioProcessor& processor) { processor.timerCallback(); }

    // Milliseconds since 1970 for recorded discoveries, in place of the system clock.
    static void setWallClock (SolvaneAudioProcessor& processor, std::function<juce::int64()> clock)
    {
        processor.wallClockForTesting = std::move (clock);
    }
};
} // namespace solvane
