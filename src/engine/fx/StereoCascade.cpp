/*
 * Filters a stereo block in place through two chains of second-order sections. With SSE2 and up to
 * four sections, coefficients and histories are packed into two-lane registers, run over the
 * frames, and the histories written back; otherwise the sections' own process does the work. Both
 * routes leave the sections ready for the next block.
 */
#include "engine/fx/StereoCascade.h"

#include "engine/fx/StereoHistory.h"

#if defined(__SSE2__) || defined(_M_X64)
// StereoHistory.h tests the same condition before it defines StereoHistory and includes the
// intrinsics, so the two must stay alike.
#define SOLVANE_CASCADE_SSE2 1
#endif

namespace solvane
{
void filterStereoCascade (Biquad* const* leftSections, Biquad* const* rightSections, std::size_t count, double* left,
                          double* right, std::size_t n) noexcept
{
#if SOLVANE_CASCADE_SSE2
    constexpr std::size_t maxSections = 4;
    if (count <= maxSections)
    {
        __m128d b0[maxSections], b1[maxSections], b2[maxSections], a1[maxSections], a2[maxSections];
        StereoHistory h[maxSections];
        // Histories are copied out up front, so a section must not appear twice: both copies would
        // start from the same state.
        for (std::size_t k = 0; k < count; ++k)
        {
            const Biquad& l = *leftSections[k];
            const Biquad& r = *rightSections[k];
            b0[k] = _mm_setr_pd (l.b0, r.b0);
            b1[k] = _mm_setr_pd (l.b1, r.b1);
            b2[k] = _mm_setr_pd (l.b2, r.b2);
            a1[k] = _mm_setr_pd (l.a1, r.a1);
            a2[k] = _mm_setr_pd (l.a2, r.a2);
            h[k].load (l, r);
        }
        for (std::size_t j = 0; j < n; ++j)
        {
            __m128d x = _mm_setr_pd (left[j], right[j]);
            for (std::size_t k = 0; k < count; ++k)
            {
                // b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, summed left to right as Biquad::process does.
                const __m128d y =
                    _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0[k], x), _mm_mul_pd (b1[k], h[k].x1)),
                                                        _mm_mul_pd (b2[k], h[k].x2)),
                                            _mm_mul_pd (a1[k], h[k].y1)),
                                _mm_mul_pd (a2[k], h[k].y2));
                h[k].push (x, y);
                // One section's output feeds the next; with count 0 the frame passes unchanged.
                x = y;
            }
            _mm_storel_pd (left + j, x);
            _mm_storeh_pd (right + j, x);
        }
        // Without this the next block would start from stale histories.
        for (std::size_t k = 0; k < count; ++k)
            h[k].store (*leftSections[k], *rightSections[k]);
        return;
    }
#endif
    for (std::size_t j = 0; j < n; ++j)
    {
        double l = left[j], r = right[j];
        for (std::size_t k = 0; k < count; ++k)
        {
            l = leftSections[k]->process (l);
            r = rightSections[k]->process (r);
        }
        left[j] = l;
        right[j] = r;
    }
}
} // namespace solvane
