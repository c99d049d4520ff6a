#pragma once

#include "dsp/VectorMath.h"
#include "engine/fx/FxKernels.h"
#include "engine/fx/ModDelayLine.h"
#include "engine/fx/ShifterWaveTable.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace solvane
{
// A two-tap grain pitch shifter: both taps sweep their delay along a sawtooth, half a cycle apart, and
// a triangle crossfades between them so that each tap is silent when its saw jumps. A delay that falls
// over time raises the pitch (shimmer), one that grows plays the grains backwards (sub).
struct GrainPitchShifter
{
    ModDelayLine lineA;
    ModDelayLine lineB;
    std::array<double, 128> ring{};
    double sampleRate = 44100.0;
    double feedback = 0.0;
    double lfoRateHz = 0.0;
    double sawBottomDelay = 0.0;
    double sawTopDelay = 0.0;
    std::uint64_t ringIndex = 0;
    std::uint64_t sampleCounter = 0;
    const ShifterWaveTable* saw = nullptr;
    const ShifterWaveTable* triangle = nullptr;

    // Sizes two 1.0 s lines for the rate (allocates), clears everything and takes the settings and the
    // shared tables.
    void prepare (double rate, double feedbackGain, double lfoHz, double bottomDelay, double topDelay);
    void clear() noexcept;
    double process (double x) noexcept;

    // process for in[0..n) into out, n <= maxBlock. The run's inputs go into the lines first and the
    // taps are read after (the kernels), which gives the same reads because no tap reaches back as far
    // as that.
    static constexpr std::size_t maxBlock = 128;
    void processBlock (const double* in, double* out, std::size_t n) noexcept;

    const FxKernels* kernels = &sse2FxKernels; // the process's vector path once prepared
    const MathKernels* math = &sse2MathKernels;

private:
    std::array<double, maxBlock> theta {};
    std::array<double, maxBlock> cosTheta {};
    std::array<double, maxBlock> tapA {};
    std::array<double, maxBlock> tapB {};
};
} // namespace solvane
