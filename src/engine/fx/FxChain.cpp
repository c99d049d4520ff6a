/*
 * Runs a stereo signal through a serial chain, splits it into parallel effect paths, and sums
 * those with a reverb and an aux signal before the last dynamics stages. prepare must come first,
 * since it builds the compressors, without which process only writes zeros. process cuts its input
 * into chunks, and processChunk takes each one through the stages by way of shared scratch and mix
 * buffers. Long silence puts first the reverb and then the whole chain to rest. A non-finite value
 * raises a flag that makes process reset the chain once the block is done.
 */
#include "engine/fx/FxChain.h"

#include "engine/fx/ReverbImpulse.h"
#include "engine/fx/SoftClip.h"
#include "engine/fx/StereoCascade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace solvane
{
namespace
{
    // About -140 dB relative to full scale.
    constexpr double idleOutputLevel = 1e-7;

    // Adds a whole chunk on top of the time: 0.14 s at 48 kHz gives 6720 + chunkFrames.
    std::uint64_t tailSamples (double seconds, double rate) noexcept
    {
        return static_cast<std::uint64_t> (std::floor (seconds * rate)) + FxChain::chunkFrames;
    }

    // 2^(-13/12) is the frequency ratio of thirteen equal-tempered semitones down, about 0.472,
    // which makes the result about 17.66.
    double subLfoHz() noexcept
    {
        return (std::pow (2.0, -13.0 / 12.0) + 1.0) * 1.2 / 0.1;
    }
    // The ratio of an octave up, 2, makes the result 12.
    double shimmerLfoHz() noexcept
    {
        return (std::pow (2.0, 1.0) - 1.0) * 1.2 / 0.1;
    }
} // namespace

FxChain::FxChain() = default;
FxChain::~FxChain() = default;

void FxChain::prepare (double rate)
{
    sampleRate = rate;
    math = &mathKernels();
    // Process-wide tables, built here so that the audio thread only ever reads them.
    shifterSawTable();
    shifterTriangleTable();
    oversamplingTaps();

    chorusSampleRate = rate;
    chorusMinDelay = 0.0007;
    chorusMaxDelay = 0.0063;
    for (auto& line : chorusLines)
        line.setup (chorusMaxDelay + 0.01, rate);
    chorusWet.setLength (0.05, rate);
    chorusWet.unstart();
    chorusCounter = 0;

    phaserStage.prepare (rate);

    outputGain.setLength (0.04, rate);
    subAmount.setLength (0.04, rate);
    stereoWidth.setLength (0.05, rate);
    reverbSend.setLength (0.05, rate);
    shimmerAmount.setLength (0.05, rate);
    for (LinearRamp* ramp : {&outputGain, &subAmount, &stereoWidth, &reverbSend, &shimmerAmount})
        ramp->unstart();

    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        echoLines[ch].prepare (rate);
        saturators[ch].prepare (rate);
        subShifters[ch].prepare (rate, 0.0, subLfoHz(), 0.0, 0.1);
        shimmerShifters[ch].prepare (rate, 0.15, shimmerLfoHz(), 0.1, 0.0);
        for (auto& section : lowpass[ch])
            section.clearState();
        for (auto& stage : formantFilters)
            stage[ch].clearState();
    }
    setShimmerLowpass();

    glueCompressor = std::make_unique<CompressorKernel> (glueCompressorSettings, rate);
    busCompressor = std::make_unique<CompressorKernel> (busCompressorSettings, rate);
    outputLimiter = std::make_unique<CompressorKernel> (outputLimiterSettings, rate);

    {
        const ReverbImpulse impulse = makeReverbImpulse (8.0, 0.02, rate);
        // One scale for both sides keeps the balance between left and right.
        const double scale = reverbImpulseScale (impulse);
        reverbConvolvers[0].setImpulse (impulse.left, scale);
        reverbConvolvers[1].setImpulse (impulse.right, scale);
        // One second and 8192 frames more than the impulse's length, so that the reverb's tail can
        // run out first: at 48 kHz, 56192 plus the impulse.
        idleThresholdSamples = static_cast<std::uint64_t> (std::floor (rate)) + 8192 + impulse.left.size();
    }

    for (auto* buffers : {&reverbIn, &reverbOut, &dryOut})
        for (auto& channel : *buffers)
            channel.fill (0.0);

    quantumPosition = 0;
    reverbSilentSamples = 0;
    reverbIdle = false;
    nonFiniteSeen = false;

    subSwitch.tailSamples = tailSamples (0.14, rate);
    // At common sample rates 0.33 s outlasts the echo's 0.28 s delay plus its 128-sample ring.
    echoSwitch.tailSamples = tailSamples (0.33, rate);
    shimmerSwitch.tailSamples = tailSamples (2.05, rate);
    phaserSwitch.tailSamples = tailSamples (0.55, rate);

    controlsApplied = false;
    setControls (controls);
}

void FxChain::setShimmerLowpass() noexcept
{
    // The limit of 0.45 times the rate keeps the cutoff below half the sample rate: at 8 kHz it is
    // 3600 Hz, not 6500.
    for (auto& section : shimmerLowpass)
        section.setLowpass (std::min (0.45 * sampleRate, 6500.0), 0.7, sampleRate);
}

void FxChain::setPassThroughFilters() noexcept
{
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        for (auto& section : lowpass[ch])
        {
            section.setCoefficients (1.0, 0.0, 0.0, 0.0, 0.0);
            section.clearState();
        }
        for (auto& stage : formantFilters)
        {
            stage[ch].setCoefficients (1.0, 0.0, 0.0, 0.0, 0.0);
            stage[ch].clearState();
        }
    }
}

void FxChain::clearSub() noexcept
{
    for (auto& shifter : subShifters)
        shifter.clear();
}

void FxChain::clearShimmer() noexcept
{
    for (auto& shifter : shimmerShifters)
        shifter.clear();
}

void FxChain::clearEcho() noexcept
{
    for (auto& line : echoLines)
        line.clear();
}

// process also calls this after a non-finite value, so it has to clear each stage that keeps past
// samples: one left out could bring the bad value back.
void FxChain::reset() noexcept
{
    for (auto& line : chorusLines)
        line.clear();
    chorusCounter = 0;
    phaserStage.clear();

    clearEcho();
    clearSub();
    clearShimmer();
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        saturators[ch].clearFilters();
        reverbConvolvers[ch].reset();
        reverbOut[ch].fill (0.0);
    }
    setPassThroughFilters();
    setShimmerLowpass();
    for (auto& section : shimmerLowpass)
        section.clearState();

    for (CompressorKernel* kernel : {glueCompressor.get(), busCompressor.get(), outputLimiter.get()})
        if (kernel != nullptr)
            kernel->reset();

    quantumPosition = 0;
    silentInputSamples = 0;
    idle = false;
    reverbSilentSamples = 0;
    reverbIdle = false;
    nonFiniteSeen = false;
    controlsApplied = false;
    // Comes last, so that no coefficients it sets are overwritten by the pass-through ones above.
    setControls (controls);
}

void FxChain::process (double* left, double* right, std::size_t n, const double* auxL, const double* auxR) noexcept
{
    if (glueCompressor == nullptr)
    {
        // Never prepared: nothing to run the signal through.
        std::fill (left, left + n, 0.0);
        std::fill (right, right + n, 0.0);
        return;
    }

    bool silent = true;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Bad input is zeroed before the silence test and before a stage can store it, so a NaN
        // here counts as silence.
        if (!std::isfinite (left[i]))
            left[i] = 0.0;
        if (!std::isfinite (right[i]))
            right[i] = 0.0;
        if (left[i] != 0.0 || right[i] != 0.0)
            silent = false;
    }
    // With one aux channel only, it is mixed but not tested; the processor passes both or neither.
    if (silent && auxL != nullptr && auxR != nullptr)
        for (std::size_t i = 0; i < n && silent; ++i)
            if (auxL[i] != 0.0 || auxR[i] != 0.0) // a NaN is not 0
                silent = false;

    // No stage runs while idle, so their state stands still until a block with signal arrives.
    if (idle && silent)
    {
        std::fill (left, left + n, 0.0);
        std::fill (right, right + n, 0.0);
        return;
    }

    idle = false;
    auxLeft = auxL;
    auxRight = auxR;
    auxOffset = 0;
    for (std::size_t done = 0; done < n;)
    {
        // quantumPosition carries over between calls, so the chunk grid does not depend on the
        // caller's block sizes. Were chunkFrames 128, two calls of 100 frames would run as 100,
        // then 28 and 72. A chunk must also fit CompressorKernel::maxBlock.
        const std::size_t chunk = std::min<std::size_t> (n - done, chunkFrames - quantumPosition);
        processChunk (left + done, right + done, chunk);
        done += chunk;
        auxOffset += chunk;
        quantumPosition = (quantumPosition + chunk) % chunkFrames;
    }
    auxLeft = auxRight = nullptr;
    // Waits until all chunks are through; until then mixOutput replaces non-finite samples with
    // zeros ahead of the clip.
    if (nonFiniteSeen)
        reset();

    if (!silent)
    {
        silentInputSamples = 0;
        return;
    }
    silentInputSamples += n;
    // Silent input alone is not enough: this block's output is tested too, so a tail above the
    // idle level keeps the chain running.
    if (silentInputSamples >= idleThresholdSamples)
    {
        bool quiet = true;
        for (std::size_t i = 0; i < n && quiet; ++i)
            quiet = std::abs (left[i]) <= idleOutputLevel && std::abs (right[i]) <= idleOutputLevel;
        if (quiet)
            idle = true;
    }
}

void FxChain::processChunk (double* left, double* right, std::size_t n) noexcept
{
    // Stage by stage over the chunk: each stage keeps its own state and sees its input in the same
    // order as frame by frame, so the bits are those of running every stage per frame.
    runChorus (left, right, n);

    {
        // lowpass is indexed by channel, then section; formantFilters further down by stage, then
        // channel.
        Biquad* const leftSections[] = { &lowpass[0][0], &lowpass[0][1] };
        Biquad* const rightSections[] = { &lowpass[1][0], &lowpass[1][1] };
        filterStereoCascade (leftSections, rightSections, 2, left, right, n);
    }

    saturators[0].processBlock (left, n);
    saturators[1].processBlock (right, n);
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite (left[i]) || !std::isfinite (right[i]))
            nonFiniteSeen = true;

    glueCompressor->processBlock (left, right, n);
    {
        Biquad* const leftSections[] = { &formantFilters[0][0], &formantFilters[1][0], &formantFilters[2][0] };
        Biquad* const rightSections[] = { &formantFilters[0][1], &formantFilters[1][1], &formantFilters[2][1] };
        filterStereoCascade (leftSections, rightSections, 3, left, right, n);
    }
    for (std::size_t i = 0; i < n; ++i)
    {
        // The make-up gain: from here on left and right hold what feeds every parallel path.
        const double g = outputGain.next();
        left[i] = left[i] * g;
        right[i] = right[i] * g;
    }

    runParallelPaths (left, right, n);
    // Follows the parallel paths, so they see the same active flags for the whole chunk.
    advanceSwitches (n);
    runReverb (n);
    mixOutput (left, right, n);
}

void FxChain::runChorus (double* left, double* right, std::size_t n) noexcept
{
    constexpr double chorusOmega = 5.654866776461628; // 2 pi * 0.9 Hz
    const double chorusRange = chorusMaxDelay - chorusMinDelay;
    // The LFO's sines for the whole chunk: the left one's and the right one's, half a cycle ahead.
    auto& [phaseLeft, phaseRight] = pathIn;
    auto& [sineLeft, sineRight] = pathOut;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Derived from an integer count, not summed step by step, so rounding errors do not pile
        // up. At count 0 both sines are about 0 and both delays sit mid-range at 3.5 ms.
        const double phi = (static_cast<double> (chorusCounter++) / chorusSampleRate) * chorusOmega;
        phaseLeft[i] = phi;
        phaseRight[i] = phi + std::numbers::pi;
    }
    math->sin (phaseLeft.data(), sineLeft.data(), n);
    math->sin (phaseRight.data(), sineRight.data(), n);
    for (std::size_t i = 0; i < n; ++i)
    {
        double xL = left[i], xR = right[i];
        const double dL = chorusMinDelay + chorusRange * (0.5 * sineLeft[i] + 0.5);
        const double dR = chorusMinDelay + chorusRange * (0.5 * sineRight[i] + 0.5);
        // The lines run even at a mix of 0, so they already hold recent signal when the chorus is
        // turned up.
        const double cL = chorusLines[0].process (xL, dL);
        const double cR = chorusLines[1].process (xR, dR);
        const double chorusMix = chorusWet.next();
        if (chorusMix > 0.0)
        {
            // An equal-power blend: a mix of 0.5 gives about 0.707 for both gains, and 1 leaves
            // practically only the delayed signal. The gains are worked out again only when the
            // mix has changed.
            if (chorusMix != chorusCachedWet)
            {
                const double theta = chorusMix * std::numbers::pi * 0.5;
                chorusCachedWet = chorusMix;
                chorusDryGain = std::cos (theta);
                chorusWetGain = std::sin (theta);
            }
            xL = chorusDryGain * xL + chorusWetGain * cL;
            xR = chorusDryGain * xR + chorusWetGain * cR;
        }
        left[i] = xL;
        right[i] = xR;
    }
}

// Builds two results from the same input: dryOut for the final mix and reverbIn for the reverb.
// The amount ramps step even while their stage is inactive, so they keep time with the signal.
void FxChain::runParallelPaths (const double* pL, const double* pR, std::size_t n) noexcept
{
    constexpr double k = 0.7071067811865476;
    double* oL = dryOut[0].data();
    double* oR = dryOut[1].data();
    double* hL = reverbIn[0].data(); // the shimmer's output, until the send is added below
    double* hR = reverbIn[1].data();

    for (std::size_t i = 0; i < n; ++i)
    {
        const double width = stereoWidth.next();
        // As k * k * 2 is 1, left becomes (L - R) * width + (L + R) * (1 - width). A width of 0.5
        // returns L and R as they were, 0 puts L + R on both sides, and 1 leaves L - R and its
        // negative.
        const double side = (pL[i] - pR[i]) * k * 2.0 * width;
        const double mid = (pR[i] + pL[i]) * k * 2.0 * (1.0 - width);
        oL[i] = (side + mid) * k;
        oR[i] = (mid - side) * k;
    }

    auto& [inL, inR] = pathIn;
    auto& [outL, outR] = pathOut;
    for (std::size_t i = 0; i < n; ++i)
    {
        // The amount scales what enters the shifter, not what leaves it, so sound already inside
        // is not cut when the amount drops.
        const double sub = subAmount.next();
        inL[i] = sub * pL[i];
        inR[i] = sub * pR[i];
    }
    if (subSwitch.active)
    {
        subShifters[0].processBlock (inL.data(), outL.data(), n);
        subShifters[1].processBlock (inR.data(), outR.data(), n);
        for (std::size_t i = 0; i < n; ++i)
        {
            oL[i] += outL[i];
            oR[i] += outR[i];
        }
    }

    for (std::size_t i = 0; i < n; ++i)
    {
        const double shimmer = shimmerAmount.next();
        inL[i] = shimmer * pL[i];
        inR[i] = shimmer * pR[i];
    }
    if (shimmerSwitch.active)
    {
        shimmerShifters[0].processBlock (inL.data(), outL.data(), n);
        shimmerShifters[1].processBlock (inR.data(), outR.data(), n);
        Biquad* const leftSection[] = { &shimmerLowpass[0] };
        Biquad* const rightSection[] = { &shimmerLowpass[1] };
        filterStereoCascade (leftSection, rightSection, 1, outL.data(), outR.data(), n);
        for (std::size_t i = 0; i < n; ++i)
        {
            hL[i] = outL[i];
            hR[i] = outR[i];
            oL[i] += 0.6 * hL[i];
            oR[i] += 0.6 * hR[i];
        }
    }
    else
    {
        // Without these zeros the send loop below would add an earlier chunk's values.
        std::fill (hL, hL + n, 0.0);
        std::fill (hR, hR + n, 0.0);
    }

    if (phaserSwitch.active)
    {
        phaserStage.processBlock (pL, pR, outL.data(), outR.data(), n);
        for (std::size_t i = 0; i < n; ++i)
        {
            oL[i] += outL[i];
            oR[i] += outR[i];
        }
    }

    if (echoSwitch.active)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            oL[i] += echoLines[0].process (pL[i]);
            oR[i] += echoLines[1].process (pR[i]);
        }
    }

    // The shimmer reaches the reverb at full level, whatever the send.
    for (std::size_t i = 0; i < n; ++i)
    {
        const double send = reverbSend.next();
        hL[i] = send * pL[i] + hL[i];
        hR[i] = send * pR[i] + hR[i];
    }
}

void FxChain::advanceSwitches (std::size_t n) noexcept
{
    for (StageSwitch* stage : {&subSwitch, &shimmerSwitch, &echoSwitch, &phaserSwitch})
        stage->advance (n);
}

void FxChain::runReverb (std::size_t n) noexcept
{
    bool silent = true;
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        // These zeros are the reverb's output while the convolvers are skipped.
        std::fill (reverbOut[ch].begin(), reverbOut[ch].begin() + static_cast<std::ptrdiff_t> (n), 0.0);
        for (std::size_t i = 0; i < n && silent; ++i)
            silent = reverbIn[ch][i] == 0.0;
    }
    // One non-zero sample on either channel restarts the count, so the silence has to last without
    // a break.
    reverbSilentSamples = silent ? reverbSilentSamples + n : 0;

    if (reverbSilentSamples < idleThresholdSamples)
    {
        reverbIdle = false;
        for (std::size_t ch = 0; ch < 2; ++ch)
            reverbConvolvers[ch].process (reverbIn[ch].data(), reverbOut[ch].data(), n);
    }
    else if (!reverbIdle)
    {
        // The convolvers hold only the echo of silence by now, so this clears next to nothing.
        for (auto& convolver : reverbConvolvers)
            convolver.reset();
        reverbIdle = true;
    }
}

void FxChain::mixOutput (double* left, double* right, std::size_t n) noexcept
{
    const double makeUp = std::pow (10.0, 0.075); // +1.5 dB into the bus compressor
    for (std::size_t i = 0; i < n; ++i)
    {
        // The aux signal joins here, past the effects and the reverb, and gets only the make-up
        // gain, the two dynamics stages and the clip.
        double aL = auxLeft != nullptr ? auxLeft[auxOffset + i] : 0.0;
        double aR = auxRight != nullptr ? auxRight[auxOffset + i] : 0.0;
        if (!std::isfinite (aL))
            aL = 0.0;
        if (!std::isfinite (aR))
            aR = 0.0;

        const double mL = (reverbOut[0][i] + dryOut[0][i] + aL) * makeUp;
        const double mR = (reverbOut[1][i] + dryOut[1][i] + aR) * makeUp;
        if (!std::isfinite (mL) || !std::isfinite (mR))
            nonFiniteSeen = true;
        left[i] = mL;
        right[i] = mR;
    }

    busCompressor->processBlock (left, right, n);
    outputLimiter->processBlock (left, right, n);

    for (std::size_t i = 0; i < n; ++i)
    {
        // A non-finite sample becomes silence here, as the reset comes only after the whole block.
        double lL = std::isfinite (left[i]) ? left[i] : 0.0;
        double lR = std::isfinite (right[i]) ? right[i] : 0.0;
        softClip (lL, lR);
        left[i] = lL;
        right[i] = lR;
    }
}
} // namespace solvane
