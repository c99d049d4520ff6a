// The effects chain's kernels on the AVX2 path: each lane does exactly what the SSE2 path does for one
// output, every sum over taps in the same order. Built with -mavx2 and without FMA or contraction;
// includes nothing with inline or template code (see solvane_avx2_sources).
#include "engine/fx/FxKernels.h"

#include <immintrin.h>

namespace solvane
{
namespace
{
    // Must equal the number of points in the curve table: shapeFour derives both its scale factor
    // and its end-of-table test from it.
    constexpr int curvePoints = 4096; // shapingCurveSize

    // Loads four doubles by 32-bit element index; the scale of 8 is the size of a double in bytes.
    // Every mask bit is set, so all lanes are loaded and the zero source never shows in the
    // result. Indices are not checked, so callers must bring them into the table or line first.
    inline __m256d gather (const double* base, __m128i index) noexcept
    {
        const __m256d all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
        return _mm256_mask_i32gather_pd (_mm256_setzero_pd(), base, index, all, 8);
    }

    void interpolate4 (const double* taps, const double* stuffed, double* u, std::size_t n) noexcept
    {
        // The four sub-samples of a frame are the four lanes.
        __m256d h[16];
        // Row m holds tap m of all four sub-samples, matching the interleaved layout of taps.
        // Loading the rows once keeps them out of the frame loops.
        for (int m = 0; m < 16; ++m)
            h[m] = _mm256_loadu_pd (taps + 4 * m);
        // Two frames at a time, so that two chains of additions are in flight.
        std::size_t t = 0;
        for (; t + 2 <= n; t += 2)
        {
            const double* newest = stuffed + 15 + t;
            __m256d y = _mm256_setzero_pd(), z = _mm256_setzero_pd();
            for (int m = 0; m < 16; ++m)
            {
                y = _mm256_add_pd (y, _mm256_mul_pd (h[m], _mm256_set1_pd (newest[-m])));
                // z is the following frame, so its inputs sit one place later. At m = 0 it reads
                // stuffed[16 + t], which exists because the loop condition guarantees a second
                // frame.
                z = _mm256_add_pd (z, _mm256_mul_pd (h[m], _mm256_set1_pd (newest[1 - m])));
            }
            _mm256_storeu_pd (u + 4 * t, y);
            _mm256_storeu_pd (u + 4 * t + 4, z);
        }
        // Runs at most once, for the last frame of an odd count.
        for (; t < n; ++t)
        {
            const double* newest = stuffed + 15 + t;
            __m256d y = _mm256_setzero_pd();
            for (int m = 0; m < 16; ++m)
                y = _mm256_add_pd (y, _mm256_mul_pd (h[m], _mm256_set1_pd (newest[-m])));
            _mm256_storeu_pd (u + 4 * t, y);
        }
    }

    inline __m256d shapeFour (const double* curve, __m256d u) noexcept
    {
        const __m256d one = _mm256_set1_pd (1.0), minusOne = _mm256_set1_pd (-1.0);
        __m256d v = _mm256_blendv_pd (one, u, _mm256_cmp_pd (u, one, _CMP_LT_OQ)); // NaN reads 1
        // The lower limit is applied to the already limited v, so after this line each lane lies
        // in -1..1 and the table position below cannot leave the curve.
        v = _mm256_blendv_pd (minusOne, v, _mm256_cmp_pd (v, minusOne, _CMP_GT_OQ));
        // Maps -1..1 onto 0..4095: -1 gives 0, 0 gives 2047.5, halfway between two points, and 1
        // gives 4095.
        const __m256d pos = _mm256_mul_pd (_mm256_set1_pd ((curvePoints - 1.0) * 0.5), _mm256_add_pd (v, one));
        // Truncation equals floor here because pos is never negative.
        const __m128i i = _mm256_cvttpd_epi32 (pos);
        const __m128i last = _mm_set1_epi32 (curvePoints - 1);
        const __m128i atEnd = _mm_cmpeq_epi32 (i, last);
        // The neighbour is i + 1, except at the last point, where the comparison mask takes the 1
        // off again: i = 4095 keeps 4095 rather than reading element 4096, beyond the curve.
        const __m128i next =
            _mm_sub_epi32 (_mm_add_epi32 (i, _mm_set1_epi32 (1)), _mm_and_si128 (atEnd, _mm_set1_epi32 (1)));
        const __m256d f = _mm256_sub_pd (pos, _mm256_cvtepi32_pd (i));
        const __m256d c0 = gather (curve, i);
        const __m256d c1 = gather (curve, next);
        // The fraction is weighed in on the upper point first and the rest on the lower; at the
        // last point this result is replaced by c0 alone.
        const __m256d r = _mm256_add_pd (_mm256_mul_pd (f, c1), _mm256_mul_pd (_mm256_sub_pd (one, f), c0));
        // The last point is read as it stands.
        return _mm256_blendv_pd (r, c0, _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (atEnd)));
    }

    void shape (const double* curve, const double* u, double* y, std::size_t count) noexcept
    {
        std::size_t k = 0;
        for (; k + 4 <= count; k += 4)
            _mm256_storeu_pd (y + k, shapeFour (curve, _mm256_loadu_pd (u + k)));
        if (k < count)
        {
            // The last one to three values go through a padded buffer, so nothing is read past the
            // end of u or written past the end of y. The padding zeros are valid curve inputs, and
            // their results are not copied out.
            alignas (32) double v[4] = {0.0, 0.0, 0.0, 0.0};
            for (std::size_t i = 0; k + i < count; ++i)
                v[i] = u[k + i];
            _mm256_store_pd (v, shapeFour (curve, _mm256_load_pd (v)));
            for (std::size_t i = 0; k + i < count; ++i)
                y[k + i] = v[i];
        }
    }

    void decimate4 (const double* taps, const double* history, double* z, std::size_t n) noexcept
    {
        // Four consecutive frames are the four lanes. Their inputs for one tap lie four samples apart,
        // so the input is first split into its four phases, where they stand side by side:
        // phase[r][q] = history[4 q + r].
        constexpr std::size_t maxFrames = 128;
        // Sets the limit on n: 128 frames need 63 + 512 = 575 history values, whose last index 574
        // falls in column 143, the last of 144. The caller must not pass more than 128 frames,
        // since the buffer has a fixed size.
        constexpr std::size_t perPhase = maxFrames + 16;
        alignas (32) double phase[4][perPhase];
        const std::size_t total = 63 + 4 * n;
        // The low two bits of i choose the phase and the rest the column. The newest input of
        // frame 0, history[63], lands in phase[3][15].
        for (std::size_t i = 0; i < total; ++i)
            phase[i & 3][i >> 2] = history[i];

        // Tap k = 4 q + s of frame t reads history[63 + 4 (t - q) - s], which is phase[3 - s][t - q + 15].
        // Eight frames at a time, so that two chains of additions are in flight.
        std::size_t t = 0;
        for (; t + 8 <= n; t += 8)
        {
            __m256d a = _mm256_setzero_pd(), b = _mm256_setzero_pd();
            for (std::size_t q = 0; q < 16; ++q)
            {
                // Going back one q moves four input samples, which is one column. At q = 15 the
                // column is t itself, so the earliest read is column 0.
                const std::size_t at = t + 15 - q;
                for (std::size_t s = 0; s < 4; ++s)
                {
                    // With q outside and s inside, the taps are added as k = 0, 1, 2 up to 63, the
                    // order the SSE2 path uses; swapping the loops would change the rounding.
                    const __m256d h = _mm256_set1_pd (taps[4 * q + s]);
                    // Four neighbouring columns are the inputs of frames t to t + 3 for this tap.
                    // The column moves by one at each q, so these loads have to be unaligned even
                    // though the array is aligned.
                    a = _mm256_add_pd (a, _mm256_mul_pd (h, _mm256_loadu_pd (&phase[3 - s][at])));
                    b = _mm256_add_pd (b, _mm256_mul_pd (h, _mm256_loadu_pd (&phase[3 - s][at + 4])));
                }
            }
            _mm256_storeu_pd (z + t, a);
            _mm256_storeu_pd (z + t + 4, b);
        }
        // Takes one group of four when at least four frames remain: n = 15 is handled as 8, then
        // 4, then 3 single frames.
        for (; t + 4 <= n; t += 4)
        {
            __m256d a = _mm256_setzero_pd();
            for (std::size_t q = 0; q < 16; ++q)
                for (std::size_t s = 0; s < 4; ++s)
                    a = _mm256_add_pd (a, _mm256_mul_pd (_mm256_set1_pd (taps[4 * q + s]),
                                                         _mm256_loadu_pd (&phase[3 - s][t + 15 - q])));
            _mm256_storeu_pd (z + t, a);
        }
        for (; t < n; ++t)
        {
            // Single frames read history directly instead of the split phases; the samples and
            // their order are the same.
            const double* newest = history + 63 + 4 * t;
            double acc = 0.0;
            for (std::size_t k = 0; k < 64; ++k)
                acc += taps[k] * newest[-static_cast<long> (k)];
            z[t] = acc;
        }
    }

    inline __m256d floorFour (__m256d x) noexcept
    {
        // Rounds toward minus infinity whatever rounding mode is set, so -0.25 gives -1 and a
        // negative phase wraps upward into the table.
        return _mm256_round_pd (x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }

    // ShifterWaveTable::lookup on four phases.
    inline __m256d lookupFour (const double* table, __m256d x) noexcept
    {
        const __m256d p = _mm256_mul_pd (_mm256_sub_pd (x, floorFour (x)), _mm256_set1_pd (4096.0));
        const __m256d whole = floorFour (p);
        const __m256d f = _mm256_sub_pd (p, whole);
        const __m128i mask = _mm_set1_epi32 (4095);
        // The mask matters when a phase just below a whole number rounds up to p = 4096: the index
        // becomes 0 instead of running off the table.
        const __m128i i = _mm_and_si128 (_mm256_cvttpd_epi32 (whole), mask);
        // Point 4095 is interpolated toward point 0, as the table holds one closed cycle.
        const __m128i next = _mm_and_si128 (_mm_add_epi32 (i, _mm_set1_epi32 (1)), mask);
        return _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (_mm256_set1_pd (1.0), f), gather (table, i)),
                              _mm256_mul_pd (f, gather (table, next)));
    }

    // The interpolated reads behind the write indices w (after each lane's input), the delay never
    // reaching the line's length.
    inline __m256d tapFour (const double* line, __m128i length, __m128i w, __m256d range, __m256d saw, __m256d bottom,
                            __m256d rate) noexcept
    {
        const __m256d one = _mm256_set1_pd (1.0);
        // Follows the scalar tap step by step: range times (saw + 1), then the half, then bottom,
        // then the rate. Regrouping the factors could change the last bit of the delay.
        __m256d d = _mm256_mul_pd (
            _mm256_add_pd (_mm256_mul_pd (_mm256_mul_pd (range, _mm256_add_pd (saw, one)), _mm256_set1_pd (0.5)),
                           bottom),
            rate);
        d = _mm256_and_pd (d, _mm256_cmp_pd (d, _mm256_setzero_pd(), _CMP_GT_OQ)); // not above 0 (or NaN): 0
        const __m256d whole = floorFour (d);
        const __m256d frac = _mm256_sub_pd (d, whole);
        // Unlike the scalar tap, no remainder by the length is taken, so i0 and i1 must both lie
        // below the line's length.
        const __m128i i0 = _mm256_cvttpd_epi32 (whole);
        const __m128i i1 = _mm_add_epi32 (i0, _mm_set1_epi32 (1));
        const __m128i lastIndex = _mm_sub_epi32 (length, _mm_set1_epi32 (1));
        // With w below the length, the sum stays below twice the length, so one conditional
        // subtraction is enough to wrap it. For length 1000, w = 10 and i0 = 4, the sum 1005
        // becomes 5; the older neighbour becomes 4.
        __m128i pa = _mm_sub_epi32 (_mm_add_epi32 (w, lastIndex), i0);
        __m128i pb = _mm_sub_epi32 (_mm_add_epi32 (lastIndex, w), i1);
        // The comparison yields all ones or zero in each lane, so the AND gives either length or 0
        // to subtract, without a branch.
        pa = _mm_sub_epi32 (pa, _mm_and_si128 (_mm_cmpgt_epi32 (pa, lastIndex), length));
        pb = _mm_sub_epi32 (pb, _mm_and_si128 (_mm_cmpgt_epi32 (pb, lastIndex), length));
        return _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (one, frac), gather (line, pa)),
                              _mm256_mul_pd (frac, gather (line, pb)));
    }

    void grainTaps (const GrainTapsRun& r) noexcept
    {
        const __m256d lfo = _mm256_set1_pd (r.lfoRateHz), fs = _mm256_set1_pd (r.sampleRate);
        const __m256d range = _mm256_set1_pd (r.range), bottom = _mm256_set1_pd (r.bottom);
        const __m256d rateA = _mm256_set1_pd (r.lineRateA), rateB = _mm256_set1_pd (r.lineRateB);
        // Index arithmetic is done in signed 32-bit lanes, so the line's length, and the sums of
        // indices formed from it, must fit in an int.
        const __m128i length = _mm_set1_epi32 (static_cast<int> (r.lineLength));
        const __m128i lastIndex = _mm_sub_epi32 (length, _mm_set1_epi32 (1));
        // Lane 0 has already taken in one input and lane 3 four, matching the scalar loop's
        // increment before each read.
        const __m128i afterWrite = _mm_setr_epi32 (1, 2, 3, 4);
        // Counts below 2^53 (the caller's condition) are exact as doubles, and so are their sums.
        const __m256d first =
            _mm256_add_pd (_mm256_set1_pd (static_cast<double> (r.counter)), _mm256_setr_pd (0.0, 1.0, 2.0, 3.0));

        // The loop steps by four even when fewer samples remain; the surplus lanes are computed
        // and dropped when storing.
        for (std::size_t j = 0; j < r.n; j += 4)
        {
            const __m256d count = _mm256_add_pd (first, _mm256_set1_pd (static_cast<double> (j)));
            // The count is multiplied by the LFO rate before the division by the sample rate, as
            // in the scalar code. Using a precomputed rate / sampleRate would give slightly
            // different phases.
            const __m256d phase = _mm256_div_pd (_mm256_mul_pd (count, lfo), fs);
            const __m256d sawA = lookupFour (r.saw, phase);
            // Lags tap A's saw by half a cycle, while the triangle that sets the crossfade lags by
            // a quarter.
            const __m256d sawB = lookupFour (r.saw, _mm256_sub_pd (phase, _mm256_set1_pd (0.5)));
            const __m256d tri = lookupFour (r.triangle, _mm256_sub_pd (phase, _mm256_set1_pd (0.25)));

            // The write indices after each lane's input: (start + j + lane + 1) mod length.
            const __m128i step = _mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (j)), afterWrite);
            __m128i wA = _mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (r.writeA)), step);
            __m128i wB = _mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (r.writeB)), step);
            wA = _mm_sub_epi32 (wA, _mm_and_si128 (_mm_cmpgt_epi32 (wA, lastIndex), length));
            wB = _mm_sub_epi32 (wB, _mm_and_si128 (_mm_cmpgt_epi32 (wB, lastIndex), length));
            // A second subtraction is needed when a run is longer than the line. With length 100,
            // a start of 99 and a step of 128, 227 becomes 127 and then 27. Two rounds suffice as
            // long as start plus step stays below three times the length.
            wA = _mm_sub_epi32 (wA, _mm_and_si128 (_mm_cmpgt_epi32 (wA, lastIndex), length));
            wB = _mm_sub_epi32 (wB, _mm_and_si128 (_mm_cmpgt_epi32 (wB, lastIndex), length));

            const __m256d a = tapFour (r.lineA, length, wA, range, sawA, bottom, rateA);
            const __m256d b = tapFour (r.lineB, length, wB, range, sawB, bottom, rateB);
            // The literal is the same double as std::numbers::pi in the SSE2 path, and the factors
            // are applied in the same order, so the angles match bit for bit.
            const __m256d theta = _mm256_mul_pd (
                _mm256_mul_pd (_mm256_mul_pd (_mm256_add_pd (tri, _mm256_set1_pd (1.0)), _mm256_set1_pd (0.5)),
                               _mm256_set1_pd (3.141592653589793)),
                _mm256_set1_pd (0.5));

            if (j + 4 <= r.n)
            {
                _mm256_storeu_pd (r.tapA + j, a);
                _mm256_storeu_pd (r.tapB + j, b);
                _mm256_storeu_pd (r.theta + j, theta);
            }
            else
            {
                // A last partial group is stored here first and only the r.n - j wanted values are
                // copied, because a full store would write past the caller's arrays.
                alignas (32) double ta[4], tb[4], th[4];
                _mm256_store_pd (ta, a);
                _mm256_store_pd (tb, b);
                _mm256_store_pd (th, theta);
                for (std::size_t k = 0; j + k < r.n; ++k)
                {
                    r.tapA[j + k] = ta[k];
                    r.tapB[j + k] = tb[k];
                    r.theta[j + k] = th[k];
                }
            }
        }
    }

    // Adds eight single-precision values, widened, to acc[0..8).
    inline void addWidened (double* acc, __m256 v) noexcept
    {
        // Four floats widen to four doubles, so the eight values are handled in halves: the lower
        // half here, the upper half into acc + 4.
        _mm256_storeu_pd (acc, _mm256_add_pd (_mm256_loadu_pd (acc), _mm256_cvtps_pd (_mm256_castps256_ps128 (v))));
        _mm256_storeu_pd (acc + 4,
                          _mm256_add_pd (_mm256_loadu_pd (acc + 4), _mm256_cvtps_pd (_mm256_extractf128_ps (v, 1))));
    }

    // The spectra are read once per block and would push the transforms' tables and buffers out of
    // the caches; fetched ahead without a claim on the caches, they do not.
    inline void streamAhead (const float* a, const float* b, const float* c, const float* d, std::size_t i) noexcept
    {
        // With i rising by eight, this holds on every second call, once for each 64-byte line of
        // sixteen floats.
        if ((i & 15) == 0)
        {
            constexpr std::size_t ahead = 128; // floats: eight cache lines
            _mm_prefetch (reinterpret_cast<const char*> (a + i + ahead), _MM_HINT_NTA);
            _mm_prefetch (reinterpret_cast<const char*> (b + i + ahead), _MM_HINT_NTA);
            _mm_prefetch (reinterpret_cast<const char*> (c + i + ahead), _MM_HINT_NTA);
            _mm_prefetch (reinterpret_cast<const char*> (d + i + ahead), _MM_HINT_NTA);
        }
    }

    // Complex product of eight bins from index i, left in single precision for the caller to
    // widen. Multiplication and addition stay separate operations: a fused multiply-add would skip
    // one rounding and break the match with the SSE2 path.
    inline void product (const float* hRe, const float* hIm, const float* qRe, const float* qIm, std::size_t i,
                         __m256& re, __m256& im) noexcept
    {
        const __m256 hr = _mm256_loadu_ps (hRe + i), hi = _mm256_loadu_ps (hIm + i);
        const __m256 qr = _mm256_loadu_ps (qRe + i), qi = _mm256_loadu_ps (qIm + i);
        re = _mm256_sub_ps (_mm256_mul_ps (hr, qr), _mm256_mul_ps (hi, qi));
        im = _mm256_add_ps (_mm256_mul_ps (hr, qi), _mm256_mul_ps (hi, qr));
    }

    void spectrumMultiplyAdd (const float* history, const float* partition, double* aRe, double* aIm,
                              std::size_t bins) noexcept
    {
        const float* hRe = history;
        const float* hIm = history + bins;
        const float* qRe = partition;
        const float* qIm = partition + bins;
        std::size_t i = 0;
        // Bins do not depend on one another, so taking eight at a time here and four at a time in
        // the SSE2 path leaves every sum unchanged. A count of 513 gives 64 groups and one bin for
        // the scalar loop.
        for (; i + 8 <= bins; i += 8)
        {
            streamAhead (hRe, hIm, qRe, qIm, i);
            __m256 re, im;
            product (hRe, hIm, qRe, qIm, i, re, im);
            addWidened (aRe + i, re);
            addWidened (aIm + i, im);
        }
        // Here too the products are formed as float and only then widened; computing them in
        // double would make these bins differ from the vector lanes.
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
        const float* hRe = historyA;
        const float* hIm = historyA + bins;
        const float* qRe = partitionA;
        const float* qIm = partitionA + bins;
        const float* gRe = historyB;
        const float* gIm = historyB + bins;
        const float* pRe = partitionB;
        const float* pIm = partitionB + bins;
        std::size_t i = 0;
        for (; i + 8 <= bins; i += 8)
        {
            streamAhead (hRe, hIm, qRe, qIm, i);
            streamAhead (gRe, gIm, pRe, pIm, i);
            __m256 reA, imA, reB, imB;
            product (hRe, hIm, qRe, qIm, i, reA, imA);
            // Both products are complete before the accumulator is loaded, so each accumulator
            // value is read and written once for two partitions.
            product (gRe, gIm, pRe, pIm, i, reB, imB);
            // Each bin adds A's product, then B's.
            __m256d r0 = _mm256_add_pd (_mm256_loadu_pd (aRe + i), _mm256_cvtps_pd (_mm256_castps256_ps128 (reA)));
            __m256d r1 =
                _mm256_add_pd (_mm256_loadu_pd (aRe + i + 4), _mm256_cvtps_pd (_mm256_extractf128_ps (reA, 1)));
            __m256d m0 = _mm256_add_pd (_mm256_loadu_pd (aIm + i), _mm256_cvtps_pd (_mm256_castps256_ps128 (imA)));
            __m256d m1 =
                _mm256_add_pd (_mm256_loadu_pd (aIm + i + 4), _mm256_cvtps_pd (_mm256_extractf128_ps (imA, 1)));
            // B goes onto the sums that already include A, giving the same result as calling
            // spectrumMultiplyAdd for A and then for B.
            r0 = _mm256_add_pd (r0, _mm256_cvtps_pd (_mm256_castps256_ps128 (reB)));
            r1 = _mm256_add_pd (r1, _mm256_cvtps_pd (_mm256_extractf128_ps (reB, 1)));
            m0 = _mm256_add_pd (m0, _mm256_cvtps_pd (_mm256_castps256_ps128 (imB)));
            m1 = _mm256_add_pd (m1, _mm256_cvtps_pd (_mm256_extractf128_ps (imB, 1)));
            _mm256_storeu_pd (aRe + i, r0);
            _mm256_storeu_pd (aRe + i + 4, r1);
            _mm256_storeu_pd (aIm + i, m0);
            _mm256_storeu_pd (aIm + i + 4, m1);
        }
        for (; i < bins; ++i)
        {
            const float reA = hRe[i] * qRe[i] - hIm[i] * qIm[i];
            const float imA = hRe[i] * qIm[i] + hIm[i] * qRe[i];
            const float reB = gRe[i] * pRe[i] - gIm[i] * pIm[i];
            const float imB = gRe[i] * pIm[i] + gIm[i] * pRe[i];
            // The additions run left to right, so the leftover bins also take A before B.
            aRe[i] = aRe[i] + static_cast<double> (reA) + static_cast<double> (reB);
            aIm[i] = aIm[i] + static_cast<double> (imA) + static_cast<double> (imB);
        }
    }

    void storeSpectrum (const double* re, const double* im, float* slot, std::size_t bins) noexcept
    {
        std::size_t i = 0;
        for (; i + 4 <= bins; i += 4)
        {
            // The conversion narrows four doubles with the current rounding mode, as the
            // static_cast below does. Real parts go to the front of the slot and imaginary parts
            // start bins floats later, so the slot must hold 2 * bins floats.
            _mm_storeu_ps (slot + i, _mm256_cvtpd_ps (_mm256_loadu_pd (re + i)));
            _mm_storeu_ps (slot + bins + i, _mm256_cvtpd_ps (_mm256_loadu_pd (im + i)));
        }
        for (; i < bins; ++i)
        {
            slot[i] = static_cast<float> (re[i]);
            slot[bins + i] = static_cast<float> (im[i]);
        }
    }
} // namespace

// The extern declaration in the header gives this const object external linkage, which lets
// fxKernels() refer to it from another translation unit. Its functions execute AVX2 instructions,
// so they may be called only on a processor that supports them.
const FxKernels avx2FxKernels{&interpolate4,         &shape,        &decimate4, &grainTaps, &spectrumMultiplyAdd,
                              &spectrumMultiplyAdd2, &storeSpectrum};
} // namespace solvane
