#include "plugin/Processor.h"

#include <cmath>

namespace solvane
{
// While the host has stopped calling processBlock the dish still lives: the editor's timer steps it
// from wall-clock time, so the page keeps showing a moving dish.
int SolvaneAudioProcessor::advanceIdleDish (double nowMs)
{
    const auto beat = audioHeartbeat.load();
    if (beat != idleSeenHeartbeat || idleHeartbeatChangeMs < 0.0)
    {
        idleSeenHeartbeat = beat;
        idleHeartbeatChangeMs = nowMs;
        idleLastStepMs = -1.0;
        return 0;
    }
    if (nowMs - idleHeartbeatChangeMs < 250.0)
        return 0;
    if (isNonRealtime() || ! prepared.load())
        return 0;

    const double from = idleLastStepMs < 0.0 ? idleHeartbeatChangeMs : idleLastStepMs;
    const double dt = std::clamp (nowMs - from, 0.0, 100.0);

    const juce::ScopedTryLock tryLock (getCallbackLock());
    if (! tryLock.isLocked())
        return 0;

    // The same floating-point mode as the audio thread, so a dish stepped here matches one stepped
    // while rendering.
    const juce::ScopedNoDenormals noDenormals;
    idleLastStepMs = nowMs;
    const auto samples = std::lround (dt * 0.001 * tickClock.samplesPerTick * 60.0);
    const auto ticks = tickClock.advance (static_cast<std::uint64_t> (std::max (0L, samples)));
    if (ticks > 0)
    {
        for (std::uint32_t i = 0; i < ticks; ++i)
            tickDish();
        liveEngine.updateFromDish (liveDish, false);
        liveDish.takeAnnouncedBirths(); // births while the host is idle do not ping
        snapshotBuffer.publish (liveDish);
        publishDishStats();
    }
    return static_cast<int> (ticks);
}
} // namespace solvane
