// The voices' kernels on the AVX2 path: four samples per instruction, each lane doing exactly what the
// SSE2 path does for one sample. Built with -mavx2 and without FMA or contraction; includes nothing
// with inline or template code of external linkage (see solvane_avx2_sources).
#include "engine/voices/VoiceKernels.h"

#include "dsp/Avx2Transpose.h"
#include <immintrin.h>

namespace solvane
{
namespace
{
    using avx2::transpose;

    constexpr double twoPi = 6.283185307179586; // 2 pi, as the one-sample code has it

    // Four doubles from base[index[k]]. (The masked form: GCC 12 warns about the plain one's
    // undefined source.)
    inline __m256d gather (const double* base, __m128i index) noexcept
    {
        // The masked gather loads a lane when the top bit of its mask is set, so all ones loads
        // all four. The scale of 8 is the size of a double in bytes.
        const __m256d all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
        return _mm256_mask_i32gather_pd (_mm256_setzero_pd(), base, index, all, 8);
    }

    // The four sample reads of the Catmull-Rom cubic for the phases in p.
    inline __m256d cubicRead (const double* table, __m256d size, __m256d invSize, __m128i mask, __m256d p) noexcept
    {
        // Radians become a table position: in a table of 2048, a phase of pi lands at 1024.
        // Dividing last is part of the result, since another order would round differently.
        __m256d pos = _mm256_div_pd (_mm256_mul_pd (p, size), _mm256_set1_pd (twoPi));
        // Rounding down, not toward zero, brings negative phases into the table as well. With size
        // 8 and a position of -2, periods is -1 and the position becomes 6.
        const __m256d periods =
            _mm256_round_pd (_mm256_mul_pd (pos, invSize), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        pos = _mm256_sub_pd (pos, _mm256_mul_pd (periods, size));
        // A tiny negative position gets periods = -1, and adding size to it can round to size
        // itself, one past the last entry. That case, like a NaN or an infinite phase, fails the
        // test and reads from position 0.
        const __m256d inside =
            _mm256_and_pd (_mm256_cmp_pd (pos, _mm256_setzero_pd(), _CMP_GE_OQ), _mm256_cmp_pd (pos, size, _CMP_LT_OQ));
        pos = _mm256_and_pd (pos, inside); // +0 outside the table (and for NaN)

        // The position is not negative here, so truncation is the same as rounding down, and i
        // lies in 0..length-1. That is why y0 below needs no mask while its neighbours do.
        const __m128i i = _mm256_cvttpd_epi32 (pos);
        const __m256d f = _mm256_sub_pd (pos, _mm256_cvtepi32_pd (i));
        const __m128i one = _mm_set1_epi32 (1);
        // The mask wraps in both directions: in a table of 8, i = 0 gives -1 & 7 = 7 here, and i =
        // 6 gives 8 & 7 = 0 for y2.
        const __m256d ym1 = gather (table, _mm_and_si128 (_mm_sub_epi32 (i, one), mask));
        const __m256d y0 = gather (table, i);
        const __m256d y1 = gather (table, _mm_and_si128 (_mm_add_epi32 (i, one), mask));
        const __m256d y2 = gather (table, _mm_and_si128 (_mm_add_epi32 (i, _mm_set1_epi32 (2)), mask));

        // y0 + 0.5 f ((y1 - ym1) + f ((2 ym1 - 5 y0 + 4 y1 - y2) + f (3 (y0 - y1) + y2 - ym1)))
        const __m256d c3 =
            _mm256_sub_pd (_mm256_add_pd (_mm256_mul_pd (_mm256_set1_pd (3.0), _mm256_sub_pd (y0, y1)), y2), ym1);
        const __m256d c2 = _mm256_sub_pd (_mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (_mm256_set1_pd (2.0), ym1),
                                                                        _mm256_mul_pd (_mm256_set1_pd (5.0), y0)),
                                                         _mm256_mul_pd (_mm256_set1_pd (4.0), y1)),
                                          y2);
        // The cubic is evaluated from the inside out. At f = 0 it gives y0, and at f = 1 the terms
        // reduce to y1, so neighbouring segments meet.
        const __m256d inner = _mm256_add_pd (c2, _mm256_mul_pd (f, c3));
        const __m256d outer = _mm256_add_pd (_mm256_sub_pd (y1, ym1), _mm256_mul_pd (f, inner));
        return _mm256_add_pd (y0, _mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (0.5), f), outer));
    }

    void readTable (const double* table, std::size_t length, const double* phase, double* out, std::size_t n,
                    double gain, bool accumulate) noexcept
    {
        const __m256d size = _mm256_set1_pd (static_cast<double> (length));
        const __m256d invSize = _mm256_set1_pd (1.0 / static_cast<double> (length)); // exact: a power of two
        // length - 1 works as a wrap mask only because the length is a power of two, as 2048 gives
        // 2047 with its low eleven bits set.
        const __m128i mask = _mm_set1_epi32 (static_cast<int> (length - 1));
        const __m256d g = _mm256_set1_pd (gain);

        std::size_t j = 0;
        for (; j + 4 <= n; j += 4)
        {
            const __m256d r = _mm256_mul_pd (cubicRead (table, size, invSize, mask, _mm256_loadu_pd (phase + j)), g);
            _mm256_storeu_pd (out + j, accumulate ? _mm256_add_pd (_mm256_loadu_pd (out + j), r) : r);
        }
        if (j < n)
        {
            // The last one to three samples through the same lanes.
            alignas (32) double p[4] = {0.0, 0.0, 0.0, 0.0};
            // Loading four phases from the end of the array would run past it, so they are copied
            // out first. The unused lanes hold phase 0, a valid read whose result is not copied
            // back.
            alignas (32) double o[4];
            for (std::size_t k = 0; j + k < n; ++k)
                p[k] = phase[j + k];
            _mm256_store_pd (o, _mm256_mul_pd (cubicRead (table, size, invSize, mask, _mm256_load_pd (p)), g));
            for (std::size_t k = 0; j + k < n; ++k)
                out[j + k] = accumulate ? out[j + k] + o[k] : o[k];
        }
    }

    inline __m256d foldFour (__m256d x, __m256d drive, __m256d outputScale, __m256d foldGain) noexcept
    {
        const __m256d one = _mm256_set1_pd (1.0), minusOne = _mm256_set1_pd (-1.0);
        __m256d g = _mm256_mul_pd (drive, x);
        // g < -1 ? -1 : (1 < g ? 1 : g), a NaN passing through.
        g = _mm256_blendv_pd (g, one, _mm256_cmp_pd (one, g, _CMP_LT_OQ));
        // The two clamps cannot both apply to one value, so their order does not matter. Each
        // comparison is false for a NaN, so the blend keeps it.
        g = _mm256_blendv_pd (g, minusOne, _mm256_cmp_pd (g, minusOne, _CMP_LT_OQ));
        // For g = 0.1, t is 2.6, turns is 0 and y stays 2.6; subtracting one gives 1.6, and the
        // reflection about 1 gives 0.4.
        const __m256d t = _mm256_add_pd (_mm256_mul_pd (_mm256_set1_pd (16.0), g), one);
        const __m256d turns =
            _mm256_round_pd (_mm256_mul_pd (t, _mm256_set1_pd (0.25)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        // turns was rounded toward zero to match the integer cast of the one-sample code, so a
        // negative t leaves y in -4..0 and the blend below adds 4.
        __m256d y = _mm256_sub_pd (t, _mm256_mul_pd (turns, _mm256_set1_pd (4.0)));
        y = _mm256_blendv_pd (y, _mm256_add_pd (y, _mm256_set1_pd (4.0)),
                              _mm256_cmp_pd (y, _mm256_setzero_pd(), _CMP_LT_OQ));
        y = _mm256_sub_pd (y, one);
        y = _mm256_blendv_pd (y, _mm256_sub_pd (_mm256_set1_pd (2.0), y), _mm256_cmp_pd (y, one, _CMP_GT_OQ));
        return _mm256_mul_pd (_mm256_mul_pd (_mm256_mul_pd (y, _mm256_set1_pd (0.0625)), outputScale), foldGain);
    }

    void fold (double* x, std::size_t n, double drive, double outputScale, double foldGain) noexcept
    {
        const __m256d k = _mm256_set1_pd (drive), s = _mm256_set1_pd (outputScale), fg = _mm256_set1_pd (foldGain);
        std::size_t j = 0;
        for (; j + 4 <= n; j += 4)
            _mm256_storeu_pd (x + j, foldFour (_mm256_loadu_pd (x + j), k, s, fg));
        if (j < n)
        {
            // The zero padding is folded too but not copied back, so nothing beyond x[n - 1] is
            // read or written.
            alignas (32) double v[4] = {0.0, 0.0, 0.0, 0.0};
            for (std::size_t i = 0; j + i < n; ++i)
                v[i] = x[j + i];
            _mm256_store_pd (v, foldFour (_mm256_load_pd (v), k, s, fg));
            for (std::size_t i = 0; j + i < n; ++i)
                x[j + i] = v[i];
        }
    }

    // One sample of the vibrato exactly as the SSE2 path has it, for the samples the lanes cannot take.
    inline double vibratoSample (double* ring, std::size_t length, std::size_t w, double x, double lfo,
                                 double halfDepth, double baseDelay, double sampleRate) noexcept
    {
        // The write comes before the reads, so a delay of 0 gives back x. The caller advances and
        // wraps w after each call.
        ring[w] = x;
        double d = (0.5 + halfDepth * lfo) * baseDelay * sampleRate;
        if (!(d > 0.0))
            d = 0.0;
        // Bounds the value before the integer conversion, which is undefined for a double outside
        // the integer's range, infinity included.
        if (d > 4.0e18)
            d = 4.0e18;
        const auto i = static_cast<unsigned long long> (d);
        const double whole = static_cast<double> (i);
        const unsigned long long b0 = i < length ? i : i % length;
        const unsigned long long i1 = i + 1;
        const unsigned long long b1 = i1 < length ? i1 : i1 % length;
        const double s0 = ring[w >= b0 ? w - b0 : w + length - b0];
        const double s1 = ring[w >= b1 ? w - b1 : w + length - b1];
        return s0 + (d - whole) * (s1 - s0);
    }

    void vibrato (double* ring, std::size_t length, std::size_t writeIndex, double* x, const double* lfo, std::size_t n,
                  double halfDepth, double baseDelay, double sampleRate) noexcept
    {
        const __m256d hd = _mm256_set1_pd (halfDepth), bd = _mm256_set1_pd (baseDelay),
                      fs = _mm256_set1_pd (sampleRate);
        // Four samples are written before any of them is read, which is the same as writing each just
        // before its read only while every read reaches less than length - 4 samples back.
        const __m256d reachLimit = _mm256_set1_pd (static_cast<double> (length) - 4.0);
        // The ring positions below are 32-bit integers, so the length has to fit in an int.
        const __m128i len = _mm_set1_epi32 (static_cast<int> (length));
        const __m128i lanes = _mm_setr_epi32 (0, 1, 2, 3);
        std::size_t w = writeIndex;
        std::size_t j = 0;
        for (; j + 4 <= n; j += 4)
        {
            __m256d d = _mm256_mul_pd (
                _mm256_mul_pd (_mm256_add_pd (_mm256_set1_pd (0.5), _mm256_mul_pd (hd, _mm256_loadu_pd (lfo + j))), bd),
                fs);
            // The comparison yields all ones or all zeros per lane, so the AND keeps d or replaces
            // it with +0.
            d = _mm256_and_pd (d, _mm256_cmp_pd (d, _mm256_setzero_pd(), _CMP_GT_OQ)); // not above 0 (or NaN): 0
            const __m256d whole = _mm256_round_pd (d, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
            // The older of the two reads lies one further back than whole. Slot w + 3 is also
            // length - 3 behind w, so the first lane would find a sample from this same group
            // there. With length 228 the limit is 224: whole = 222 passes, 223 does not.
            const __m256d reach = _mm256_add_pd (whole, _mm256_set1_pd (1.0));
            if (_mm256_movemask_pd (_mm256_cmp_pd (reach, reachLimit, _CMP_LT_OQ)) != 0xF)
            {
                // One lane that reaches too far sends the whole group through the one-sample path,
                // where each write comes just before its own read. w is advanced here, so the
                // vector step at the bottom is skipped. Infinite and very long delays come this
                // way too.
                for (std::size_t k = 0; k < 4; ++k)
                {
                    x[j + k] = vibratoSample (ring, length, w, x[j + k], lfo[j + k], halfDepth, baseDelay, sampleRate);
                    if (++w == length)
                        w = 0;
                }
                continue;
            }

            // p walks and wraps on its own, leaving w at the group's first slot for the position
            // arithmetic below. All four inputs are in the ring before the gathers, so short
            // delays can read samples of this same group.
            for (std::size_t k = 0, p = w; k < 4; ++k)
            {
                ring[p] = x[j + k];
                if (++p == length)
                    p = 0;
            }
            // Write positions of the four samples, then the two read positions behind each.
            __m128i wk = _mm_add_epi32 (_mm_set1_epi32 (static_cast<int> (w)), lanes);
            // Comparing with length - 1 turns greater-than into at-least-length. With length 228
            // and w = 226 the slots are 226, 227, 228, 229, which become 226, 227, 0, 1. One
            // subtraction suffices because a group that gets here has a length of at least 6.
            wk = _mm_sub_epi32 (wk, _mm_and_si128 (_mm_cmpgt_epi32 (wk, _mm_sub_epi32 (len, _mm_set1_epi32 (1))), len));
            // The reach test has already bounded whole below the ring length, so it fits a 32-bit
            // lane.
            const __m128i i = _mm256_cvttpd_epi32 (whole);
            // A read that falls before slot 0 continues from the end: slot 0 with a delay of 110
            // gives -110, and adding 228 gives 118.
            __m128i p0 = _mm_sub_epi32 (wk, i);
            p0 = _mm_add_epi32 (p0, _mm_and_si128 (_mm_cmplt_epi32 (p0, _mm_setzero_si128()), len));
            // Stepping back from the wrapped p0 gives the slot that i + 1 would give. Only p0 = 0
            // goes negative here, and it becomes length - 1.
            __m128i p1 = _mm_sub_epi32 (p0, _mm_set1_epi32 (1));
            p1 = _mm_add_epi32 (p1, _mm_and_si128 (_mm_cmplt_epi32 (p1, _mm_setzero_si128()), len));
            const __m256d s0 = gather (ring, p0);
            const __m256d s1 = gather (ring, p1);
            _mm256_storeu_pd (x + j,
                              _mm256_add_pd (s0, _mm256_mul_pd (_mm256_sub_pd (d, whole), _mm256_sub_pd (s1, s0))));
            w += 4;
            while (w >= length)
                w -= length;
        }
        // The remaining samples cannot be padded as in fold, because each lane writes to the ring
        // and padding would overwrite old samples still to be read.
        for (; j < n; ++j)
        {
            x[j] = vibratoSample (ring, length, w, x[j], lfo[j], halfDepth, baseDelay, sampleRate);
            if (++w == length)
                w = 0;
        }
    }

    // Four filters advanced together, lane k holding section k. The lanes run across filters and
    // not across time, since each output needs the two before it from the same filter.
    struct FourSections
    {
        __m256d b0, b1, b2, a1, a2, x1, x2, y1, y2;

        inline __m256d step (__m256d x) noexcept
        {
            // The sums are nested to follow the one-sample expression from left to right.
            // Regrouping them would change the rounding, and the feedback would carry the
            // difference onward.
            const __m256d y = _mm256_sub_pd (
                _mm256_sub_pd (_mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (b0, x), _mm256_mul_pd (b1, x1)),
                                              _mm256_mul_pd (b2, x2)),
                               _mm256_mul_pd (a1, y1)),
                _mm256_mul_pd (a2, y2));
            // The x2 and y2 copies must precede the x1 and y1 updates, or both history slots would
            // hold the same sample.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    // Collects one field from the four sections, with field numbered in the order the header
    // gives: 0 to 4 are coefficients, 5 to 8 the history.
    inline __m256d lanesOf (double* const* section, int field) noexcept
    {
        return _mm256_setr_pd (section[0][field], section[1][field], section[2][field], section[3][field]);
    }

    void biquads4 (double* const* section, double* const* x, std::size_t n) noexcept
    {
        FourSections f{lanesOf (section, 0), lanesOf (section, 1), lanesOf (section, 2),
                       lanesOf (section, 3), lanesOf (section, 4), lanesOf (section, 5),
                       lanesOf (section, 6), lanesOf (section, 7), lanesOf (section, 8)};
        double* v0 = x[0];
        double* v1 = x[1];
        double* v2 = x[2];
        double* v3 = x[3];
        std::size_t j = 0;
        for (; j + 4 <= n; j += 4)
        {
            __m256d c0 = _mm256_loadu_pd (v0 + j), c1 = _mm256_loadu_pd (v1 + j);
            __m256d c2 = _mm256_loadu_pd (v2 + j), c3 = _mm256_loadu_pd (v3 + j);
            // Each vector was loaded as four successive samples of one section. Transposing makes
            // c0 sample j of all four sections, c1 sample j + 1, and so on, which is the layout
            // step takes.
            transpose (c0, c1, c2, c3);
            // The calls must stay in this order, as each one leaves the history the next one uses.
            c0 = f.step (c0);
            c1 = f.step (c1);
            c2 = f.step (c2);
            c3 = f.step (c3);
            transpose (c0, c1, c2, c3);
            _mm256_storeu_pd (v0 + j, c0);
            _mm256_storeu_pd (v1 + j, c1);
            _mm256_storeu_pd (v2 + j, c2);
            _mm256_storeu_pd (v3 + j, c3);
        }
        // Leftover samples go through step one instant at a time. Filling up with zeros would push
        // false inputs into the history that the next call starts from.
        for (; j < n; ++j)
        {
            alignas (32) double y[4];
            _mm256_store_pd (y, f.step (_mm256_setr_pd (v0[j], v1[j], v2[j], v3[j])));
            v0[j] = y[0];
            v1[j] = y[1];
            v2[j] = y[2];
            v3[j] = y[3];
        }
        // Only the history goes back, as the coefficients did not change. state is indexed by
        // field and then section, so the loop swaps the indices: state[2][1], for example, is y1
        // of section 1 and goes to section[1][7].
        alignas (32) double state[4][4];
        _mm256_store_pd (state[0], f.x1);
        _mm256_store_pd (state[1], f.x2);
        _mm256_store_pd (state[2], f.y1);
        _mm256_store_pd (state[3], f.y2);
        for (int k = 0; k < 4; ++k)
            for (int field = 0; field < 4; ++field)
                section[k][5 + field] = state[field][k];
    }

    double accumulate (double* left, double* right, const double* level, const double* x, std::size_t n, double panLeft,
                       double panRight, double peak) noexcept
    {
        const __m256d pl = _mm256_set1_pd (panLeft), pr = _mm256_set1_pd (panRight);
        // Every bit but the sign, so the AND gives the absolute value and turns -0 into +0.
        const __m256d absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7FFFFFFFFFFFFFFFll));
        // Each lane keeps the largest of its own values, taken as std::max does (a NaN never replaces
        // the peak); the largest of a set does not depend on the order it is taken in.
        __m256d lanePeak = _mm256_set1_pd (peak);
        std::size_t j = 0;
        for (; j + 4 <= n; j += 4)
        {
            const __m256d v = _mm256_mul_pd (_mm256_loadu_pd (level + j), _mm256_loadu_pd (x + j));
            _mm256_storeu_pd (left + j, _mm256_add_pd (_mm256_loadu_pd (left + j), _mm256_mul_pd (v, pl)));
            _mm256_storeu_pd (right + j, _mm256_add_pd (_mm256_loadu_pd (right + j), _mm256_mul_pd (v, pr)));
            const __m256d a = _mm256_and_pd (v, absMask);
            lanePeak = _mm256_blendv_pd (lanePeak, a, _mm256_cmp_pd (lanePeak, a, _CMP_LT_OQ));
        }
        alignas (32) double lanes[4];
        _mm256_store_pd (lanes, lanePeak);
        // Every lane started from the incoming peak, so with fewer than four samples this leaves
        // peak unchanged.
        for (int k = 0; k < 4; ++k)
            peak = peak < lanes[k] ? lanes[k] : peak;
        for (; j < n; ++j)
        {
            const double v = level[j] * x[j];
            left[j] += v * panLeft;
            right[j] += v * panRight;
            // The absolute value by hand: -0.0 is not below 0.0, so the zero case turns it into
            // +0, as the mask does. A NaN stays NaN and then fails the comparison below.
            const double a = v < 0.0 ? -v : (v == 0.0 ? 0.0 : v);
            peak = peak < a ? a : peak;
        }
        return peak;
    }
} // namespace

// The entries follow the member order of VoiceKernels. The functions are local to this translation
// unit, so they can share names with those of the SSE2 path, and the header's extern declaration
// is what makes this const table visible outside.
const VoiceKernels avx2VoiceKernels{&readTable, &fold, &vibrato, &biquads4, &accumulate};
} // namespace solvane
