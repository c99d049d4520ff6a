#pragma once

#include "dsp/VectorMath.h"
#include "engine/fx/LinearRamp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace solvane
{
// The top of the phaser's sweep (the bottom is 350 Hz).
inline constexpr double phaserSweepMaxHz = 8.0 * 350.0;

// Ten swept all-pass sections per channel, the right LFO half a cycle from the left. Returns the
// all-pass output only; the chain adds it to its dry path, which is what makes the moving notches.
struct StereoPhaser
{
    static constexpr int stages = 10;

    struct AllPassState
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    std::array<AllPassState, stages> left{};
    std::array<AllPassState, stages> right{};
    LinearRamp depth;
    double sampleRate = 44100.0;
    std::uint64_t sampleCounter = 0;

    void prepare (double rate) noexcept;
    void clear() noexcept;
    std::pair<double, double> process (double inL, double inR) noexcept;

    // process for n <= maxBlock frames: the sweep's coefficients for the whole block first, then the
    // sections, left and right side by side.
    static constexpr std::size_t maxBlock = 128;
    void processBlock (const double* inL, const double* inR, double* outL, double* outR, std::size_t n) noexcept;

    const MathKernels* math = &sse2MathKernels; // the process's vector path once prepared

private:
    std::array<double, maxBlock> b0Left{}, b1Left{}, b0Right{}, b1Right{}, gains{};
};
} // namespace solvane
