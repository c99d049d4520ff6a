#pragma once

#include "engine/fx/NonZeroSpan.h"

#include <cstdint>
#include <vector>

namespace solvane
{
// A circular delay memory read with linear interpolation at a fractional delay in seconds: the chorus
// lines, and the two lines inside each grain pitch shifter.
struct ModDelayLine
{
    std::vector<double> buffer;
    double sampleRate = 44100.0;
    std::uint64_t writeIndex = 0;
    NonZeroSpan span;

    // floor(seconds * rate) + 8 cells, all zero. Allocates.
    void setup (double seconds, double rate);

    // Zeroes the memory (only the cells that can hold anything) and the write position.
    void clear() noexcept;

    // Writes x, then reads delaySeconds behind it; a delay of 0 returns x itself.
    double process (double x, double delaySeconds) noexcept;

    // Writes x and advances, for callers that place their own taps.
    void write (double x) noexcept
    {
        buffer[writeIndex] = x;
        span.noteWrite (x, buffer.size());
        if (++writeIndex == buffer.size())
            writeIndex = 0;
    }

    std::uint64_t length() const noexcept { return buffer.size(); }
};
} // namespace solvane
