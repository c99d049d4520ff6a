// FftPlan's stages on the AVX2 path: four butterflies per instruction, each the plain radix-2 one.
// Built with -mavx2 and without FMA or contraction; includes nothing with inline or template code of
// external linkage (see solvane_avx2_sources).
#include "dsp/FftKernels.h"

#include "dsp/Avx2Transpose.h"
#include <immintrin.h>

namespace solvane
{
namespace
{
    using avx2::transpose;

    // u, x <- u + x w, u - x w on four lanes.
    inline void butterfly4 (__m256d& ur, __m256d& ui, __m256d& xr, __m256d& xi, __m256d wr, __m256d wi) noexcept
    {
        // Multiplications and additions stay separate, in the order of the scalar butterfly. A
        // fused multiply-add would round once instead of twice and give different bits from the
        // SSE2 path.
        const __m256d vr = _mm256_sub_pd (_mm256_mul_pd (xr, wr), _mm256_mul_pd (xi, wi));
        const __m256d vi = _mm256_add_pd (_mm256_mul_pd (xr, wi), _mm256_mul_pd (xi, wr));
        // Keeps the old u for the differences, as ur and ui are replaced first.
        const __m256d a = ur, b = ui;
        ur = _mm256_add_pd (a, vr);
        ui = _mm256_add_pd (b, vi);
        xr = _mm256_sub_pd (a, vr);
        xi = _mm256_sub_pd (b, vi);
    }

    // Has no scalar tail, so len must be at least 8: with a half of 2, each load and store of four
    // would run over into the neighbouring half. FftPlan starts calling it at length 8.
    void singleStage (double* re, double* im, std::size_t n, std::size_t len, const double* cosTable,
                      const double* sinTable) noexcept
    {
        const std::size_t half = len / 2;
        const double* wr = cosTable + (half - 1);
        const double* wi = sinTable + (half - 1);
        for (std::size_t i = 0; i < n; i += len)
        {
            double* ur = re + i;
            double* ui = im + i;
            double* xr = re + i + half;
            double* xi = im + i + half;
            for (std::size_t k = 0; k < half; k += 4) // half is a power of two of 4 and up
            {
                __m256d a = _mm256_loadu_pd (ur + k), b = _mm256_loadu_pd (ui + k);
                __m256d c = _mm256_loadu_pd (xr + k), d = _mm256_loadu_pd (xi + k);
                // The four registers are updated in place, so a and b now hold the sums and c and
                // d the differences.
                butterfly4 (a, b, c, d, _mm256_loadu_pd (wr + k), _mm256_loadu_pd (wi + k));
                _mm256_storeu_pd (ur + k, a);
                _mm256_storeu_pd (ui + k, b);
                _mm256_storeu_pd (xr + k, c);
                _mm256_storeu_pd (xi + k, d);
            }
        }
    }

    // Does the stages len and 2 len while a group of points stays in registers, so memory is read
    // and written once for two stages. Like singleStage it relies on half being a multiple of 4.
    void doubleStage (double* re, double* im, std::size_t n, std::size_t len, const double* cosTable,
                      const double* sinTable) noexcept
    {
        const std::size_t half = len / 2;
        const double* w1r = cosTable + (half - 1);
        const double* w1i = sinTable + (half - 1);
        // The run for length 2 len starts at half of that length less 1, which is len - 1.
        const double* w2r = cosTable + (len - 1);
        const double* w2i = sinTable + (len - 1);
        for (std::size_t i = 0; i < n; i += 2 * len)
        {
            // Four quarters of half points each; r1 and r3 are the upper halves of the two
            // first-stage blocks, r2 and r3 together the upper half of the second-stage block.
            double* r0 = re + i;
            double* i0 = im + i;
            double* r1 = r0 + half;
            double* i1 = i0 + half;
            double* r2 = r0 + len;
            double* i2 = i0 + len;
            double* r3 = r2 + half;
            double* i3 = i2 + half;
            for (std::size_t k = 0; k < half; k += 4)
            {
                __m256d a0r = _mm256_loadu_pd (r0 + k), a0i = _mm256_loadu_pd (i0 + k);
                __m256d a1r = _mm256_loadu_pd (r1 + k), a1i = _mm256_loadu_pd (i1 + k);
                __m256d a2r = _mm256_loadu_pd (r2 + k), a2i = _mm256_loadu_pd (i2 + k);
                __m256d a3r = _mm256_loadu_pd (r3 + k), a3i = _mm256_loadu_pd (i3 + k);
                const __m256d c1r = _mm256_loadu_pd (w1r + k), c1i = _mm256_loadu_pd (w1i + k);
                // Both first-stage blocks use the same twiddles. Their results stay in the
                // registers for the second stage below, so these two lines have to come first.
                butterfly4 (a0r, a0i, a1r, a1i, c1r, c1i);
                butterfly4 (a2r, a2i, a3r, a3i, c1r, c1i);
                butterfly4 (a0r, a0i, a2r, a2i, _mm256_loadu_pd (w2r + k), _mm256_loadu_pd (w2i + k));
                // Quarter 1 lies half points into the second-stage block, hence the twiddles from
                // half onwards.
                butterfly4 (a1r, a1i, a3r, a3i, _mm256_loadu_pd (w2r + k + half), _mm256_loadu_pd (w2i + k + half));
                _mm256_storeu_pd (r0 + k, a0r);
                _mm256_storeu_pd (i0 + k, a0i);
                _mm256_storeu_pd (r1 + k, a1r);
                _mm256_storeu_pd (i1 + k, a1i);
                _mm256_storeu_pd (r2 + k, a2r);
                _mm256_storeu_pd (i2 + k, a2i);
                _mm256_storeu_pd (r3 + k, a3r);
                _mm256_storeu_pd (i3 + k, a3i);
            }
        }
    }

    // One group of four points per lane: point p of every group in column p.
    inline void firstStagesFour (__m256d& p0r, __m256d& p1r, __m256d& p2r, __m256d& p3r, __m256d& p0i, __m256d& p1i,
                                 __m256d& p2i, __m256d& p3i, __m256d turn, __m256d minusTurn) noexcept
    {
        // Length 2 first: points 0 with 1 and 2 with 3, in all four groups at once.
        const __m256d a0r = _mm256_add_pd (p0r, p1r), a0i = _mm256_add_pd (p0i, p1i);
        const __m256d a1r = _mm256_sub_pd (p0r, p1r), a1i = _mm256_sub_pd (p0i, p1i);
        const __m256d a2r = _mm256_add_pd (p2r, p3r), a2i = _mm256_add_pd (p2i, p3i);
        const __m256d a3r = _mm256_sub_pd (p2r, p3r), a3i = _mm256_sub_pd (p2i, p3i);
        // Multiplies a3 by turn times i. Forward, turn is -1 and the product is (a3i, -a3r); for
        // the inverse it is (-a3i, a3r).
        const __m256d vr = _mm256_mul_pd (minusTurn, a3i), vi = _mm256_mul_pd (turn, a3r);
        // Length 4: a0 with a2 goes to points 0 and 2, a1 with the turned a3 to points 1 and 3.
        p0r = _mm256_add_pd (a0r, a2r);
        p0i = _mm256_add_pd (a0i, a2i);
        p2r = _mm256_sub_pd (a0r, a2r);
        p2i = _mm256_sub_pd (a0i, a2i);
        p1r = _mm256_add_pd (a1r, vr);
        p1i = _mm256_add_pd (a1i, vi);
        p3r = _mm256_sub_pd (a1r, vr);
        p3i = _mm256_sub_pd (a1i, vi);
    }

    // Does the stages of length 2 and 4, whose butterflies join neighbouring points. Those would
    // lie inside one register, so 16 points at a time are transposed to put them in different
    // registers.
    void firstStages (double* re, double* im, std::size_t n, double turn) noexcept
    {
        const __m256d t = _mm256_set1_pd (turn), minusT = _mm256_set1_pd (-turn);
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) // four groups, transposed so that every lane holds one
        {
            __m256d r0 = _mm256_loadu_pd (re + i), r1 = _mm256_loadu_pd (re + i + 4);
            __m256d r2 = _mm256_loadu_pd (re + i + 8), r3 = _mm256_loadu_pd (re + i + 12);
            __m256d m0 = _mm256_loadu_pd (im + i), m1 = _mm256_loadu_pd (im + i + 4);
            __m256d m2 = _mm256_loadu_pd (im + i + 8), m3 = _mm256_loadu_pd (im + i + 12);
            // Before this, r1 holds points 0 to 3 of group 1; afterwards it holds point 1 of
            // groups 0 to 3.
            transpose (r0, r1, r2, r3);
            transpose (m0, m1, m2, m3);
            firstStagesFour (r0, r1, r2, r3, m0, m1, m2, m3, t, minusT);
            // The transpose is its own inverse, so a second one brings each group back to
            // consecutive places before the stores.
            transpose (r0, r1, r2, r3);
            transpose (m0, m1, m2, m3);
            _mm256_storeu_pd (re + i, r0);
            _mm256_storeu_pd (re + i + 4, r1);
            _mm256_storeu_pd (re + i + 8, r2);
            _mm256_storeu_pd (re + i + 12, r3);
            _mm256_storeu_pd (im + i, m0);
            _mm256_storeu_pd (im + i + 4, m1);
            _mm256_storeu_pd (im + i + 8, m2);
            _mm256_storeu_pd (im + i + 12, m3);
        }
        // Since n is a power of two, this loop does all the work for n = 4 and 8 and nothing from
        // 16 up. It uses the same operations in the same order as the vector form.
        for (; i < n; i += 4)
        {
            const double a0r = re[i] + re[i + 1], a0i = im[i] + im[i + 1];
            const double a1r = re[i] - re[i + 1], a1i = im[i] - im[i + 1];
            const double a2r = re[i + 2] + re[i + 3], a2i = im[i + 2] + im[i + 3];
            const double a3r = re[i + 2] - re[i + 3], a3i = im[i + 2] - im[i + 3];
            const double vr = -turn * a3i, vi = turn * a3r;
            re[i] = a0r + a2r;
            im[i] = a0i + a2i;
            re[i + 2] = a0r - a2r;
            im[i + 2] = a0i - a2i;
            re[i + 1] = a1r + vr;
            im[i + 1] = a1i + vi;
            re[i + 3] = a1r - vr;
            im[i + 3] = a1i - vi;
        }
    }

    // Splits the samples into even (real) and odd (imaginary) parts in bit-reversed order,
    // fetching four scattered values per instruction.
    void gatherReversed (const double* x, double* zRe, double* zIm, std::size_t m,
                         const std::uint32_t* reversal) noexcept
    {
        // The gather loads a lane when the top bit of its mask is set. All bits are set here, so
        // every lane is loaded and none of the zeros passed as fallback reaches the result.
        const __m256d all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
        std::size_t i = 0;
        for (; i + 4 <= m; i += 4)
        {
            // Point j starts at x[2 j], so the indices are doubled, and the gather's scale of 8
            // turns them into byte offsets. An index of 4 becomes 8 and reads x[8], or x[9] from
            // the base x + 1.
            const __m128i twice = _mm_slli_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (reversal + i)), 1);
            _mm256_storeu_pd (zRe + i, _mm256_mask_i32gather_pd (_mm256_setzero_pd(), x, twice, all, 8));
            _mm256_storeu_pd (zIm + i, _mm256_mask_i32gather_pd (_mm256_setzero_pd(), x + 1, twice, all, 8));
        }
        // RealFftPlan sizes 2 and 4 have only 1 or 2 points here and go through this loop alone.
        for (; i < m; ++i)
        {
            const std::size_t j = reversal[i];
            zRe[i] = x[2 * j];
            zIm[i] = x[2 * j + 1];
        }
    }

    // Four values in reverse order: (v[3], v[2], v[1], v[0]).
    inline __m256d reversed (const double* v) noexcept
    {
        // The selector's bit pairs, lowest first, are 3, 2, 1, 0: lane 0 takes element 3 and lane
        // 3 takes element 0.
        return _mm256_permute4x64_pd (_mm256_loadu_pd (v), 0x1B);
    }

    // Flips the sign bit, as the scalar unary minus does. Subtracting from 0 would turn +0 into +0
    // instead of -0 and could change the bits of a result.
    inline __m256d negated (__m256d v) noexcept
    {
        return _mm256_xor_pd (v, _mm256_set1_pd (-0.0));
    }

    // Separates the packed transform into bins 1 to m - 1, leaving bins 0 and m to the caller.
    // Every step mirrors the scalar formula, down to which operand is negated.
    void forwardSplit (const double* zRe, const double* zIm, double* re, double* im, std::size_t m,
                       const double* splitCos, const double* splitSin) noexcept
    {
        const __m256d half = _mm256_set1_pd (0.5), minusHalf = _mm256_set1_pd (-0.5);
        std::size_t k = 1;
        for (; k + 4 <= m; k += 4) // bins k..k+3, mirrored by m-k-3..m-k
        {
            const __m256d ar = _mm256_loadu_pd (zRe + k), ai = _mm256_loadu_pd (zIm + k);
            // The mirrored values run downwards as k runs upwards, so they are loaded from their
            // lowest index and reversed. With m = 8 and k = 1, elements 4 to 7 are loaded and
            // become 7, 6, 5, 4. The loop condition keeps m - k - 3 at 1 or more, so element 0 is
            // not touched.
            const __m256d br = reversed (zRe + m - k - 3), bi = negated (reversed (zIm + m - k - 3));
            const __m256d er = _mm256_mul_pd (half, _mm256_add_pd (ar, br));
            const __m256d ei = _mm256_mul_pd (half, _mm256_add_pd (ai, bi));
            const __m256d orr = _mm256_mul_pd (half, _mm256_sub_pd (ai, bi));
            const __m256d oi = _mm256_mul_pd (minusHalf, _mm256_sub_pd (ar, br));
            // The sine is negated because the forward factor has a negative angle while the table
            // is for positive ones.
            const __m256d c = _mm256_loadu_pd (splitCos + k), s = negated (_mm256_loadu_pd (splitSin + k));
            _mm256_storeu_pd (re + k,
                              _mm256_add_pd (er, _mm256_sub_pd (_mm256_mul_pd (c, orr), _mm256_mul_pd (s, oi))));
            _mm256_storeu_pd (im + k,
                              _mm256_add_pd (ei, _mm256_add_pd (_mm256_mul_pd (c, oi), _mm256_mul_pd (s, orr))));
        }
        // Starting from bin 1 leaves m - 1 bins, so when m is a multiple of 4 the last three
        // always come here: for m = 8, bins 5, 6 and 7.
        for (; k < m; ++k)
        {
            const double ar = zRe[k], ai = zIm[k];
            const double br = zRe[m - k], bi = -zIm[m - k];
            const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
            const double orr = 0.5 * (ai - bi), oi = -0.5 * (ar - br);
            const double c = splitCos[k], s = -splitSin[k];
            re[k] = er + (c * orr - s * oi);
            im[k] = ei + (c * oi + s * orr);
        }
    }

    // Rebuilds the packed half-size spectrum from bins 1 to m - 1 and stores it bit-reversed,
    // ready for transformReordered. The caller fills element 0 itself.
    void inverseSplit (const double* re, const double* im, double* zRe, double* zIm, std::size_t m,
                       const double* splitCos, const double* splitSin, const std::uint32_t* reversal) noexcept
    {
        const __m256d half = _mm256_set1_pd (0.5);
        std::size_t k = 1;
        for (; k + 4 <= m; k += 4)
        {
            const __m256d ar = _mm256_loadu_pd (re + k), ai = _mm256_loadu_pd (im + k);
            const __m256d br = reversed (re + m - k - 3), bi = negated (reversed (im + m - k - 3));
            const __m256d er = _mm256_mul_pd (half, _mm256_add_pd (ar, br));
            const __m256d ei = _mm256_mul_pd (half, _mm256_add_pd (ai, bi));
            const __m256d dr = _mm256_mul_pd (half, _mm256_sub_pd (ar, br));
            const __m256d di = _mm256_mul_pd (half, _mm256_sub_pd (ai, bi));
            const __m256d c = _mm256_loadu_pd (splitCos + k), s = _mm256_loadu_pd (splitSin + k);
            const __m256d orr = _mm256_sub_pd (_mm256_mul_pd (dr, c), _mm256_mul_pd (di, s));
            const __m256d oi = _mm256_add_pd (_mm256_mul_pd (dr, s), _mm256_mul_pd (di, c));
            // AVX2 can gather but has no scatter instruction, so the results go through small
            // arrays and are placed one by one. The aligned store requires the 32-byte alignment.
            alignas (32) double outRe[4], outIm[4];
            _mm256_store_pd (outRe, _mm256_sub_pd (er, oi));
            _mm256_store_pd (outIm, _mm256_add_pd (ei, orr));
            for (std::size_t lane = 0; lane < 4; ++lane)
            {
                // Consecutive bins go to distant places: with m = 8, bins 1 to 4 land at 4, 2, 6
                // and 1. No two bins share a place, so the order of the writes does not matter.
                const std::size_t r = reversal[k + lane];
                zRe[r] = outRe[lane];
                zIm[r] = outIm[lane];
            }
        }
        // The same arithmetic for the bins left over, three of them when m is a multiple of 4.
        for (; k < m; ++k)
        {
            const double ar = re[k], ai = im[k];
            const double br = re[m - k], bi = -im[m - k];
            const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
            const double dr = 0.5 * (ar - br), di = 0.5 * (ai - bi);
            const double c = splitCos[k], s = splitSin[k];
            const double orr = dr * c - di * s, oi = dr * s + di * c;
            const std::size_t r = reversal[k];
            zRe[r] = er - oi;
            zIm[r] = ei + orr;
        }
    }

    void interleaveScaled (const double* zRe, const double* zIm, double* x, std::size_t m, double scale) noexcept
    {
        // Multiplies by the scale instead of dividing; RealFftPlan passes the reciprocal of a
        // power of two, for which both give the same result.
        const __m256d s = _mm256_set1_pd (scale);
        std::size_t j = 0;
        for (; j + 4 <= m; j += 4)
        {
            const __m256d a = _mm256_mul_pd (_mm256_loadu_pd (zRe + j), s);          // a0 a1 a2 a3
            const __m256d b = _mm256_mul_pd (_mm256_loadu_pd (zIm + j), s);          // b0 b1 b2 b3
            // Unpacking works within each 128-bit half, so the pairs come out in the order 0, 2
            // and 1, 3; the two permutes below join matching halves to restore 0, 1, 2, 3.
            const __m256d lo = _mm256_unpacklo_pd (a, b);                            // a0 b0 a2 b2
            const __m256d hi = _mm256_unpackhi_pd (a, b);                            // a1 b1 a3 b3
            _mm256_storeu_pd (x + 2 * j, _mm256_permute2f128_pd (lo, hi, 0x20));     // a0 b0 a1 b1
            _mm256_storeu_pd (x + 2 * j + 4, _mm256_permute2f128_pd (lo, hi, 0x31)); // a2 b2 a3 b3
        }
        // Reached when fewer than four points are left, as when inverseSecondHalf of size 8 passes
        // only two.
        for (; j < m; ++j)
        {
            x[2 * j] = zRe[j] * scale;
            x[2 * j + 1] = zIm[j] * scale;
        }
    }
} // namespace

// Must follow the field order of FftKernels. The functions themselves have internal linkage and
// share their names with those of the SSE2 table, so this object is the only way to reach them
// from outside. The header's extern declaration makes it visible although it is const.
const FftKernels avx2FftKernels{&singleStage,  &doubleStage,  &firstStages,     &gatherReversed,
                                &forwardSplit, &inverseSplit, &interleaveScaled};

} // namespace solvane
