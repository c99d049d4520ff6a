#pragma once

// For the AVX2 sources only (it needs -mavx2). Its function has internal linkage, so every source keeps
// its own copy and the linker never hands it to code built without AVX2.
#include <immintrin.h>

namespace solvane::avx2
{
// Rows r0..r3 of a 4 x 4 block to columns: c[j] = (r0[j], r1[j], r2[j], r3[j]); its own inverse.
static inline void transpose (__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3) noexcept
{
    const __m256d t0 = _mm256_unpacklo_pd (r0, r1), t1 = _mm256_unpackhi_pd (r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd (r2, r3), t3 = _mm256_unpackhi_pd (r2, r3);
    r0 = _mm256_permute2f128_pd (t0, t2, 0x20);
    r1 = _mm256_permute2f128_pd (t1, t3, 0x20);
    r2 = _mm256_permute2f128_pd (t0, t2, 0x31);
    r3 = _mm256_permute2f128_pd (t1, t3, 0x31);
}
} // namespace solvane::avx2
