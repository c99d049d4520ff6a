/*
 * A stereo look-ahead compressor. The louder channel's level goes through a static curve to an
 * attenuation factor, a detector smooths that factor, and the gain follows it with an adaptive
 * attack and release before being applied to the delayed signal. The constructor derives the curve
 * and the constants; process handles one frame and processBlock does the same work over arrays.
 * Both advance the same envelope and delay line, so frames must arrive in order.
 */
#include "engine/fx/CompressorKernel.h"

#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace solvane
{
namespace
{
    constexpr std::uint64_t lookaheadMask = CompressorKernel::lookaheadSize - 1;

    // Zero and negative values map to the -1000 dB floor, which keeps later arithmetic finite.
    inline double decibels (double v) noexcept
    {
        if (v <= 0.0)
            return -1000.0;
        return std::max (20.0 * std::log10 (v), -1000.0);
    }

    // The same with the vector math's log10, as the frame-by-frame path uses it.
    inline double vectorDecibels (double v) noexcept
    {
        if (v <= 0.0)
            return -1000.0;
        return std::max (20.0 * vectorLog10 (v), -1000.0);
    }

    // The negated test also sends NaN to 0. 48000 Hz with 0.005 s gives 240 frames; longer delays
    // stop at 1023.
    std::uint64_t preDelayFrames (double sampleRate, double preDelay) noexcept
    {
        const double frames = std::floor (sampleRate * preDelay);
        if (!(frames > 0.0))
            return 0;
        return static_cast<std::uint64_t> (std::min (frames, 1023.0));
    }
} // namespace

CompressorKernel::CompressorKernel (const CompressorSettings& s, double rate) noexcept
    : settings (s),
      sampleRate (rate),
      math (&mathKernels())
{
    // Must come first: the make-up gain below evaluates the curve built here.
    buildCurve();
    dryGain = 1.0 - settings.effectBlend;
    wetGain = settings.effectBlend;
    // Make-up restores part of what the curve takes from a full-scale signal. If the curve maps
    // 1.0 to 0.25, the factor is 4^0.6, about 2.3, times the post gain.
    makeupGain = std::pow (10.0, settings.postGain / 20.0) * std::pow (1.0 / staticCurve (1.0, kneeCurvature), 0.6);
    // The lower limit of 1 ms keeps the division by attackSamples in updateGainRate well defined.
    attackSamples = sampleRate * (settings.attack > 0.001 ? settings.attack : 0.001);
    detectorReleaseSamples = sampleRate * 0.0025;

    const double releaseSamples = sampleRate * settings.release;
    const double y1 = releaseSamples * settings.releasePoint1;
    const double y2 = releaseSamples * settings.releasePoint2;
    const double y3 = releaseSamples * settings.releasePoint3;
    const double y4 = releaseSamples * settings.releasePoint4;
    // Coefficients of a quartic in x that passes through y1, y2, y3 and y4 at x = 0, 1, 2 and 3.
    // updateGainRate evaluates it to get a release length in frames.
    releasePoly[0] = 0.9999999999999998 * y1 + 1.8432219684323923e-16 * y2 - 1.9373394351676423e-16 * y3 +
                     8.824516011816245e-18 * y4;
    releasePoly[1] =
        -1.5788320352845888 * y1 + 2.3305837032074286 * y2 - 0.9141194204840429 * y3 + 0.1623677525612032 * y4;
    releasePoly[2] =
        0.5334142869106424 * y1 - 1.272736789213631 * y2 + 0.9258856042207512 * y3 - 0.18656310191776226 * y4;
    releasePoly[3] =
        0.08783463138207234 * y1 - 0.1694162967925622 * y2 + 0.08588057951595272 * y3 - 0.00429891410546283 * y4;
    releasePoly[4] =
        -0.042416883008123074 * y1 + 0.1115693827987602 * y2 - 0.09764676325265872 * y3 + 0.028494263462021576 * y4;

    // The write index starts this many frames ahead of the read index, and both advance together,
    // so the distance is the delay.
    lookaheadWrite0 = preDelayFrames (sampleRate, settings.preDelay);
    lookaheadWrite = lookaheadWrite0;
    forgetWarp();
}

void CompressorKernel::forgetWarp() noexcept
{
    // NaN never equals a gain, so the next frame computes the sine.
    warpedFor = std::numeric_limits<double>::quiet_NaN();
    warpedGain = 0.0;
}

// Identity below the threshold. Above it the output leaves the threshold with slope 1 and levels
// off towards threshold + 1 / k, so a larger k bends harder.
double CompressorKernel::kneeShape (double x, double k) const noexcept
{
    if (x < thresholdLinear)
        return x;
    return thresholdLinear + (1.0 - std::exp (-k * (x - thresholdLinear))) / k;
}

// Past the knee the curve is a straight line in decibels: with a ratio of 4, an input 8 dB above
// the knee's end comes out 2 dB above the output there.
double CompressorKernel::staticCurve (double x, double k) const noexcept
{
    if (x < kneeEndLinear)
        return kneeShape (x, k);
    return std::pow (10.0, (kneeEndOutputDb + dbSlope * (decibels (x) - kneeEndDb)) / 20.0);
}

void CompressorKernel::buildCurve() noexcept
{
    thresholdLinear = std::pow (10.0, settings.threshold / 20.0);
    dbSlope = 1.0 / settings.ratio;
    const double x = std::pow (10.0, (settings.threshold + settings.knee) / 20.0);

    double minK = 0.1, maxK = 10000.0, k = 5.0;
    // Bisects for the k whose slope at the knee's end, in dB per dB over a 0.1 % step, matches 1 /
    // ratio. Too flat a slope lowers the upper bound, otherwise the lower bound rises. The
    // geometric mean suits a range of five decades: after 5, the next guess is about 0.71 or 224.
    for (int i = 0; i < 15; ++i)
    {
        double slope = 1.0;
        if (!(x < thresholdLinear))
            slope = (decibels (kneeShape (1.001 * x, k)) - decibels (kneeShape (x, k))) /
                    (decibels (1.001 * x) - decibels (x));
        if (slope < dbSlope)
            maxK = k;
        else
            minK = k;
        k = std::sqrt (minK * maxK);
    }

    kneeEndDb = settings.threshold + settings.knee;
    kneeCurvature = k;
    kneeEndLinear = std::pow (10.0, kneeEndDb / 20.0);
    // Taken from the knee formula itself, so the straight part joins it without a jump.
    kneeEndOutputDb = decibels (kneeShape (kneeEndLinear, k));
}

// Chooses attack or release and its speed. advanceEnvelope tells them apart by gainRate alone:
// below 1 is an attack, anything else a release.
void CompressorKernel::updateGainRate() noexcept
{
    // The state feeds back into itself, so a non-finite value would otherwise persist.
    if (!std::isfinite (gain))
        gain = 1.0;
    if (!std::isfinite (detectorLevel))
        detectorLevel = 0.0;
    if (!std::isfinite (attackPeakDiffDb))
        attackPeakDiffDb = -1.0;

    // Undoes in advance the sine applied to the gain: a detector level of 0.5 becomes a target of
    // 1/3, and sin(pi/2 * 1/3) is 0.5 again.
    targetGain = std::asin (std::min (detectorLevel, 1.0)) / (std::numbers::pi / 2.0);
    double diffDb = targetGain != 0.0 ? decibels (gain / targetGain) : std::numeric_limits<double>::infinity();

    if (targetGain > gain)
    {
        attackPeakDiffDb = -1.0;
        if (!std::isfinite (diffDb))
            diffDb = -1.0;
        // Maps a gap of -12..0 dB to 0..3. A gain 4 dB below its target gives x = 2, hence the
        // release length y3.
        const double x = 0.25 * (std::min (std::max (diffDb, -12.0), 0.0) + 12.0);
        const double releaseLength = releasePoly[0] + releasePoly[1] * x + releasePoly[2] * x * x +
                                     releasePoly[3] * x * x * x + releasePoly[4] * x * x * x * x;
        // The factor per frame that raises the gain by 5 dB over releaseLength frames.
        gainRate = std::pow (10.0, 5.0 / releaseLength / 20.0);
    }
    else
    {
        if (!std::isfinite (diffDb))
            diffDb = 1.0;
        // Holds the widest gap since the attack began; -1 means that no attack is under way. The
        // speed thus does not drop as the gap closes.
        if (attackPeakDiffDb < 0.0 || diffDb > attackPeakDiffDb)
            attackPeakDiffDb = diffDb;
        const double e = std::max (attackPeakDiffDb, 0.5);
        // After attackSamples frames, 0.25 / e of the distance to a fixed target is left: 1/32 for
        // a gap of 8 dB. The minimum of 0.5 keeps the rate between 0 and 1.
        gainRate = 1.0 - std::pow (0.25 / e, 1.0 / attackSamples);
    }
}

// Yields the curve's output over its input as a factor, and the same reduction as positive
// decibels. Levels up to 0.0001 (-80 dB) count as unreduced, which also avoids a division by zero.
void CompressorKernel::detect (double level, double& attenuation, double& attenuationDb) const noexcept
{
    attenuationDb = 0.0;
    attenuation = 1.0;
    if (level > 0.0001)
    {
        // The static curve, its exp, log10 and powers of ten from the vector math.
        const double x = level;
        const double k = kneeCurvature;
        double curve = x;
        if (x < kneeEndLinear)
        {
            if (! (x < thresholdLinear))
                curve = thresholdLinear + (1.0 - vectorExp (-k * (x - thresholdLinear))) / k;
        }
        else
        {
            curve = vectorExp10 ((kneeEndOutputDb + dbSlope * (vectorDecibels (x) - kneeEndDb)) / 20.0);
        }
        attenuation = curve / level;
        attenuationDb = attenuation <= 0.0 ? 1000.0 : -vectorDecibels (attenuation);
    }
}

void CompressorKernel::detectBlock (const double* level, std::size_t n) noexcept
{
    // detect for the whole block, the transcendental functions over arrays: each value is the one
    // detect gives. Values no branch takes are worked out too and then dropped.
    const double k = kneeCurvature;
    // Two result arrays serve as scratch space first. exp has consumed the knee arguments before
    // the loop below stores attenuations over them. n must not exceed the length of the block
    // arrays.
    double* kneeArgument = blockAttenuation.data();
    double* logLevel = blockAttenuationDb.data();
    for (std::size_t j = 0; j < n; ++j)
        kneeArgument[j] = -k * (level[j] - thresholdLinear);
    math->exp (kneeArgument, blockKnee.data(), n);
    math->log10 (level, logLevel, n);
    for (std::size_t j = 0; j < n; ++j)
    {
        const double decibel = level[j] <= 0.0 ? -1000.0 : std::max (20.0 * logLevel[j], -1000.0);
        blockPower[j] = (kneeEndOutputDb + dbSlope * (decibel - kneeEndDb)) / 20.0;
    }
    math->exp10 (blockPower.data(), blockPower.data(), n);

    for (std::size_t j = 0; j < n; ++j)
    {
        const double x = level[j];
        double attenuation = 1.0;
        if (x > 0.0001)
        {
            double curve = x;
            if (x < kneeEndLinear)
            {
                if (! (x < thresholdLinear))
                    curve = thresholdLinear + (1.0 - blockKnee[j]) / k;
            }
            else
            {
                curve = blockPower[j];
            }
            attenuation = curve / x;
        }
        blockAttenuation[j] = attenuation;
    }
    math->log10 (blockAttenuation.data(), logLevel, n);
    for (std::size_t j = 0; j < n; ++j)
    {
        const double a = blockAttenuation[j];
        const double decibel = a <= 0.0 ? -1000.0 : std::max (20.0 * logLevel[j], -1000.0);
        blockAttenuationDb[j] = level[j] > 0.0001 ? (a <= 0.0 ? 1000.0 : -decibel) : 0.0;
    }
}

// The share of the remaining distance the detector recovers per frame; deeper reduction recovers
// faster. At 48 kHz the divisor is 120 frames, so 6 dB gives 10^0.0025 - 1, about 0.0058.
double CompressorKernel::detectorRate (double attenuationDb) const noexcept
{
    return vectorExp10 (std::max (attenuationDb, 2.0) / detectorReleaseSamples / 20.0) - 1.0;
}

void CompressorKernel::advanceEnvelope (double attenuation, double rise) noexcept
{
    // Target and rate are renewed every 32 frames and held in between. The counter carries over
    // between calls, so block boundaries do not shift this rhythm.
    if (rateCounter == 0)
        updateGainRate();
    rateCounter = (rateCounter + 1) & 31;

    // A smaller factor means more reduction: the detector drops to it at once and climbs back
    // gradually.
    const double rate = attenuation > detectorLevel ? rise : 1.0;
    detectorLevel = std::min (1.0, detectorLevel + (attenuation - detectorLevel) * rate);

    if (gainRate < 1.0)
        gain += (targetGain - gain) * gainRate;
    else
        gain = std::min (1.0, gain * gainRate);
}

std::pair<double, double> CompressorKernel::process (double inL, double inR) noexcept
{
    const double l = std::isfinite (inL) ? inL : 0.0;
    const double r = std::isfinite (inR) ? inR : 0.0;
    double attenuation = 1.0, attenuationDb = 0.0;
    detect (std::max (std::abs (l), std::abs (r)), attenuation, attenuationDb);
    advanceEnvelope (attenuation, detectorRate (attenuationDb));
    // Written before the read below, so with no pre-delay the indices coincide and the frame just
    // stored is the one played.
    lookahead[0][lookaheadWrite] = l;
    lookahead[1][lookaheadWrite] = r;
    const double totalGain = dryGain + wetGain * makeupGain * warp (gain);

    const double outL = totalGain * lookahead[0][lookaheadRead];
    const double outR = totalGain * lookahead[1][lookaheadRead];
    lookaheadRead = (lookaheadRead + 1) & lookaheadMask;
    lookaheadWrite = (lookaheadWrite + 1) & lookaheadMask;
    return {outL, outR};
}

void CompressorKernel::processBlock (double* left, double* right, std::size_t n) noexcept
{
    double* level = blockLevel.data();
    for (std::size_t j = 0; j < n; ++j)
    {
        left[j] = std::isfinite (left[j]) ? left[j] : 0.0;
        right[j] = std::isfinite (right[j]) ? right[j] : 0.0;
        level[j] = std::max (std::abs (left[j]), std::abs (right[j]));
    }
    detectBlock (level, n);

    // The detector's rise rates (used where the attenuation rises above it), then the envelope.
    double* rise = blockPower.data();
    for (std::size_t j = 0; j < n; ++j)
        rise[j] = std::max (blockAttenuationDb[j], 2.0) / detectorReleaseSamples / 20.0;
    math->exp10 (rise, rise, n);
    for (std::size_t j = 0; j < n; ++j)
    {
        advanceEnvelope (blockAttenuation[j], rise[j] - 1.0);
        // Stored per frame because the next step overwrites gain. The sine then runs over the
        // whole array, in place of the warp call in process.
        blockGain[j] = gain * std::numbers::pi / 2.0;
    }
    math->sin (blockGain.data(), blockGain.data(), n);

    for (std::size_t j = 0; j < n; ++j)
    {
        // The input must enter the delay line before the output replaces it in the same buffer.
        lookahead[0][lookaheadWrite] = left[j];
        lookahead[1][lookaheadWrite] = right[j];
        const double totalGain = dryGain + wetGain * makeupGain * blockGain[j];
        left[j] = totalGain * lookahead[0][lookaheadRead];
        right[j] = totalGain * lookahead[1][lookaheadRead];
        lookaheadRead = (lookaheadRead + 1) & lookaheadMask;
        lookaheadWrite = (lookaheadWrite + 1) & lookaheadMask;
    }
}

// Clears the running state and leaves the curve and constants alone. The zero counter makes the
// next frame compute targetGain and gainRate before they are used.
void CompressorKernel::reset() noexcept
{
    for (auto& channel : lookahead)
        channel.fill (0.0);
    lookaheadRead = 0;
    rateCounter = 0;
    targetGain = 0.0;
    gainRate = 0.0;
    detectorLevel = 0.0;
    lookaheadWrite = lookaheadWrite0;
    gain = 1.0;
    attackPeakDiffDb = -1.0;
    forgetWarp();
}
} // namespace solvane
