// The vector math kernels on the AVX2 path: each lane does exactly the operations of the scalar
// functions in VectorMath.cpp. Built with -mavx2 and without FMA or contraction; includes nothing with
// inline or template code (see solvane_avx2_sources).
#include "dsp/VectorMath.h"

#include <immintrin.h>

// Declared by hand because <cmath> would bring in inline functions: the linker could keep this
// file's AVX2 copy of one for the whole program, which would then fail on a processor without
// AVX2.
extern "C" double sin (double);
extern "C" double cos (double);

namespace solvane
{
namespace
{
    using namespace vectormath;

    inline __m256d set (double v) noexcept
    {
        return _mm256_set1_pd (v);
    }

    inline __m256i asInts (__m256d v) noexcept
    {
        return _mm256_castpd_si256 (v);
    }

    inline __m256d asDoubles (__m256i v) noexcept
    {
        return _mm256_castsi256_pd (v);
    }

    // quarter 0: sin, 1: cos, of four x with |x| < trigLimit.
    inline __m256d reducedTrig (__m256d x, long long quarter) noexcept
    {
        // The products and sums stay separate instructions, in the scalar order; a fused
        // multiply-add would round once instead of twice and change the bits.
        const __m256d shifted = _mm256_add_pd (_mm256_mul_pd (x, set (twoOverPi)), set (roundingMagic));
        const __m256d q = _mm256_sub_pd (shifted, set (roundingMagic));
        // Integer addition on the raw bits: the low two bits of each lane become (q + quarter) mod
        // 4, which turns the sine into the cosine for quarter 1.
        const __m256i quadrant = _mm256_add_epi64 (asInts (shifted), _mm256_set1_epi64x (quarter));
        const __m256d r = _mm256_sub_pd (_mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (q, set (piOver2Part1))),
                                                        _mm256_mul_pd (q, set (piOver2Part2))),
                                         _mm256_mul_pd (q, set (piOver2Part3)));

        const __m256d z = _mm256_mul_pd (r, r);
        const __m256d v = _mm256_mul_pd (z, r);
        // Horner's scheme from the innermost coefficient outwards, one step per line, matching the
        // nesting of the scalar expression.
        __m256d s = _mm256_add_pd (set (sin5), _mm256_mul_pd (z, set (sin6)));
        s = _mm256_add_pd (set (sin4), _mm256_mul_pd (z, s));
        s = _mm256_add_pd (set (sin3), _mm256_mul_pd (z, s));
        s = _mm256_add_pd (set (sin2), _mm256_mul_pd (z, s));
        s = _mm256_add_pd (set (sin1), _mm256_mul_pd (z, s));
        const __m256d sinR = _mm256_add_pd (r, _mm256_mul_pd (v, s));

        __m256d c = _mm256_add_pd (set (cos5), _mm256_mul_pd (z, set (cos6)));
        c = _mm256_add_pd (set (cos4), _mm256_mul_pd (z, c));
        c = _mm256_add_pd (set (cos3), _mm256_mul_pd (z, c));
        c = _mm256_add_pd (set (cos2), _mm256_mul_pd (z, c));
        c = _mm256_add_pd (set (cos1), _mm256_mul_pd (z, c));
        const __m256d tail = _mm256_mul_pd (z, c);
        const __m256d hz = _mm256_mul_pd (set (0.5), z);
        const __m256d w = _mm256_sub_pd (set (1.0), hz);
        const __m256d cosR = _mm256_add_pd (
            w, _mm256_add_pd (_mm256_sub_pd (_mm256_sub_pd (set (1.0), w), hz), _mm256_mul_pd (z, tail)));

        const __m256i one = _mm256_set1_epi64x (1), two = _mm256_set1_epi64x (2);
        // Both polynomials are computed for every lane, since lanes cannot branch separately. The
        // comparison fills a lane with ones where the quadrant is odd, and the blend below takes
        // cosR there.
        const __m256d useCos = asDoubles (_mm256_cmpeq_epi64 (_mm256_and_si256 (quadrant, one), one));
        // Bit 1 moved up by 62 places lands on bit 63, so the XOR below flips the sign in
        // quadrants 2 and 3 and leaves the others alone.
        const __m256d negate = asDoubles (_mm256_slli_epi64 (_mm256_and_si256 (quadrant, two), 62)); // the sign bit
        return _mm256_xor_pd (_mm256_blendv_pd (sinR, cosR, useCos), negate);
    }

    // Handles up to four values per pass, and falls back to single values when a lane is out of
    // range or the pass is short. Each pass loads its inputs before it writes, so x and y may be
    // the same array.
    void trigArray (const double* x, double* y, std::size_t n, long long quarter) noexcept
    {
        const __m256d absMask = asDoubles (_mm256_set1_epi64x (0x7FFFFFFFFFFFFFFFll));
        for (std::size_t i = 0; i < n; i += 4)
        {
            // For n = 6 the second pass has i = 4 and count = 2.
            const std::size_t count = n - i < 4 ? n - i : 4;
            // The spare lanes of a short pass stay 0, which is a valid argument; their results are
            // not copied out.
            alignas (32) double in[4] = {0.0, 0.0, 0.0, 0.0};
            __m256d v;
            if (count == 4)
            {
                v = _mm256_loadu_pd (x + i);
            }
            else
            {
                // Copied one by one, because a full load would read past the end of x.
                for (std::size_t k = 0; k < count; ++k)
                    in[k] = x[i + k];
                v = _mm256_load_pd (in);
            }
            const __m256d r = reducedTrig (v, quarter);
            // Bit k is set when lane k is below the limit in magnitude. The ordered comparison is
            // false for NaN, so NaN takes the library call as well.
            const int inside =
                _mm256_movemask_pd (_mm256_cmp_pd (_mm256_and_pd (v, absMask), set (trigLimit), _CMP_LT_OQ));
            if (count == 4 && inside == 0xF)
            {
                _mm256_storeu_pd (y + i, r);
                continue;
            }
            // Lanes the reduction does not cover, and the last one to three values.
            alignas (32) double out[4];
            _mm256_store_pd (out, r);
            // A full pass has not filled in yet, and the library calls below need the arguments.
            // With inside = 1011 in binary, only lane 2 goes to the library.
            _mm256_store_pd (in, v);
            for (std::size_t k = 0; k < count; ++k)
                y[i + k] = (inside >> k) & 1 ? out[k] : (quarter == 0 ? ::sin (in[k]) : ::cos (in[k]));
        }
    }

    void sinArray (const double* x, double* y, std::size_t n) noexcept
    {
        trigArray (x, y, n, 0);
    }

    void cosArray (const double* x, double* y, std::size_t n) noexcept
    {
        trigArray (x, y, n, 1);
    }

    // Computes every lane as if it were in range, then overwrites the special ones at the end,
    // where the scalar expOf returns early.
    inline __m256d expFour (__m256d x) noexcept
    {
        const __m256d shifted = _mm256_add_pd (_mm256_mul_pd (x, set (log2e)), set (roundingMagic));
        const __m256d k = _mm256_sub_pd (shifted, set (roundingMagic));
        const __m256d r =
            _mm256_sub_pd (_mm256_sub_pd (x, _mm256_mul_pd (k, set (ln2Hi))), _mm256_mul_pd (k, set (ln2Lo)));
        __m256d p = set (expTerms[0]);
        for (int i = 1; i < 14; ++i)
            p = _mm256_add_pd (_mm256_mul_pd (p, r), set (expTerms[i]));
        // Both operands share one exponent, so the difference of their bits is the integer k,
        // negative values included. For x = 1, k is 1, p is about 1.359 and the scale is 2.
        const __m256i kBits = _mm256_sub_epi64 (asInts (shifted), asInts (set (roundingMagic)));
        const __m256d scale = asDoubles (_mm256_slli_epi64 (_mm256_add_epi64 (kBits, _mm256_set1_epi64x (1023)), 52));
        __m256d y = _mm256_mul_pd (p, scale);
        // The three masks cannot overlap: NaN fails both ordered comparisons. The limits
        // themselves, -700 and 709, keep the computed value, as in expOf.
        y = _mm256_blendv_pd (y, x, _mm256_cmp_pd (x, x, _CMP_UNORD_Q));                                    // NaN
        y = _mm256_blendv_pd (y, _mm256_setzero_pd(), _mm256_cmp_pd (x, set (expLow), _CMP_LT_OQ));         // 0
        y = _mm256_blendv_pd (y, set (__builtin_huge_val()), _mm256_cmp_pd (x, set (expHigh), _CMP_GT_OQ)); // inf
        return y;
    }

    inline __m256d log10Four (__m256d x) noexcept
    {
        const __m256d zero = _mm256_setzero_pd();
        // Also true for zero and negative lanes; scaling those does no harm, as the blends at the
        // end replace their results.
        const __m256d subnormal = _mm256_cmp_pd (x, set (0x1p-1022), _CMP_LT_OQ);
        const __m256d xs = _mm256_blendv_pd (x, _mm256_mul_pd (x, set (0x1p54)), subnormal);
        const __m256i b = asInts (xs);
        const __m256i field = _mm256_and_si256 (_mm256_srli_epi64 (b, 52), _mm256_set1_epi64x (0x7FF));
        // The exponent field as a double, exactly: its bits under those of 2^52.
        const __m256d fieldValue =
            _mm256_sub_pd (asDoubles (_mm256_or_si256 (field, asInts (set (0x1p52)))), set (0x1p52));
        // AVX2 has no conversion from 64-bit integers to double, hence the detour through 2^52.
        // For x = 1000 the field is 1032 and e becomes 9.
        __m256d e = _mm256_sub_pd (fieldValue, set (1023.0));
        // The mask keeps -54 in subnormal lanes and gives 0 in the others, undoing the scaling by
        // 2^54.
        e = _mm256_add_pd (_mm256_and_pd (subnormal, set (-54.0)), e);
        __m256d m = asDoubles (_mm256_or_si256 (_mm256_and_si256 (b, _mm256_set1_epi64x (0x000FFFFFFFFFFFFFll)),
                                                _mm256_set1_epi64x (0x3FF0000000000000ll)));
        const __m256d big = _mm256_cmp_pd (m, set (sqrt2), _CMP_GT_OQ);
        // Halves m and raises e under the same mask, so that m * 2^e stays the same.
        m = _mm256_blendv_pd (m, _mm256_mul_pd (m, set (0.5)), big);
        e = _mm256_blendv_pd (e, _mm256_add_pd (e, set (1.0)), big);

        const __m256d f = _mm256_sub_pd (m, set (1.0));
        // The series runs in s because log (1 + f) equals 2 * atanh (s), which has only odd powers
        // and converges quickly for small f.
        const __m256d s = _mm256_div_pd (f, _mm256_add_pd (set (2.0), f));
        const __m256d z = _mm256_mul_pd (s, s);
        const __m256d w = _mm256_mul_pd (z, z);
        const __m256d t1 = _mm256_mul_pd (
            w, _mm256_add_pd (set (lg2), _mm256_mul_pd (w, _mm256_add_pd (set (lg4), _mm256_mul_pd (w, set (lg6))))));
        const __m256d t2 = _mm256_mul_pd (
            z, _mm256_add_pd (
                   set (lg1),
                   _mm256_mul_pd (
                       w, _mm256_add_pd (set (lg3),
                                         _mm256_mul_pd (w, _mm256_add_pd (set (lg5), _mm256_mul_pd (w, set (lg7))))))));
        // Multiplied left to right like 0.5 * f * f in the scalar code.
        const __m256d hfsq = _mm256_mul_pd (_mm256_mul_pd (set (0.5), f), f);
        const __m256d logM =
            _mm256_sub_pd (f, _mm256_sub_pd (hfsq, _mm256_mul_pd (s, _mm256_add_pd (hfsq, _mm256_add_pd (t2, t1)))));
        __m256d y =
            _mm256_add_pd (_mm256_mul_pd (e, set (log10Of2Hi)),
                           _mm256_add_pd (_mm256_mul_pd (e, set (log10Of2Lo)), _mm256_mul_pd (logM, set (log10e))));

        // Infinity, zero and invalid lanes went through the arithmetic as ordinary bit patterns,
        // so their results are replaced here. Negative zero compares equal to zero and gives -inf.
        y = _mm256_blendv_pd (y, x, _mm256_cmp_pd (x, set (__builtin_huge_val()), _CMP_EQ_OQ));     // inf
        y = _mm256_blendv_pd (y, set (-__builtin_huge_val()), _mm256_cmp_pd (x, zero, _CMP_EQ_OQ)); // -inf
        const __m256d invalid = _mm256_or_pd (_mm256_cmp_pd (x, x, _CMP_UNORD_Q), _mm256_cmp_pd (x, zero, _CMP_LT_OQ));
        y = _mm256_blendv_pd (y, set (__builtin_nan ("")), invalid);
        return y;
    }

    // Runs f over the array four at a time, the last one to three through the same lanes.
    template <typename Four>
    inline void overArray (const double* x, double* y, std::size_t n, double scale, Four f) noexcept
    {
        std::size_t i = 0;
        // Multiplying by a scale of 1.0 leaves a value unchanged, so exp and log10 can share this
        // loop with exp10.
        for (; i + 4 <= n; i += 4)
            _mm256_storeu_pd (y + i, f (_mm256_mul_pd (_mm256_loadu_pd (x + i), set (scale))));
        if (i < n)
        {
            // Spare lanes hold 0 and are computed too (log10 gives -inf there), but only the n - i
            // real results are copied back. For n = 7 that is three values from i = 4.
            alignas (32) double v[4] = {0.0, 0.0, 0.0, 0.0};
            for (std::size_t k = 0; i + k < n; ++k)
                v[k] = x[i + k];
            _mm256_store_pd (v, f (_mm256_mul_pd (_mm256_load_pd (v), set (scale))));
            for (std::size_t k = 0; i + k < n; ++k)
                y[i + k] = v[k];
        }
    }

    void expArray (const double* x, double* y, std::size_t n) noexcept
    {
        overArray (x, y, n, 1.0, expFour);
    }

    void log10Array (const double* x, double* y, std::size_t n) noexcept
    {
        overArray (x, y, n, 1.0, log10Four);
    }

    void exp10Array (const double* x, double* y, std::size_t n) noexcept
    {
        // Scaling by ln10 before expFour is the same single multiplication as in vectorExp10, so
        // the limits and the bits agree.
        overArray (x, y, n, ln10, expFour);
    }
} // namespace

// The order must follow the fields of MathKernels. The extern declaration in the header gives this
// const object external linkage, which mathKernels() relies on.
const MathKernels avx2MathKernels{&sinArray, &cosArray, &expArray, &log10Array, &exp10Array};
} // namespace solvane
