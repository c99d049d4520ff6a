/*
 * Computes power-of-two FFTs three ways: a self-contained one on interleaved complex data, a
 * planned one on split real and imaginary arrays, and a real-signal one built on a plan of half
 * the size. The plans fill their tables in prepare, which has to run before a transform, and then
 * send the data through a table of kernels picked there. A real forward transform gathers samples
 * in bit-reversed order, runs the half-size stages and splits the result into bins; the inverse
 * does the reverse and scales last.
 */
#include "dsp/Fft.h"

#include "dsp/FftKernels.h"
#include "dsp/VectorPath.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// Left undefined on other targets, where #if reads it as 0 and the scalar loops below handle every
// element.
#define SOLVANE_FFT_SSE2 1
#endif

namespace solvane
{
namespace
{
    // u, x <- u + x w, u - x w
    inline void butterfly (double& ur, double& ui, double& xr, double& xi, double wr, double wi) noexcept
    {
        const double vr = xr * wr - xi * wi;
        const double vi = xr * wi + xi * wr;
        // u is copied first because ur and ui are overwritten before the two differences need
        // their old values.
        const double a = ur, b = ui;
        ur = a + vr;
        ui = b + vi;
        xr = a - vr;
        xi = b - vi;
    }

#if SOLVANE_FFT_SSE2
    // The same on two lanes.
    inline void butterfly2 (__m128d& ur, __m128d& ui, __m128d& xr, __m128d& xi, __m128d wr, __m128d wi) noexcept
    {
        const __m128d vr = _mm_sub_pd (_mm_mul_pd (xr, wr), _mm_mul_pd (xi, wi));
        const __m128d vi = _mm_add_pd (_mm_mul_pd (xr, wi), _mm_mul_pd (xi, wr));
        const __m128d a = ur, b = ui;
        ur = _mm_add_pd (a, vr);
        ui = _mm_add_pd (b, vi);
        xr = _mm_sub_pd (a, vr);
        xi = _mm_sub_pd (b, vi);
    }
#endif

    // Written out by hand: std::complex's operator* checks for NaN through a library call at -O2.
    struct Complex
    {
        double re, im;
    };

    inline Complex mul (Complex a, Complex b) noexcept
    {
        return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
    }
} // namespace

void fftInPlace (std::complex<double>* data, std::size_t n, bool inverse) noexcept
{
    if (n < 2)
        return;

    // std::complex<double> is layout-compatible with double[2].
    auto* a = reinterpret_cast<double (*)[2]> (data);

    // j counts in bit-reversed order: adding 1 at the top bit and carrying downwards. For n = 8, i
    // = 1, 2, 3, 4 gives j = 4, 2, 6, 1. Index 0 maps to itself, so the loop starts at 1.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j &= ~bit;
        j |= bit;
        // Each pair comes up twice, as (i, j) and (j, i); swapping only when i < j keeps the
        // second visit from undoing the first.
        if (i < j)
        {
            std::swap (a[i][0], a[j][0]);
            std::swap (a[i][1], a[j][1]);
        }
    }

    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        // The forward transform turns clockwise (negative angle), the inverse anticlockwise.
        const double angle = 2.0 * std::numbers::pi / static_cast<double> (len) * (inverse ? 1.0 : -1.0);
        const Complex wLen{std::cos (angle), std::sin (angle)};
        const std::size_t half = len / 2;

        for (std::size_t i = 0; i < n; i += len)
        {
            // w starts again at 1 in every block, so all blocks of a stage use identical twiddles
            // and rounding error builds up over at most half steps.
            Complex w{1.0, 0.0};
            for (std::size_t k = 0; k < half; ++k)
            {
                double* u = a[i + k];
                double* x = a[i + k + half];
                const Complex v = mul ({x[0], x[1]}, w);
                const double ur = u[0], ui = u[1];
                u[0] = ur + v.re;
                u[1] = ui + v.im;
                x[0] = ur - v.re;
                x[1] = ui - v.im;
                w = mul (w, wLen);
            }
        }
    }

    if (inverse)
    {
        const double scale = static_cast<double> (n);
        for (std::size_t i = 0; i < n; ++i)
        {
            a[i][0] /= scale;
            a[i][1] /= scale;
        }
    }
}

void FftPlan::prepare (std::size_t size)
{
    // Zero needs its own test because 0 & (0 - 1) is 0 and would pass as a power of two. The upper
    // bound keeps every index within the 32-bit tables. Nothing has been changed yet when this
    // throws, so a refused size leaves the earlier plan as it was.
    if (size == 0 || (size & (size - 1)) != 0 || size > (std::size_t{1} << 31))
        throw std::invalid_argument ("FftPlan size must be a power of two");

    n = size;
    kernels = &fftKernels();
    // Pairs are appended below, so those of an earlier prepare must go first.
    swapPairs.clear();
    reversal.assign (n, 0);
    // The same reversed counter as in fftInPlace, but recorded: reversal keeps every index for
    // callers that reorder while copying, swapPairs only the exchanges an in-place reorder needs.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j &= ~bit;
        j |= bit;
        reversal[i] = static_cast<std::uint32_t> (j);
        if (i < j)
        {
            swapPairs.push_back (static_cast<std::uint32_t> (i));
            swapPairs.push_back (static_cast<std::uint32_t> (j));
        }
    }

    // One contiguous run per stage, so the inner loop reads its twiddles sequentially.
    const std::size_t entries = n > 1 ? n - 1 : 0;
    // The stages need 1 + 2 + 4 + ... + n / 2 = n - 1 twiddles in all.
    twiddleCos.assign (entries, 0.0);
    twiddleSin.assign (entries, 0.0);
    twiddleSinNegated.assign (entries, 0.0);
    // For n = 8 the stage of length 2 takes entry 0, length 4 entries 1 and 2, and length 8
    // entries 3 to 6; each run starts at half - 1, which is the number of entries before it.
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::size_t half = len / 2;
        for (std::size_t k = 0; k < half; ++k)
        {
            const double angle = 2.0 * std::numbers::pi * static_cast<double> (k) / static_cast<double> (len);
            twiddleCos[half - 1 + k] = std::cos (angle);
            twiddleSin[half - 1 + k] = std::sin (angle);
            twiddleSinNegated[half - 1 + k] = -twiddleSin[half - 1 + k];
        }
    }
}

namespace
{
    // One radix-2 stage: in each block of len points, the lower half is combined with the upper
    // half times its twiddles. It finishes the transform when the stages left after firstStages
    // are odd in number.
    void singleStage (double* re, double* im, std::size_t n, std::size_t len, const double* cosTable, const double* sinTable) noexcept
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
            std::size_t k = 0;
    #if SOLVANE_FFT_SSE2
            for (; k + 2 <= half; k += 2)
            {
                const __m128d cr = _mm_loadu_pd (wr + k), ci = _mm_loadu_pd (wi + k);
                const __m128d ar = _mm_loadu_pd (xr + k), ai = _mm_loadu_pd (xi + k);
                const __m128d vr = _mm_sub_pd (_mm_mul_pd (ar, cr), _mm_mul_pd (ai, ci));
                const __m128d vi = _mm_add_pd (_mm_mul_pd (ar, ci), _mm_mul_pd (ai, cr));
                const __m128d br = _mm_loadu_pd (ur + k), bi = _mm_loadu_pd (ui + k);
                _mm_storeu_pd (ur + k, _mm_add_pd (br, vr));
                _mm_storeu_pd (ui + k, _mm_add_pd (bi, vi));
                _mm_storeu_pd (xr + k, _mm_sub_pd (br, vr));
                _mm_storeu_pd (xi + k, _mm_sub_pd (bi, vi));
            }
    #endif
            // Takes whatever the pairs left over: nothing when half is even, or the whole block
            // without SSE2.
            for (; k < half; ++k)
                butterfly (ur[k], ui[k], xr[k], xi[k], wr[k], wi[k]);
        }
    }

    void doubleStage (double* re, double* im, std::size_t n, std::size_t len, const double* cosTable, const double* sinTable) noexcept
    {
        // Stages len and 2 len in one pass: each group of four points takes its two butterflies of the
        // first stage, then its two of the second, exactly as two separate passes would.
        const std::size_t half = len / 2;
        const double* w1r = cosTable + (half - 1);
        const double* w1i = sinTable + (half - 1);
        // The second stage has length 2 len, so its run starts at (2 len) / 2 - 1 = len - 1.
        const double* w2r = cosTable + (len - 1);
        const double* w2i = sinTable + (len - 1);
        for (std::size_t i = 0; i < n; i += 2 * len)
        {
            // The block of 2 len points is cut into quarters of half points. The first stage pairs
            // quarters 0 with 1 and 2 with 3; the second pairs 0 with 2 and 1 with 3.
            double* r0 = re + i;
            double* i0 = im + i;
            double* r1 = r0 + half;
            double* i1 = i0 + half;
            double* r2 = r0 + len;
            double* i2 = i0 + len;
            double* r3 = r2 + half;
            double* i3 = i2 + half;
            std::size_t k = 0;
    #if SOLVANE_FFT_SSE2
            for (; k + 2 <= half; k += 2)
            {
                __m128d a0r = _mm_loadu_pd (r0 + k), a0i = _mm_loadu_pd (i0 + k);
                __m128d a1r = _mm_loadu_pd (r1 + k), a1i = _mm_loadu_pd (i1 + k);
                __m128d a2r = _mm_loadu_pd (r2 + k), a2i = _mm_loadu_pd (i2 + k);
                __m128d a3r = _mm_loadu_pd (r3 + k), a3i = _mm_loadu_pd (i3 + k);
                const __m128d c1r = _mm_loadu_pd (w1r + k), c1i = _mm_loadu_pd (w1i + k);
                // The first two butterflies must come before the last two, which read their
                // results from the same registers. No store is needed in between, and that is the
                // gain over two passes.
                butterfly2 (a0r, a0i, a1r, a1i, c1r, c1i);
                butterfly2 (a2r, a2i, a3r, a3i, c1r, c1i);
                butterfly2 (a0r, a0i, a2r, a2i, _mm_loadu_pd (w2r + k), _mm_loadu_pd (w2i + k));
                // Quarter 1 starts half points into the 2 len block, so its second-stage twiddles
                // start half entries further on.
                butterfly2 (a1r, a1i, a3r, a3i, _mm_loadu_pd (w2r + k + half), _mm_loadu_pd (w2i + k + half));
                _mm_storeu_pd (r0 + k, a0r);
                _mm_storeu_pd (i0 + k, a0i);
                _mm_storeu_pd (r1 + k, a1r);
                _mm_storeu_pd (i1 + k, a1i);
                _mm_storeu_pd (r2 + k, a2r);
                _mm_storeu_pd (i2 + k, a2i);
                _mm_storeu_pd (r3 + k, a3r);
                _mm_storeu_pd (i3 + k, a3i);
            }
    #endif
            for (; k < half; ++k)
            {
                butterfly (r0[k], i0[k], r1[k], i1[k], w1r[k], w1i[k]);
                butterfly (r2[k], i2[k], r3[k], i3[k], w1r[k], w1i[k]);
                butterfly (r0[k], i0[k], r2[k], i2[k], w2r[k], w2i[k]);
                // Quarter 1 against quarter 3, again with the twiddles shifted by half.
                butterfly (r1[k], i1[k], r3[k], i3[k], w2r[k + half], w2i[k + half]);
            }
        }
    }

    void firstStages (double* re, double* im, std::size_t n, double turn) noexcept
    {
        // The twiddles are 1, and -i (forward) or +i (inverse), exactly.
        for (std::size_t i = 0; i < n; i += 4)
        {
            // The length-2 butterflies: points 0 with 1 and 2 with 3, needing additions only. The
            // samples 1, 2, 3, 4 arrive reordered as 1, 3, 2, 4 and give a0 = 4, a1 = -2, a2 = 6,
            // a3 = -2.
            const double a0r = re[i] + re[i + 1], a0i = im[i] + im[i + 1];
            const double a1r = re[i] - re[i + 1], a1i = im[i] - im[i + 1];
            const double a2r = re[i + 2] + re[i + 3], a2i = im[i + 2] + im[i + 3];
            const double a3r = re[i + 2] - re[i + 3], a3i = im[i + 2] - im[i + 3];
            // a3 times -i is (a3i, -a3r); times +i, (-a3i, a3r).
            const double vr = -turn * a3i, vi = turn * a3r;
            // The length-4 butterflies: a0 with a2 and a1 with the turned a3. Continuing the
            // example forward, bins 0 to 3 become 10, -2 + 2i, -2, -2 - 2i.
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

    // Packs even samples as real parts and odd samples as imaginary parts while reordering, which
    // saves a separate swap pass. For m = 4 the sample pairs are taken in the order (0, 1), (4,
    // 5), (2, 3), (6, 7).
    void gatherReversed (const double* x, double* zRe, double* zIm, std::size_t m, const std::uint32_t* reversal) noexcept
    {
        for (std::size_t i = 0; i < m; ++i)
        {
            const std::size_t j = reversal[i];
            zRe[i] = x[2 * j];
            zIm[i] = x[2 * j + 1];
        }
    }

    // Bin k needs both Z[k] and Z[m - k], so the output must not overlap the input: writing bin k
    // in place would destroy a value still to be read for bin m - k. Bins 0 and m are left to the
    // caller.
    void forwardSplit (const double* zRe, const double* zIm, double* re, double* im, std::size_t m,
                       const double* splitCos, const double* splitSin) noexcept
    {
        // Z = E + i O, E and O the transforms of the even and odd samples; X[k] = E[k] + e^(-2 pi i k / N) O[k].
        for (std::size_t k = 1; k < m; ++k)
        {
            const double ar = zRe[k], ai = zIm[k];
            const double br = zRe[m - k], bi = -zIm[m - k]; // conj (Z[m - k])
            const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
            // O is (Z[k] - conj Z[m - k]) / 2i; dividing by i swaps the parts and negates the new
            // imaginary one.
            const double orr = 0.5 * (ai - bi), oi = -0.5 * (ar - br);
            // The table holds sines of positive angles, and the forward factor has a negative one.
            const double c = splitCos[k], s = -splitSin[k];
            re[k] = er + (c * orr - s * oi);
            im[k] = ei + (c * oi + s * orr);
        }
    }

    void inverseSplit (const double* re, const double* im, double* zRe, double* zIm, std::size_t m,
                       const double* splitCos, const double* splitSin, const std::uint32_t* reversal) noexcept
    {
        // E[k] = (X[k] + conj X[m - k]) / 2, O[k] = (X[k] - conj X[m - k]) / 2 * e^(2 pi i k / N), Z = E + i O.
        for (std::size_t k = 1; k < m; ++k)
        {
            const double ar = re[k], ai = im[k];
            const double br = re[m - k], bi = -im[m - k];
            const double er = 0.5 * (ar + br), ei = 0.5 * (ai + bi);
            const double dr = 0.5 * (ar - br), di = 0.5 * (ai - bi);
            const double c = splitCos[k], s = splitSin[k];
            const double orr = dr * c - di * s, oi = dr * s + di * c;
            // Storing at the reversed index leaves the data in the order transformReordered
            // expects.
            const std::size_t r = reversal[k];
            // Multiplying O by i turns (orr, oi) into (-oi, orr), which is then added to E.
            zRe[r] = er - oi;
            zIm[r] = ei + orr;
        }
    }

    void interleaveScaled (const double* zRe, const double* zIm, double* x, std::size_t m, double scale) noexcept
    {
        for (std::size_t j = 0; j < m; ++j)
        {
            x[2 * j] = zRe[j] * scale;
            x[2 * j + 1] = zIm[j] * scale;
        }
    }
} // namespace

// The initialisers are matched to the struct's fields by position. singleStage and doubleStage
// have the same signature, so exchanging them would still compile. The extern declaration in the
// header gives this const object external linkage.
const FftKernels sse2FftKernels { &singleStage, &doubleStage, &firstStages, &gatherReversed,
                                  &forwardSplit, &inverseSplit, &interleaveScaled };

// Any path other than avx2 gets the first table, whose scalar loops also serve builds without
// SSE2. FftPlan::prepare stores the answer, so a plan keeps the same kernels until it is prepared
// again.
const FftKernels& fftKernels() noexcept
{
    return vectorPath() == VectorPath::avx2 ? avx2FftKernels : sse2FftKernels;
}

// Reorders by the stored swaps, runs the stages, and divides only for the inverse. Sizes 0 and 1
// return at once, since a transform of one point is the point itself.
void FftPlan::transform (double* re, double* im, bool inverse) const noexcept
{
    if (n < 2)
        return;

    const std::uint32_t* pair = swapPairs.data();
    for (std::size_t p = 0, count = swapPairs.size(); p < count; p += 2)
    {
        const std::uint32_t i = pair[p], j = pair[p + 1];
        std::swap (re[i], re[j]);
        std::swap (im[i], im[j]);
    }

    transformReordered (re, im, inverse);

    if (inverse)
    {
        // A power of two: multiplying by its reciprocal is the same as dividing.
        const double scale = 1.0 / static_cast<double> (n);
        for (std::size_t i = 0; i < n; ++i)
        {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
}

// Expects bit-reversed input and leaves natural order. Sizes 1 and 2 are dealt with here because
// firstStages works on groups of four points.
void FftPlan::transformReordered (double* re, double* im, bool inverse) const noexcept
{
    if (n < 2)
        return;

    if (n == 2)
    {
        // Length 2: the only twiddle is 1.
        const double ur = re[0], ui = im[0], xr = re[1], xi = im[1];
        re[0] = ur + xr;
        im[0] = ui + xi;
        re[1] = ur - xr;
        im[1] = ui - xi;
        return;
    }

    // Lengths 2 and 4 in one pass.
    kernels->firstStages (re, im, n, inverse ? 1.0 : -1.0);

    const double* sinTable = inverse ? twiddleSin.data() : twiddleSinNegated.data();
    // Length 8 is the first stage left. n = 4 runs neither kernel below, n = 8 only singleStage, n
    // = 16 one doubleStage (8 and 16), and n = 32 a doubleStage followed by singleStage for 32.
    std::size_t len = 8;
    for (; 2 * len <= n; len *= 4)
        kernels->doubleStage (re, im, n, len, twiddleCos.data(), sinTable);
    if (len <= n)
        kernels->singleStage (re, im, n, len, twiddleCos.data(), sinTable);
}

// Size 2 is the smallest because the half-size plan then has one point. The size is checked before
// any member changes.
void RealFftPlan::prepare (std::size_t size)
{
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument ("RealFftPlan size must be a power of two of at least 2");
    const std::size_t m = size / 2;
    half.prepare (m);
    // The imaginary parts start a few cache lines past a multiple of 4 KiB from the real parts, so the
    // two arrays' streams do not compete for the same cache sets.
    const std::size_t gap = m + 24;
    // Both parts share one allocation, with the real part at 0 and the imaginary part at gap. The
    // two pointers have to be set again after each assign, which may move the storage.
    work.assign (gap + m, 0.0);
    workRe = work.data();
    workIm = work.data() + gap;
    splitCos.assign (m + 1, 0.0);
    splitSin.assign (m + 1, 0.0);
    for (std::size_t k = 0; k <= m; ++k)
    {
        const double angle = 2.0 * std::numbers::pi * static_cast<double> (k) / static_cast<double> (size);
        splitCos[k] = std::cos (angle);
        splitSin[k] = std::sin (angle);
    }
}

void RealFftPlan::forward (const double* x, double* re, double* im) noexcept
{
    const std::size_t m = half.size();
    const FftKernels& k = half.vectorKernels();
    k.gatherReversed (x, workRe, workIm, m, half.reversal.data());
    half.transformReordered (workRe, workIm, false);
    // Bins 0 and m are outside the kernel's split. Z[0] holds the sum of the even samples in its
    // real part and of the odd ones in its imaginary part, so bin 0 is their sum and bin N/2 their
    // difference. Samples 1, 2, 3, 4 give Z[0] = 4 + 6i, hence 10 and -2.
    re[0] = workRe[0] + workIm[0];
    im[0] = 0.0;
    re[m] = workRe[0] - workIm[0];
    im[m] = 0.0;
    k.forwardSplit (workRe, workIm, re, im, m, splitCos.data(), splitSin.data());
}

// Leaves the packed signal in workRe and workIm, in natural order and still m times too large;
// both callers apply the scale while copying out.
void RealFftPlan::inverseTransform (const double* re, const double* im) noexcept
{
    const std::size_t m = half.size();
    // Written straight to their bit-reversed places.
    workRe[0] = 0.5 * (re[0] + re[m]);
    // Undoes the sum and difference of forward: 10 and -2 give back 4 and 6. Index 0 is its own
    // bit reversal.
    workIm[0] = 0.5 * (re[0] - re[m]);
    half.vectorKernels().inverseSplit (re, im, workRe, workIm, m, splitCos.data(), splitSin.data(),
                                       half.reversal.data());
    half.transformReordered (workRe, workIm, true);
}

void RealFftPlan::inverse (const double* re, const double* im, double* x) noexcept
{
    const std::size_t m = half.size();
    inverseTransform (re, im);
    // The scale is 1 / m, not 1 / N, because the halving in the split already supplies the other
    // factor of 2.
    half.vectorKernels().interleaveScaled (workRe, workIm, x, m, 1.0 / static_cast<double> (m));
}

void RealFftPlan::inverseSecondHalf (const double* re, const double* im, double* secondHalf) noexcept
{
    const std::size_t m = half.size();
    inverseTransform (re, im);
    // With N = 2 the single point holds both samples, so the second half is just its imaginary
    // part and cannot be reached by starting at a later point.
    if (m == 1)
    {
        secondHalf[0] = workIm[0]; // x[1], divided by 1
        return;
    }
    // For N = 8, m is 4 and from is 2, so points 2 and 3 supply x[4] to x[7].
    const std::size_t from = m / 2; // z[j] holds x[2 j] and x[2 j + 1]
    half.vectorKernels().interleaveScaled (workRe + from, workIm + from, secondHalf, m - from,
                                           1.0 / static_cast<double> (m));
}
} // namespace solvane
