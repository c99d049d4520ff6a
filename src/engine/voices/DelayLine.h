#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace solvane
{
// A whole-sample delay with feedback; the buffer is sized once, when the voice is prepared.
struct DelayLine
{
    std::vector<double> buffer;
    std::size_t delay = 1; // samples
    double feedback = 0.0;
    double sampleRate = 44100.0;
    std::size_t writeIndex = 0;

    void allocate (double rate, double seconds)
    {
        sampleRate = rate;
        buffer.assign (samplesFor (seconds * rate, static_cast<std::size_t> (-1) / 2) + 1, 0.0);
        writeIndex = 0;
    }

    // floor(seconds * rate), at most the buffer length - 1.
    void setDelaySeconds (double seconds) noexcept { setDelaySamples (seconds * sampleRate); }

    void setDelaySamples (double samples) noexcept
    {
        delay = buffer.empty() ? 0 : samplesFor (samples, buffer.size() - 1);
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0);
        writeIndex = 0;
    }

    // The delayed sample; `excitation` joins the fed-back signal written behind it.
    double process (double excitation) noexcept
    {
        const std::size_t length = buffer.size();
        if (length == 0)
            return 0.0;
        // delay < length always holds, so the indices wrap with a compare instead of a division.
        const double out = buffer[writeIndex >= delay ? writeIndex - delay : writeIndex + length - delay];
        if (++writeIndex == length)
            writeIndex = 0;
        buffer[writeIndex] = out * feedback + excitation;
        return out;
    }

    // floor(value) limited to 0..limit; NaN counts as 0.
    static std::size_t samplesFor (double value, std::size_t limit) noexcept
    {
        const double whole = std::floor (value);
        if (! (whole > 0.0))
            return 0;
        if (whole >= static_cast<double> (limit))
            return limit;
        return static_cast<std::size_t> (whole);
    }
};
} // namespace solvane
