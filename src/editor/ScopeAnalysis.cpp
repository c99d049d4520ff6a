/*
 * Turns the newest samples of the scope ring into one waveform and one set of spectrum bars. Each
 * call takes a single write index, copies and aligns the waveform, then windows, transforms and
 * smooths the spectrum and takes the peak of each band. The smoothed spectrum and the band edges
 * live in the buffer between calls; a changed generation number clears the first and has the
 * second recomputed.
 */
#include "editor/ScopeAnalysis.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>

namespace solvane
{
namespace
{
    constexpr std::size_t snapshotLength = 1024;
    constexpr std::uint64_t ringMask = scopeRingSize - 1;

    // A sample that is not a finite number would turn every bin of the transform into NaN, and the
    // smoothing would carry that on until the next prepare; it counts as silence instead.
    double finiteOrZero (double v) noexcept
    {
        return std::isfinite (v) ? v : 0.0;
    }

    // Splits 50 Hz to 16 kHz (50 * 320) into bands of equal ratio: the first runs from 50 to about
    // 59.9 Hz. Edges are rounded outwards to whole bins and hi is exclusive. Narrow low bands
    // still get one bin, so neighbours may share it; a band wholly above the last bin ends up
    // empty and its bar stays at 0.
    void computeBandEdges (ScopeBuffer& scope) noexcept
    {
        const double binWidth =
            scope.scopeSampleRate.load (std::memory_order_relaxed) / static_cast<double> (scopeFftSize);
        for (std::size_t b = 0; b < scopeBarCount; ++b)
        {
            const double from = 50.0 * std::pow (320.0, static_cast<double> (b) / 32.0);
            const double to = 50.0 * std::pow (320.0, static_cast<double> (b + 1) / 32.0);
            const double lo = std::max (0.0, std::floor (from / binWidth));
            double hi = std::ceil (to / binWidth);
            hi = std::min (std::max (lo + 1.0, hi), static_cast<double> (scopeBinCount));
            scope.scopeBandEdges[b] = {static_cast<std::uint64_t> (lo), static_cast<std::uint64_t> (hi)};
        }
        scope.scopeBandGeneration = scope.scopeSeenGeneration;
    }
} // namespace

const std::array<double, scopeFftSize>& scopeWindow()
{
    static const auto table = []
    {
        std::array<double, scopeFftSize> w{};
        const double last = static_cast<double> (scopeFftSize - 1);
        for (std::size_t n = 0; n < scopeFftSize; ++n)
        {
            const double x = static_cast<double> (n);
            // The weights fall to 0 at both ends (0.42 - 0.5 + 0.08) and approach 1 in the middle.
            w[n] = 0.42 - 0.5 * std::cos (2.0 * M_PI * x / last) + 0.08 * std::cos (4.0 * M_PI * x / last);
        }
        return w;
    }();
    return table;
}

void analyseScope (ScopeBuffer& scope, ScopeWave& wave, ScopeBars& bars) noexcept
{
    const auto generation = scope.scopeGeneration.load (std::memory_order_relaxed);
    if (generation != scope.scopeSeenGeneration)
    {
        scope.scopeSmoothed.fill (0.0);
        scope.scopeSeenGeneration = generation;
    }

    // Both copies use one write index, so the waveform and the spectrum show the same moment.
    const std::uint64_t wi = scope.writeIndex();

    std::array<float, snapshotLength> s;
    // The ring size is added before the subtraction so that the index does not drop below zero
    // while few samples have been written.
    for (std::size_t i = 0; i < snapshotLength; ++i)
        s[i] = scope.sample (wi + scopeRingSize - snapshotLength + i);

    // Without a crossing the picture starts at the oldest sample. The search ends at 511, so the
    // last point read is 511 + 511 = 1022, inside the snapshot.
    std::size_t start = 0;
    for (std::size_t i = 1; i < scopeWavePoints; ++i)
        if (s[i - 1] <= 0.0f && s[i] > 0.0f)
        {
            start = i;
            break;
        }

    for (std::size_t k = 0; k < scopeWavePoints; ++k)
    {
        const float v = s[start + k];
        // std::clamp would pass NaN through, so it is caught first; infinities become -1 or 1.
        wave[k] = std::isnan (v) ? 1.0f : std::clamp (v, -1.0f, 1.0f);
    }

    const auto& window = scopeWindow();
    auto& fft = scope.scopeFftBuffer;
    for (std::size_t n = 0; n < scopeFftSize; ++n)
    {
        const double x = static_cast<double> (scope.sample (wi + scopeRingSize - scopeFftSize + n));
        fft[n] = {finiteOrZero (x) * window[n], 0.0};
    }

    fftInPlace (fft.data(), scopeFftSize, false);

    for (std::size_t k = 0; k < scopeBinCount; ++k)
    {
        const double magnitude =
            finiteOrZero (std::hypot (fft[k].real(), fft[k].imag()) / static_cast<double> (scopeFftSize));
        // Half old, half new: a steady tone shows 50 % of its level after one call and 75 % after
        // two.
        scope.scopeSmoothed[k] = 0.5 * scope.scopeSmoothed[k] + 0.5 * magnitude;
    }

    if (scope.scopeBandGeneration != scope.scopeSeenGeneration)
        computeBandEdges (scope);

    for (std::size_t b = 0; b < scopeBarCount; ++b)
    {
        const auto [lo, hi] = scope.scopeBandEdges[b];
        double peak = 0.0;
        for (std::uint64_t k = lo; k < hi; ++k)
        {
            const double v = scope.scopeSmoothed[static_cast<std::size_t> (k)];
            if (v > peak) // NaN never wins
                peak = v;
        }
        // The tiny offset keeps log10 finite for silence. A peak of 0.1 is -20 dB and gives 50 /
        // 70, about 0.71.
        const double bar = (20.0 * std::log10 (peak + 1e-30) + 70.0) / 70.0;
        bars[b] = static_cast<float> (std::clamp (bar, 0.0, 1.0));
    }
}
} // namespace solvane
