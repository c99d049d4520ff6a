/*
 * Holds the portable set of the effects chain's inner loops and the function that picks between it
 * and the AVX2 set. The kernels keep no state: callers pass in histories, tables and write
 * positions, and results go to the caller's buffers. Sums run in a fixed order throughout, because
 * the AVX2 set must give identical bits and floating-point addition depends on order. Callers
 * reach the loops through the table of function pointers at the end.
 */
#include "engine/fx/FxKernels.h"

#include "dsp/VectorPath.h"
#include "engine/fx/ShapingCurve.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#include <xmmintrin.h>
// Where this stays undefined, the #if blocks below drop out and the scalar loops handle every bin.
#define SOLVANE_FX_SSE2 1
#endif

namespace solvane
{
namespace
{
    void interpolate4 (const double* taps, const double* stuffed, double* u, std::size_t n) noexcept
    {
        for (std::size_t t = 0; t < n; ++t)
        {
            // For t = 0 this is stuffed[15], the first new value, and m = 15 reaches back to
            // stuffed[0]; hence the 15 earlier values in front.
            const double* newest = stuffed + 15 + t;
            double y0 = 0.0, y1 = 0.0, y2 = 0.0, y3 = 0.0;
            for (std::size_t m = 0; m < 16; ++m)
            {
                const double v = newest[-static_cast<std::ptrdiff_t> (m)];
                // The taps are interleaved by sub-sample: each group of four holds one tap for
                // each of the four outputs, so a single input value feeds all four sums.
                y0 += taps[4 * m] * v;
                y1 += taps[4 * m + 1] * v;
                y2 += taps[4 * m + 2] * v;
                y3 += taps[4 * m + 3] * v;
            }
            u[4 * t] = y0;
            u[4 * t + 1] = y1;
            u[4 * t + 2] = y2;
            u[4 * t + 3] = y3;
        }
    }

    void shape (const double* curve, const double* u, double* y, std::size_t count) noexcept
    {
        for (std::size_t k = 0; k < count; ++k)
            y[k] = readShapingCurve (curve, u[k]);
    }

    void decimate4 (const double* taps, const double* history, double* z, std::size_t n) noexcept
    {
        // Four frames at a time, so that four independent sums are in flight.
        std::size_t t = 0;
        for (; t + 4 <= n; t += 4)
        {
            // v[0], v[4], v[8] and v[12] are the same tap's inputs for four successive frames,
            // four samples apart. With t = 0 the reads run from history[0] (k = 63, first frame)
            // to history[75] (k = 0, fourth frame).
            const double* newest = history + 63 + 4 * t;
            double z0 = 0.0, z1 = 0.0, z2 = 0.0, z3 = 0.0;
            for (std::size_t k = 0; k < 64; ++k)
            {
                const double h = taps[k];
                const double* v = newest - static_cast<std::ptrdiff_t> (k);
                z0 += h * v[0];
                z1 += h * v[4];
                z2 += h * v[8];
                z3 += h * v[12];
            }
            z[t] = z0;
            z[t + 1] = z1;
            z[t + 2] = z2;
            z[t + 3] = z3;
        }
        // The last one to three frames add their taps in the same order, so a frame's result does
        // not depend on whether it fell into a group of four.
        for (; t < n; ++t)
        {
            const double* newest = history + 63 + 4 * t;
            double acc = 0.0;
            for (std::size_t k = 0; k < 64; ++k)
                acc += taps[k] * newest[-static_cast<std::ptrdiff_t> (k)];
            z[t] = acc;
        }
    }

    double lookup (const double* table, double x) noexcept
    {
        // Subtracting the floor wraps negative phases too: -0.25 becomes 0.75, which is table
        // position 3072.
        const double p = (x - std::floor (x)) * 4096.0;
        const double whole = std::floor (p);
        const double f = p - whole;
        // A tiny negative x can round to exactly 1.0 after the wrap, giving p = 4096; the mask
        // turns that into point 0. The neighbour index wraps the same way, from 4095 to 0.
        const auto i = static_cast<std::size_t> (whole) & 4095;
        return (1.0 - f) * table[i] + f * table[(i + 1) & 4095];
    }

    // The interpolated read `delay` seconds behind w, the write index after the newest input.
    double tap (const double* line, std::size_t length, std::size_t w, double range, double saw, double bottom,
                double rate) noexcept
    {
        // A saw of -1 gives the bottom delay and +1 gives bottom + range. With range 0.02, bottom
        // 0.01, saw 0 and a rate of 48000, d is 960 samples.
        double d = (range * (saw + 1.0) * 0.5 + bottom) * rate;
        // The negated test also catches NaN, which must not reach the integer conversion below.
        if (!(d > 0.0))
            d = 0.0;
        const double whole = std::floor (d);
        const double frac = d - whole;
        const auto i = static_cast<std::uint64_t> (whole);
        // The remainder is taken only when the delay reaches the line's length, sparing the
        // division in the usual case.
        const std::uint64_t i0 = i < length ? i : i % length;
        const std::uint64_t i1 = i + 1 < length ? i + 1 : (i + 1) % length;
        // Adding length before subtracting keeps the unsigned arithmetic from going below zero.
        // With length 100, w = 5 and i0 = 10, pa is 94 and pb is 93, one sample older; a delay of
        // 0 reads w - 1, the newest input.
        std::uint64_t pa = w + length - i0 - 1;
        std::uint64_t pb = length - 1 + w - i1;
        pa = pa >= length ? pa - length : pa;
        pb = pb >= length ? pb - length : pb;
        return (1.0 - frac) * line[pa] + frac * line[pb];
    }

    void grainTaps (const GrainTapsRun& r) noexcept
    {
        std::size_t wA = r.writeA, wB = r.writeB;
        for (std::size_t j = 0; j < r.n; ++j)
        {
            // The phase is worked out afresh from the integer count, so rounding errors do not
            // build up over a long run.
            const double phase = static_cast<double> (r.counter + j) * r.lfoRateHz / r.sampleRate;
            const double sawA = lookup (r.saw, phase);
            // Tap B follows the same saw half a cycle apart from tap A, so their jumps fall at
            // different times.
            const double sawB = lookup (r.saw, phase - 0.5);
            const double tri = lookup (r.triangle, phase - 0.25);
            // The index moves on before the read because tap expects the position after this
            // sample's input, which is already in the line.
            if (++wA == r.lineLength)
                wA = 0;
            if (++wB == r.lineLength)
                wB = 0;
            r.tapA[j] = tap (r.lineA, r.lineLength, wA, r.range, sawA, r.bottom, r.lineRateA);
            r.tapB[j] = tap (r.lineB, r.lineLength, wB, r.range, sawB, r.bottom, r.lineRateB);
            // Maps the triangle's -1..1 onto 0..pi/2: -1 gives 0, 0 gives pi/4 and 1 gives pi/2.
            // The order of the multiplications is part of the bit-exact match with the AVX2 set.
            r.theta[j] = (tri + 1.0) * 0.5 * std::numbers::pi * 0.5;
        }
    }

#if SOLVANE_FX_SSE2
    // The spectra are read once per block and would push the transforms' tables and buffers out of
    // the caches; fetched ahead without a claim on the caches, they do not.
    inline void streamAhead (const float* a, const float* b, const float* c, const float* d, std::size_t i) noexcept
    {
        // Sixteen floats fill a 64-byte cache line, so with i rising by four the prefetch is
        // issued on every fourth call. Near the end it names addresses past the spectra, which is
        // allowed because a prefetch does not fault.
        if ((i & 15) == 0)
        {
            constexpr std::size_t ahead = 128; // floats: eight cache lines
            _mm_prefetch (reinterpret_cast<const char*> (a + i + ahead), _MM_HINT_NTA);
            _mm_prefetch (reinterpret_cast<const char*> (b + i + ahead), _MM_HINT_NTA);
            _mm_prefetch (reinterpret_cast<const char*> (c + i + ahead), _MM_HINT_NTA);
            _mm_prefetch (reinterpret_cast<const char*> (d + i + ahead), _MM_HINT_NTA);
        }
    }
#endif

    void spectrumMultiplyAdd (const float* history, const float* partition, double* aRe, double* aIm,
                              std::size_t bins) noexcept
    {
        const float* hRe = history;
        const float* hIm = history + bins;
        const float* qRe = partition;
        const float* qIm = partition + bins;

        std::size_t i = 0;
#if SOLVANE_FX_SSE2
        // Four bins at a time; the same single-precision products and double sums as the loop below.
        for (; i + 4 <= bins; i += 4)
        {
            streamAhead (hRe, hIm, qRe, qIm, i);
            const __m128 hr = _mm_loadu_ps (hRe + i), hi = _mm_loadu_ps (hIm + i);
            const __m128 qr = _mm_loadu_ps (qRe + i), qi = _mm_loadu_ps (qIm + i);
            const __m128 re = _mm_sub_ps (_mm_mul_ps (hr, qr), _mm_mul_ps (hi, qi));
            const __m128 im = _mm_add_ps (_mm_mul_ps (hr, qi), _mm_mul_ps (hi, qr));
            _mm_storeu_pd (aRe + i, _mm_add_pd (_mm_loadu_pd (aRe + i), _mm_cvtps_pd (re)));
            // The conversion to double takes only the lower two floats, so movehl first brings the
            // upper pair down.
            _mm_storeu_pd (aRe + i + 2, _mm_add_pd (_mm_loadu_pd (aRe + i + 2), _mm_cvtps_pd (_mm_movehl_ps (re, re))));
            _mm_storeu_pd (aIm + i, _mm_add_pd (_mm_loadu_pd (aIm + i), _mm_cvtps_pd (im)));
            _mm_storeu_pd (aIm + i + 2, _mm_add_pd (_mm_loadu_pd (aIm + i + 2), _mm_cvtps_pd (_mm_movehl_ps (im, im))));
        }
#endif
        // Finishes what the groups of four leave: 513 bins leave one.
        for (; i < bins; ++i)
        {
            const float re = hRe[i] * qRe[i] - hIm[i] * qIm[i];
            const float im = hRe[i] * qIm[i] + hIm[i] * qRe[i];
            aRe[i] += static_cast<double> (re);
            aIm[i] += static_cast<double> (im);
        }
    }

    void spectrumMultiplyAdd2 (const float* historyA, const float* partitionA, const float* historyB,
                               const float* partitionB, double* aRe, double* aIm, std::size_t bins) noexcept
    {
        // Two partitions in one pass over the accumulator; each bin still adds A's product, then B's.
        const float* hRe = historyA;
        const float* hIm = historyA + bins;
        const float* qRe = partitionA;
        const float* qIm = partitionA + bins;
        const float* gRe = historyB;
        const float* gIm = historyB + bins;
        const float* pRe = partitionB;
        const float* pIm = partitionB + bins;

        std::size_t i = 0;
#if SOLVANE_FX_SSE2
        for (; i + 4 <= bins; i += 4)
        {
            streamAhead (hRe, hIm, qRe, qIm, i);
            streamAhead (gRe, gIm, pRe, pIm, i);
            const __m128 hr = _mm_loadu_ps (hRe + i), hi = _mm_loadu_ps (hIm + i);
            const __m128 qr = _mm_loadu_ps (qRe + i), qi = _mm_loadu_ps (qIm + i);
            const __m128 reA = _mm_sub_ps (_mm_mul_ps (hr, qr), _mm_mul_ps (hi, qi));
            const __m128 imA = _mm_add_ps (_mm_mul_ps (hr, qi), _mm_mul_ps (hi, qr));
            const __m128 gr = _mm_loadu_ps (gRe + i), gi = _mm_loadu_ps (gIm + i);
            const __m128 pr = _mm_loadu_ps (pRe + i), pi = _mm_loadu_ps (pIm + i);
            const __m128 reB = _mm_sub_ps (_mm_mul_ps (gr, pr), _mm_mul_ps (gi, pi));
            const __m128 imB = _mm_add_ps (_mm_mul_ps (gr, pi), _mm_mul_ps (gi, pr));
            __m128d r0 = _mm_add_pd (_mm_loadu_pd (aRe + i), _mm_cvtps_pd (reA));
            __m128d r1 = _mm_add_pd (_mm_loadu_pd (aRe + i + 2), _mm_cvtps_pd (_mm_movehl_ps (reA, reA)));
            __m128d m0 = _mm_add_pd (_mm_loadu_pd (aIm + i), _mm_cvtps_pd (imA));
            __m128d m1 = _mm_add_pd (_mm_loadu_pd (aIm + i + 2), _mm_cvtps_pd (_mm_movehl_ps (imA, imA)));
            // B is added to the sums that already contain A, not to A's product; adding the two
            // products first would round differently from two single passes.
            r0 = _mm_add_pd (r0, _mm_cvtps_pd (reB));
            r1 = _mm_add_pd (r1, _mm_cvtps_pd (_mm_movehl_ps (reB, reB)));
            m0 = _mm_add_pd (m0, _mm_cvtps_pd (imB));
            m1 = _mm_add_pd (m1, _mm_cvtps_pd (_mm_movehl_ps (imB, imB)));
            _mm_storeu_pd (aRe + i, r0);
            _mm_storeu_pd (aRe + i + 2, r1);
            _mm_storeu_pd (aIm + i, m0);
            _mm_storeu_pd (aIm + i + 2, m1);
        }
#endif
        for (; i < bins; ++i)
        {
            const float reA = hRe[i] * qRe[i] - hIm[i] * qIm[i];
            const float imA = hRe[i] * qIm[i] + hIm[i] * qRe[i];
            const float reB = gRe[i] * pRe[i] - gIm[i] * pIm[i];
            const float imB = gRe[i] * pIm[i] + gIm[i] * pRe[i];
            // Evaluated from left to right, this is (acc + A) + B, the same order as the vector
            // loop.
            aRe[i] = aRe[i] + static_cast<double> (reA) + static_cast<double> (reB);
            aIm[i] = aIm[i] + static_cast<double> (imA) + static_cast<double> (imB);
        }
    }

    void storeSpectrum (const double* re, const double* im, float* slot, std::size_t bins) noexcept
    {
        for (std::size_t i = 0; i < bins; ++i)
        {
            slot[i] = static_cast<float> (re[i]);
            slot[bins + i] = static_cast<float> (im[i]);
        }
    }
} // namespace

// The entries are matched to the members by position. interpolate4, shape and decimate4 have the
// same signature, so swapping them would still compile.
const FxKernels sse2FxKernels{&interpolate4,         &shape,        &decimate4, &grainTaps, &spectrumMultiplyAdd,
                              &spectrumMultiplyAdd2, &storeSpectrum};

const FxKernels& fxKernels() noexcept
{
    // Any path other than avx2 gets the portable table. Both tables have static storage, so the
    // returned reference stays valid for callers that keep it.
    return vectorPath() == VectorPath::avx2 ? avx2FxKernels : sse2FxKernels;
}
} // namespace solvane
