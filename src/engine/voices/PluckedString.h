#pragma once

#include "engine/voices/DelayLine.h"
#include "engine/voices/NoiseBuffers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace solvane
{
// Two delay-line strings excited by a short burst of filtered pink noise. They share delay, feedback
// and filter corner and differ only in their noise, which widens the tone.
struct PluckedString
{
    struct ExciteFilter
    {
        double c = 1.0;
        double cMinusOne = 0.0;
        double state = 0.0;

        double process (double x) noexcept
        {
            state = c * x - cMinusOne * state;
            return state;
        }
    };

    double gain = 0.0;
    double sampleRate = 44100.0;
    const NoiseBuffers* noise = nullptr;
    std::array<ExciteFilter, 2> filters {};
    std::array<DelayLine, 2> lines {};
    std::uint64_t noiseOffset = 0;
    std::uint64_t exciteStart = 0;
    std::uint64_t exciteEnd = 0;
    std::uint64_t sampleCounter = 0;

    // Sizes both lines once; the lowest note they can hold is 1 / seconds.
    void prepare (double rate, double seconds, const NoiseBuffers* noiseBuffers)
    {
        sampleRate = rate;
        noise = noiseBuffers;
        for (auto& line : lines)
            line.allocate (rate, seconds);
    }

    void configure (double cutoffHz, double feedback, double excitePeriods, double frequency, double trimDb,
                    double noiseHash) noexcept
    {
        gain = std::pow (10.0, trimDb / 20.0);
        const double c = std::min (cutoffHz * 2.0 * std::numbers::pi / sampleRate, 1.9);
        for (std::size_t i = 0; i < 2; ++i)
        {
            filters[i] = { c, c - 1.0, 0.0 };
            auto& line = lines[i];
            // The period is rounded down to whole samples on purpose: the tuning of the strings is
            // part of their character.
            line.setDelaySamples ((1.0 / frequency) * sampleRate);
            line.feedback = feedback;
            line.clear();
        }

        const std::size_t noiseLength = noise != nullptr && ! (*noise)[0].empty() ? (*noise)[0].size() : 1;
        noiseOffset = DelayLine::samplesFor (static_cast<double> (noiseLength - 1) * noiseHash, noiseLength - 1);
        exciteStart = DelayLine::samplesFor (sampleRate * 0.005, burstLimit);
        exciteEnd = DelayLine::samplesFor ((1.0 / frequency) * excitePeriods * sampleRate, burstLimit) + exciteStart;
        sampleCounter = 0;
    }

    void setFrequency (double frequency) noexcept
    {
        for (auto& line : lines)
            line.setDelaySeconds (1.0 / frequency);
    }

    // Silent until a trigger restarts the burst.
    void clear() noexcept
    {
        for (auto& line : lines)
            line.clear();
        for (auto& filter : filters)
            filter.state = 0.0;
        sampleCounter = exciteEnd;
    }

    void restartBurst() noexcept { sampleCounter = 0; }

    double tick() noexcept
    {
        const bool exciting = noise != nullptr && sampleCounter >= exciteStart && sampleCounter < exciteEnd;
        const double out1 = lines[0].process (filters[0].process (exciting ? noiseAt ((*noise)[0]) : 0.0));
        const double out2 = lines[1].process (filters[1].process (exciting ? noiseAt ((*noise)[1]) : 0.0));
        ++sampleCounter;
        return (out1 + out2) * 0.5 * gain;
    }

private:
    // Bursts never last longer than this; keeps the counters far from overflow for absurd tunings.
    static constexpr std::size_t burstLimit = std::size_t { 1 } << 40;

    double noiseAt (const std::vector<double>& buffer) const noexcept
    {
        if (buffer.empty())
            return 0.0;
        return buffer[(noiseOffset - exciteStart + sampleCounter) % buffer.size()];
    }
};
} // namespace solvane
