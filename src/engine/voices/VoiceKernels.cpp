/*
 * Plain one-sample-at-a-time loops for the voices' table reads, folding, vibrato, filtering and
 * mixing, gathered into a table of function pointers. voiceKernels() hands out either this table
 * or the AVX2 one, so callers run the same code on both paths. The kernels hold no state between
 * calls: the ring and filter sections belong to the caller, and filter state is written back
 * before returning. The vibrato's write index comes in by value, so the caller advances it by n
 * afterwards.
 */
#include "engine/voices/VoiceKernels.h"

#include "dsp/VectorPath.h"
#include "engine/wavetables/WaveTableSet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace solvane
{
namespace
{
    void readTable (const double* table, std::size_t length, const double* phase, double* out, std::size_t n,
                    double gain, bool accumulate) noexcept
    {
        const WaveTableView view{table, length};
        if (accumulate)
            for (std::size_t j = 0; j < n; ++j)
                out[j] += view.read (phase[j]) * gain;
        else
            for (std::size_t j = 0; j < n; ++j)
                out[j] = view.read (phase[j]) * gain;
    }

    // There is no bypass here for a fold amount of zero, as WaveFolder::process has; the caller
    // decides whether to fold at all.
    void fold (double* x, std::size_t n, double drive, double outputScale, double foldGain) noexcept
    {
        for (std::size_t j = 0; j < n; ++j)
        {
            double g = drive * x[j];
            g = g < -1.0 ? -1.0 : (1.0 < g ? 1.0 : g);
            // fmod (16 g + 1, 4): exact, |16 g + 1| being at most 17; a NaN stays NaN.
            const double t = 16.0 * g + 1.0;
            // The cast truncates toward zero, so the remainder keeps the sign of t. For g = -1, t
            // is -15, the quotient -3.75 becomes -3 and y is -3, which the next step lifts to 1.
            double y = t - static_cast<double> (static_cast<std::int64_t> (t * 0.25)) * 4.0;
            if (y < 0.0)
                y += 4.0;
            y -= 1.0;
            if (y > 1.0)
                y = 2.0 - y;
            x[j] = y * 0.0625 * outputScale * foldGain;
        }
    }

    void vibrato (double* ring, std::size_t length, std::size_t writeIndex, double* x, const double* lfo, std::size_t n,
                  double halfDepth, double baseDelay, double sampleRate) noexcept
    {
        std::size_t w = writeIndex;
        for (std::size_t j = 0; j < n; ++j)
        {
            // Stored before the read, so a delay of 0 returns the current input, and before x[j]
            // is overwritten with the output.
            ring[w] = x[j];
            double d = (0.5 + halfDepth * lfo[j]) * baseDelay * sampleRate;
            if (!(d > 0.0))
                d = 0.0;
            // Far beyond any real delay; keeps the conversion defined.
            if (d > 4.0e18)
                d = 4.0e18;
            const auto i = static_cast<std::uint64_t> (d);
            const double whole = static_cast<double> (i);
            // The delay never reaches the ring's length at depth 1 or less; deeper settings wrap.
            const std::uint64_t b0 = i < length ? i : i % length;
            // The neighbour is one sample older. With d = 110.25, length 228 and w = 50, the reads
            // are slots 168 and 167, mixed 0.75 to 0.25.
            const std::uint64_t i1 = i + 1;
            const std::uint64_t b1 = i1 < length ? i1 : i1 % length;
            const double s0 = ring[w >= b0 ? w - b0 : w + length - b0];
            const double s1 = ring[w >= b1 ? w - b1 : w + length - b1];
            if (++w == length)
                w = 0;
            x[j] = s0 + (d - whole) * (s1 - s0);
        }
    }

    void biquads4 (double* const* section, double* const* x, std::size_t n) noexcept
    {
        // The four recurrences interleaved, so that each one's latency hides behind the others.
        double b0[4], b1[4], b2[4], a1[4], a2[4], x1[4], x2[4], y1[4], y2[4];
        for (std::size_t k = 0; k < 4; ++k)
        {
            const double* s = section[k];
            b0[k] = s[0], b1[k] = s[1], b2[k] = s[2], a1[k] = s[3], a2[k] = s[4];
            x1[k] = s[5], x2[k] = s[6], y1[k] = s[7], y2[k] = s[8];
        }
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = 0; k < 4; ++k)
            {
                const double in = x[k][j];
                const double y = b0[k] * in + b1[k] * x1[k] + b2[k] * x2[k] - a1[k] * y1[k] - a2[k] * y2[k];
                // The older value moves first; the other order would lose x1 before it is copied.
                x2[k] = x1[k];
                x1[k] = in;
                y2[k] = y1[k];
                y1[k] = y;
                x[k][j] = y;
            }
        for (std::size_t k = 0; k < 4; ++k)
        {
            double* s = section[k];
            s[5] = x1[k], s[6] = x2[k], s[7] = y1[k], s[8] = y2[k];
        }
    }

    // The peak is measured before panning. std::max keeps its first argument when the comparison
    // fails, so a NaN sample leaves the peak as it was.
    double accumulate (double* left, double* right, const double* level, const double* x, std::size_t n, double panLeft,
                       double panRight, double peak) noexcept
    {
        for (std::size_t j = 0; j < n; ++j)
        {
            const double v = level[j] * x[j];
            left[j] += v * panLeft;
            right[j] += v * panRight;
            peak = std::max (peak, std::abs (v));
        }
        return peak;
    }
} // namespace

const VoiceKernels sse2VoiceKernels{&readTable, &fold, &vibrato, &biquads4, &accumulate};

const VoiceKernels& voiceKernels() noexcept
{
    return vectorPath() == VectorPath::avx2 ? avx2VoiceKernels : sse2VoiceKernels;
}
} // namespace solvane
