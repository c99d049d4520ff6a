#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace solvane
{
// A short FM blip that marks a birth: a sine carrier bent by a triangle at three times its
// frequency, with a pitch sweep that dies within a few tens of milliseconds.
struct Ping
{
    double frequency = 261.63; // Hz
    double phase = 0.0;        // cycles, 0..1
    double modPhase = 0.0;     // cycles, 0..1
    double age = 0.0;          // s since the trigger
    double amplitude = 0.0;
    double releaseAge = 0.0;
    double releaseLevel = 0.0;
    bool released = false;
    bool active = false;
};

// 20 ms rise, then a decay toward 0.15 until 0.2 s; after the release an exponential fade of 0.9 s.
inline double pingAmplitude (const Ping& ping) noexcept
{
    const double t = ping.age;
    if (! ping.released)
        return t < 0.02 ? t / 0.02 : 0.15 + 0.85 * std::exp (-4.6 * (t - 0.02) / 0.4);
    const double d = t - ping.releaseAge;
    return d >= 0.9 ? 0.0 : ping.releaseLevel * std::exp (-4.6 * d / 0.9);
}

// The depth of the pitch sweep: 1 ms rise, then a 0.1 s exponential fall that the release continues.
inline double pingPitchEnvelope (const Ping& ping) noexcept
{
    auto beforeRelease = [] (double t) { return t < 0.001 ? t / 0.001 : std::exp (-4.6 * (t - 0.001) / 0.1); };
    if (! ping.released)
        return beforeRelease (ping.age);
    return beforeRelease (ping.releaseAge) * std::exp (-4.6 * (ping.age - ping.releaseAge) / 0.1);
}

// Voss-McCartney pink random numbers from five mulberry32 rows: the mean favours the middle of the
// range, so pings prefer the middle intervals.
struct PingRandom
{
    std::array<double, 5> rows {};
    std::uint64_t counter = 0;

    void seed (std::uint32_t& state) noexcept
    {
        for (auto& row : rows)
            row = draw (state);
        counter = 0;
    }

    double next (std::uint32_t& state) noexcept
    {
        ++counter;
        rows[0] = draw (state);
        for (std::size_t k = 1; k < rows.size(); ++k)
            if (counter % (std::uint64_t { 1 } << k) == 0)
                rows[k] = draw (state);
        return (rows[0] + rows[1] + rows[2] + rows[3] + rows[4]) / 5.0;
    }

    // One mulberry32 step.
    static double draw (std::uint32_t& state) noexcept
    {
        state += 0x6D2B79F5u;
        std::uint32_t t = (state ^ (state >> 15)) * (state | 1u);
        t ^= t + (t ^ (t >> 7)) * (t | 61u);
        return static_cast<double> (t ^ (t >> 14)) / 4294967296.0;
    }
};
} // namespace solvane
