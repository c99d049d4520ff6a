#pragma once

#include "dsp/VectorMath.h"
#include "engine/fx/CompressorKernel.h"
#include "engine/fx/EchoLine.h"
#include "engine/fx/FxControl.h"
#include "engine/fx/GrainPitchShifter.h"
#include "engine/fx/LinearRamp.h"
#include "engine/fx/ModDelayLine.h"
#include "engine/fx/PartitionedConvolver.h"
#include "engine/fx/Saturator.h"
#include "engine/fx/StageSwitch.h"
#include "engine/fx/StereoPhaser.h"
#include "engine/voices/Biquad.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace solvane
{
// The instrument's stereo effects chain. In series: chorus, a four-pole resonant low-pass, 4x
// oversampled saturation, a glue compressor, formant filters and make-up gain; then, side by side,
// width with the reversed octave-down sub, the octave-up shimmer, the phaser and the echo, and a
// convolution reverb fed by a send; then the auxiliary input, a bus compressor, a limiter and a soft
// clip toward -1 dB.
//
// Blocks are cut into chunks of at most 128 frames on a grid that persists across blocks, so chunk
// boundaries fall on the same absolute samples whatever the host's block size. A chain whose input has
// been silent long enough sleeps and returns zeros without touching its state.
//
// Not thread-safe: the caller serialises prepare, reset, setControls and process. process and
// setControls are real-time safe (no allocation, lock or I/O); prepare allocates.
class FxChain
{
public:
    static constexpr std::size_t chunkFrames = 128;

    FxChain();
    ~FxChain();
    FxChain (const FxChain&) = delete;
    FxChain& operator= (const FxChain&) = delete;

    // Sizes everything for the rate and re-applies the stored controls, which take effect at once.
    // May throw std::bad_alloc.
    void prepare (double sampleRate);

    // Clears all audio memory and re-applies the stored controls; ramps keep their values.
    void reset() noexcept;

    // The twelve controls in FxControl order, each 0..1 (others are clamped, non-finite ones read as 0).
    // Does nothing while they stand still.
    void setControls (const FxControlValues& values) noexcept;

    // Processes one block in place. Non-finite input samples are replaced by 0 in the caller's buffers.
    // The auxiliary pair (either may be null) joins after the reverb and passes only the bus compressor,
    // the limiter and the soft clip. Before the first prepare it outputs silence.
    void process (double* left, double* right, std::size_t numFrames, const double* auxLeft = nullptr,
                  const double* auxRight = nullptr) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    const FxControlValues& getControls() const noexcept { return controls; }
    bool isIdle() const noexcept { return idle; }
    bool isReverbIdle() const noexcept { return reverbIdle; }
    std::uint64_t getIdleThresholdSamples() const noexcept { return idleThresholdSamples; }

private:
    void processChunk (double* left, double* right, std::size_t n) noexcept;
    void runChorus (double* left, double* right, std::size_t n) noexcept;
    void runParallelPaths (const double* pL, const double* pR, std::size_t n) noexcept;
    void advanceSwitches (std::size_t n) noexcept;
    void runReverb (std::size_t n) noexcept;
    void mixOutput (double* left, double* right, std::size_t n) noexcept;
    void setPassThroughFilters() noexcept;
    void setShimmerLowpass() noexcept;
    void clearSub() noexcept;
    void clearShimmer() noexcept;
    void clearEcho() noexcept;

    double sampleRate = 44100.0;
    const MathKernels* math = &sse2MathKernels; // the process's vector path once prepared
    FxControlValues controls{};
    bool controlsApplied = false;

    std::array<ModDelayLine, 2> chorusLines;
    LinearRamp chorusWet;
    double chorusSampleRate = 44100.0;
    double chorusMinDelay = 0.0007;
    double chorusMaxDelay = 0.0063;
    std::uint64_t chorusCounter = 0;
    double chorusCachedWet = 0.0;
    double chorusDryGain = 1.0;
    double chorusWetGain = 0.0;

    std::array<std::array<Biquad, 2>, 2> lowpass{}; // [channel][section]
    std::array<Saturator, 2> saturators;
    std::unique_ptr<CompressorKernel> glueCompressor;
    std::unique_ptr<CompressorKernel> busCompressor;
    std::unique_ptr<CompressorKernel> outputLimiter;
    std::array<std::array<Biquad, 2>, 3> formantFilters{}; // [stage][channel]
    StereoPhaser phaserStage;
    std::array<EchoLine, 2> echoLines;
    std::array<GrainPitchShifter, 2> subShifters;
    std::array<GrainPitchShifter, 2> shimmerShifters;
    std::array<Biquad, 2> shimmerLowpass{};
    std::array<PartitionedConvolver, 2> reverbConvolvers;

    LinearRamp outputGain;
    LinearRamp stereoWidth;
    LinearRamp reverbSend;
    LinearRamp subAmount;
    LinearRamp shimmerAmount;
    StageSwitch subSwitch;
    StageSwitch shimmerSwitch;
    StageSwitch echoSwitch;
    StageSwitch phaserSwitch;

    bool nonFiniteSeen = false;
    std::array<std::array<double, chunkFrames>, 2> reverbIn{};
    std::array<std::array<double, chunkFrames>, 2> reverbOut{};
    std::array<std::array<double, chunkFrames>, 2> dryOut{};
    std::array<std::array<double, chunkFrames>, 2> pathIn{}; // a shifter pair's input and output
    std::array<std::array<double, chunkFrames>, 2> pathOut{};
    std::uint64_t quantumPosition = 0;
    std::uint64_t silentInputSamples = 0;
    std::uint64_t idleThresholdSamples = 0;
    bool idle = false;
    std::uint64_t reverbSilentSamples = 0;
    bool reverbIdle = false;
    const double* auxLeft = nullptr;
    const double* auxRight = nullptr;
    std::uint64_t auxOffset = 0;
};
} // namespace solvane
