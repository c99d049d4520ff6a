/*
 * Sweeps a chain of second-order all-pass sections per channel with a sine LFO. For a frame, the
 * LFO's phase becomes a frequency, then an angle, then two coefficients shared by the channel's
 * sections, and the depth-scaled input runs through them. process does this a frame at a time and
 * processBlock a step at a time over arrays; both advance the same counter, depth ramp and section
 * histories, so either can carry on from the other. prepare and clear restart the sweep.
 */
#include "engine/fx/StereoPhaser.h"

#include "dsp/VectorMath.h"
#include "engine/fx/StereoHistory.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__) || defined(_M_X64)
#define SOLVANE_PHASER_SSE2 1
#endif

namespace solvane
{
namespace
{
    struct AllPassCoefficients
    {
        double b0, b1;
    };

    // Q = 8 all-pass at the LFO's frequency. The sweep is kept below 0.45 fs like every other filter of
    // the chain: at low sample rates its top would otherwise pass Nyquist and the sections would blow up.
    double sweepRadians (double lfo, double sampleRate) noexcept
    {
        // An lfo of -1 gives 350 Hz, 0 gives 1,575 and +1 gives 2,800; the cap matters only at
        // rates below about 6,222 Hz.
        const double f = std::min ((lfo + 1.0) * (phaserSweepMaxHz - 350.0) * 0.5 + 350.0, 0.45 * sampleRate);
        return 2.0 * std::numbers::pi * f / sampleRate;
    }

    AllPassCoefficients coefficientsOf (double sinW, double cosW) noexcept
    {
        // 0.0625 is 1 / (2 * Q) for Q = 8. For 1,575 Hz at a rate of 44,100, sinW is about 0.2225
        // and alpha 0.0139, so b0 is about 0.9726 and b1 about -1.9231.
        const double alpha = sinW * 0.0625;
        const double c = 1.0 + alpha;
        return {(1.0 - alpha) / c, -2.0 * cosW / c};
    }

    AllPassCoefficients sweepCoefficients (double lfo, double sampleRate) noexcept
    {
        const double w = sweepRadians (lfo, sampleRate);
        return coefficientsOf (vectorSin (w), vectorCos (w));
    }

    // b2 = 1, a1 = b1, a2 = b0.
    inline double allPass (StereoPhaser::AllPassState& s, AllPassCoefficients k, double x) noexcept
    {
        const double y = k.b0 * x + k.b1 * s.x1 + 1.0 * s.x2 - k.b1 * s.y1 - k.b0 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }
} // namespace

void StereoPhaser::prepare (double rate) noexcept
{
    sampleRate = rate;
    math = &mathKernels();
    depth.setLength (0.05, rate);
    depth.unstart();
    clear();
}

void StereoPhaser::clear() noexcept
{
    left.fill ({});
    right.fill ({});
    // The LFO starts again from phase 0 too; the depth ramp is left alone.
    sampleCounter = 0;
}

std::pair<double, double> StereoPhaser::process (double inL, double inR) noexcept
{
    // Counting whole samples keeps rounding errors from building up in the phase. A cycle takes
    // about 3.33 s; at 44,100 Hz sample 36,750 is a quarter cycle in, with the left at 2,800 Hz
    // and the right at 350.
    const double phi = (static_cast<double> (sampleCounter++) / sampleRate) * 1.8849555921538759;
    const AllPassCoefficients kL = sweepCoefficients (vectorSin (phi), sampleRate);
    const AllPassCoefficients kR = sweepCoefficients (vectorSin (phi + std::numbers::pi), sampleRate);
    const double g = depth.next();

    // Depth scales the input and not the output, so the sections ring out by themselves once it
    // reaches 0.
    double xL = g * inL, xR = g * inR;
    for (int k = 0; k < stages; ++k)
    {
        xL = allPass (left[static_cast<std::size_t> (k)], kL, xL);
        xR = allPass (right[static_cast<std::size_t> (k)], kR, xR);
    }
    return {xL, xR};
}

void StereoPhaser::processBlock (const double* inL, const double* inR, double* outL, double* outR, std::size_t n) noexcept
{
    // The sweep's sines and the sections' angles for the whole block, each through the vector math.
    for (std::size_t j = 0; j < n; ++j)
    {
        const double phi = (static_cast<double> (sampleCounter++) / sampleRate) * 1.8849555921538759;
        // The coefficient arrays double as work space: b0Left holds the phase, then its sine, then
        // the angle, then that angle's sine, and last b0.
        b0Left[j] = phi;
        b0Right[j] = phi + std::numbers::pi;
        gains[j] = depth.next();
    }
    math->sin (b0Left.data(), b0Left.data(), n);
    math->sin (b0Right.data(), b0Right.data(), n);
    for (std::size_t j = 0; j < n; ++j)
    {
        b0Left[j] = sweepRadians (b0Left[j], sampleRate);
        b0Right[j] = sweepRadians (b0Right[j], sampleRate);
    }
    // Cosines come first, because the sines then overwrite the angles in place.
    math->cos (b0Left.data(), b1Left.data(), n);
    math->cos (b0Right.data(), b1Right.data(), n);
    math->sin (b0Left.data(), b0Left.data(), n);
    math->sin (b0Right.data(), b0Right.data(), n);
    for (std::size_t j = 0; j < n; ++j)
    {
        const AllPassCoefficients kL = coefficientsOf (b0Left[j], b1Left[j]);
        const AllPassCoefficients kR = coefficientsOf (b0Right[j], b1Right[j]);
        b0Left[j] = kL.b0;
        b1Left[j] = kL.b1;
        b0Right[j] = kR.b0;
        b1Right[j] = kR.b1;
    }

#if SOLVANE_PHASER_SSE2
    // Lane 0 the left channel, lane 1 the right: the same operations per lane as allPass.
    StereoHistory h[stages];
    for (int k = 0; k < stages; ++k)
        h[k].load (left[static_cast<std::size_t> (k)], right[static_cast<std::size_t> (k)]);
    const __m128d one = _mm_set1_pd (1.0);
    for (std::size_t j = 0; j < n; ++j)
    {
        const __m128d b0 = _mm_setr_pd (b0Left[j], b0Right[j]);
        const __m128d b1 = _mm_setr_pd (b1Left[j], b1Right[j]);
        // Both inputs of a frame are read before its outputs are written, so a channel's output
        // may overwrite its input.
        __m128d x = _mm_mul_pd (_mm_set1_pd (gains[j]), _mm_setr_pd (inL[j], inR[j]));
        for (int k = 0; k < stages; ++k)
        {
            const StereoHistory& s = h[k];
            const __m128d y = _mm_sub_pd (
                _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, s.x1)), _mm_mul_pd (one, s.x2)),
                            _mm_mul_pd (b1, s.y1)),
                _mm_mul_pd (b0, s.y2));
            h[k].push (x, y);
            x = y;
        }
        _mm_storel_pd (outL + j, x);
        _mm_storeh_pd (outR + j, x);
    }
    // The histories go back into left and right, where process and the next block pick them up.
    for (int k = 0; k < stages; ++k)
        h[k].store (left[static_cast<std::size_t> (k)], right[static_cast<std::size_t> (k)]);
#else
    for (std::size_t j = 0; j < n; ++j)
    {
        double xL = gains[j] * inL[j], xR = gains[j] * inR[j];
        for (int k = 0; k < stages; ++k)
        {
            xL = allPass (left[static_cast<std::size_t> (k)], { b0Left[j], b1Left[j] }, xL);
            xR = allPass (right[static_cast<std::size_t> (k)], { b0Right[j], b1Right[j] }, xR);
        }
        outL[j] = xL;
        outR[j] = xR;
    }
#endif
}
} // namespace solvane
