#pragma once

// The SSE2 paths' shared piece for filters run on both channels at once: one section's history with
// the left channel in lane 0 and the right in lane 1.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>

namespace solvane
{
struct StereoHistory
{
    __m128d x1, x2, y1, y2;

    // Any state with x1, x2, y1 and y2 (a Biquad, an all-pass section).
    template <typename State>
    void load (const State& left, const State& right) noexcept
    {
        x1 = _mm_setr_pd (left.x1, right.x1);
        x2 = _mm_setr_pd (left.x2, right.x2);
        y1 = _mm_setr_pd (left.y1, right.y1);
        y2 = _mm_setr_pd (left.y2, right.y2);
    }

    template <typename State>
    void store (State& left, State& right) const noexcept
    {
        _mm_storel_pd (&left.x1, x1);
        _mm_storeh_pd (&right.x1, x1);
        _mm_storel_pd (&left.x2, x2);
        _mm_storeh_pd (&right.x2, x2);
        _mm_storel_pd (&left.y1, y1);
        _mm_storeh_pd (&right.y1, y1);
        _mm_storel_pd (&left.y2, y2);
        _mm_storeh_pd (&right.y2, y2);
    }

    // One frame on: x went in, y came out.
    void push (__m128d x, __m128d y) noexcept
    {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }
};
} // namespace solvane
#endif
