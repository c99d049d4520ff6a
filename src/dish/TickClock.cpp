/*
 * Accumulates rendered samples in a phase and takes whole 60 Hz ticks out of it, rescaling the
 * phase when the sample rate changes.
 */
#include "dish/TickClock.h"

#include <algorithm>
#include <cmath>

namespace solvane
{

std::uint32_t TickClock::advance (std::uint64_t samples) noexcept
{
    // A clock that was never given a sane rate would loop for ever; it simply stands still.
    if (! (std::isfinite (samplesPerTick) && samplesPerTick > 0.0))
        return 0;

    phase += (double) samples;
    std::uint32_t ticks = 0;
    while (phase >= samplesPerTick)
    {
        phase -= samplesPerTick;
        ++tickCount;
        ++ticks;
    }
    return ticks;
}

void TickClock::retime (double sampleRate) noexcept
{
    const double newSamplesPerTick = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate / 60.0 : 735.0;
    const double old = samplesPerTick;

    if (std::isfinite (old) && old > 0.0 && std::isfinite (phase))
    {
        phase = std::min (newSamplesPerTick / old * std::max (phase, 0.0), newSamplesPerTick);
        // Rounding can lift a phase just below a tick to the full length; wrapping to 0 keeps
        // phase < samplesPerTick, and no tick is counted.
        if (phase == newSamplesPerTick)
            phase = 0.0;
    }
    else
    {
        phase = 0.0;
    }

    samplesPerTick = newSamplesPerTick;
}

} // namespace solvane
