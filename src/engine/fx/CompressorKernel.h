#pragma once

#include "dsp/VectorMath.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>

namespace solvane
{
struct CompressorSettings
{
    double threshold; // dB
    double knee;      // dB
    double ratio;
    double attack;                                                     // s
    double release;                                                    // s
    double preDelay;                                                   // s
    double postGain;                                                   // dB
    double effectBlend;                                                // 0..1, 1 = fully compressed
    double releasePoint1, releasePoint2, releasePoint3, releasePoint4; // factors of the release time
};

inline constexpr CompressorSettings glueCompressorSettings{-20.0, 10.0, 4.0,  0.01, 0.25, 0.006,
                                                           -0.6,  1.0,  0.09, 0.16, 0.42, 0.98};
inline constexpr CompressorSettings busCompressorSettings{-6.0, 6.0, 12.0, 0.003, 0.12, 0.006,
                                                          0.0,  1.0, 0.09, 0.16,  0.42, 0.98};
inline constexpr CompressorSettings outputLimiterSettings{-1.0, 30.0, 20.0, 0.003, 0.01, 0.006,
                                                          0.0,  1.0,  0.09, 0.16,  0.42, 0.98};

// A stereo-linked compressor after the Web Audio dynamics compressor: a soft-knee static curve in dB,
// a look-ahead pre-delay, an envelope that attacks by the deepest compression seen and releases along
// an adaptive curve (deeper compression releases faster), a sine-warped gain and a full-range make-up.
// The gain rate is recomputed once every 32 frames.
class CompressorKernel
{
public:
    static constexpr std::size_t lookaheadSize = 1024;

    CompressorKernel (const CompressorSettings& settings, double sampleRate) noexcept;

    std::pair<double, double> process (double inL, double inR) noexcept;

    // process for n <= maxBlock frames in place. What does not depend on the kernel's state (the
    // static curve, the detector's rate) is worked out for the whole block first, what follows the
    // gain (its sine warp) after it; only the envelope runs frame by frame.
    static constexpr std::size_t maxBlock = 128;
    void processBlock (double* left, double* right, std::size_t n) noexcept;

    void reset() noexcept;

    // The static curve's output for a steady input level (linear), before the make-up gain.
    double staticCurve (double x) const noexcept { return staticCurve (x, kneeCurvature); }

    double getKneeCurvature() const noexcept { return kneeCurvature; }
    double getMakeupGain() const noexcept { return makeupGain; }
    std::uint64_t getLookaheadFrames() const noexcept { return lookaheadWrite0; }

private:
    double kneeShape (double x, double k) const noexcept;
    double staticCurve (double x, double k) const noexcept;
    void buildCurve() noexcept;
    void updateGainRate() noexcept;

    CompressorSettings settings;
    double sampleRate;
    std::array<std::array<double, lookaheadSize>, 2> lookahead{};
    std::uint64_t lookaheadRead = 0;
    std::uint64_t lookaheadWrite = 0;
    std::uint64_t lookaheadWrite0 = 0;
    double thresholdLinear = 1.0;
    double dbSlope = 1.0;
    double kneeCurvature = 0.0;
    double kneeEndLinear = 1.0;
    double kneeEndDb = 0.0;
    double kneeEndOutputDb = 0.0;
    double dryGain = 0.0;
    double wetGain = 1.0;
    double makeupGain = 1.0;
    double attackSamples = 1.0;
    double detectorReleaseSamples = 1.0;
    std::array<double, 5> releasePoly{};
    std::int32_t rateCounter = 0;
    double targetGain = 0.0;
    double gainRate = 0.0;
    double detectorLevel = 0.0;
    double gain = 1.0;
    double attackPeakDiffDb = -1.0;

    // sin(gain * pi / 2) of the last gain, kept while the gain stands still (at rest it sits at 1).
    double warpedFor = 0.0;
    double warpedGain = 0.0;
    void forgetWarp() noexcept;
    double warp (double g) noexcept
    {
        if (g != warpedFor)
        {
            warpedFor = g;
            warpedGain = vectorSin (g * std::numbers::pi / 2.0);
        }
        return warpedGain;
    }

    // The static curve's attenuation of one frame's level, linear and in dB (the vector math's
    // functions; staticCurve keeps the C library's for the constants worked out at construction).
    void detect (double level, double& attenuation, double& attenuationDb) const noexcept;
    // detect for a block of levels, into blockAttenuation and blockAttenuationDb.
    void detectBlock (const double* level, std::size_t n) noexcept;
    // The detector's step toward a rising attenuation.
    double detectorRate (double attenuationDb) const noexcept;
    // One frame of the envelope (gain rate, detector, gain), after detect.
    void advanceEnvelope (double attenuation, double rise) noexcept;

    const MathKernels* math;

    // Block work space.
    std::array<double, maxBlock> blockLevel{};
    std::array<double, maxBlock> blockAttenuation{};
    std::array<double, maxBlock> blockAttenuationDb{};
    std::array<double, maxBlock> blockKnee{};
    std::array<double, maxBlock> blockPower{};
    std::array<double, maxBlock> blockGain{};
};
} // namespace solvane
