// FftPlan's stages on the AVX2 path: four butterflies per instruction, each the plain radix-2 one.
// Built with -mavx2 and without FMA or contraction; includes nothing with inline or template code (see
// solvane_avx2_sources).
#include "dsp/FftKernels.h"

#include <immintrin.h>

namespace solvane
{
namespace
{
    // u, x <- u + x w, u - x w on four lanes.
    inline void butterfly4 (__m256d& ur, __m256d& ui, __m256d& xr, __m256d& xi, __m256d wr, __m256d wi) noexcept
    {
        const __m256d vr = _mm256_sub_pd (_mm256_mul_pd (xr, wr), _mm256_mul_pd (xi, wi));
        const __m256d vi = _mm256_add_pd (_mm256_mul_pd (xr, wi), _mm256_mul_pd (xi, wr));
        const __m256d a = ur, b = ui;
        ur = _mm256_add_pd (a, vr);
        ui = _mm256_add_pd (b, vi);
        xr = _mm256_sub_pd (a, vr);
        xi = _mm256_sub_pd (b, vi);
    }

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
                butterfly4 (a, b, c, d, _mm256_loadu_pd (wr + k), _mm256_loadu_pd (wi + k));
                _mm256_storeu_pd (ur + k, a);
                _mm256_storeu_pd (ui + k, b);
                _mm256_storeu_pd (xr + k, c);
                _mm256_storeu_pd (xi + k, d);
            }
        }
    }

    void doubleStage (double* re, double* im, std::size_t n, std::size_t len, const double* cosTable,
                      const double* sinTable) noexcept
    {
        const std::size_t half = len / 2;
        const double* w1r = cosTable + (half - 1);
        const double* w1i = sinTable + (half - 1);
        const double* w2r = cosTable + (len - 1);
        const double* w2i = sinTable + (len - 1);
        for (std::size_t i = 0; i < n; i += 2 * len)
        {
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
                butterfly4 (a0r, a0i, a1r, a1i, c1r, c1i);
                butterfly4 (a2r, a2i, a3r, a3i, c1r, c1i);
                butterfly4 (a0r, a0i, a2r, a2i, _mm256_loadu_pd (w2r + k), _mm256_loadu_pd (w2i + k));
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
} // namespace

const FftKernels avx2FftKernels{&singleStage, &doubleStage};
} // namespace solvane
