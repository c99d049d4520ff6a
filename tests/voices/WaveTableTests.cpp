#include "dsp/Fft.h"
#include "engine/wavetables/PeriodicWave.h"
#include "engine/wavetables/WaveOscillator.h"
#include "engine/wavetables/WaveTableSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <set>
#include <vector>

namespace solvane
{
namespace
{
    constexpr double twoPi = 2.0 * std::numbers::pi;

    // Highest harmonic present in a table, found by transforming it back.
    int harmonicsIn (const std::vector<double>& table)
    {
        std::vector<std::complex<double>> spectrum (table.begin(), table.end());
        fftInPlace (spectrum, false);
        int highest = 0;
        for (std::size_t k = 1; k < spectrum.size() / 2; ++k)
            if (std::abs (spectrum[k]) / static_cast<double> (table.size()) > 1e-9)
                highest = static_cast<int> (k);
        return highest;
    }

    WaveTableSet buildSet (const char* spec, double rate)
    {
        WaveTableSet set;
        set.build (PeriodicWave (spec, 0.0), rate);
        return set;
    }
} // namespace

TEST (WaveSpec, TrailingDigitsAreTheHarmonicLimit)
{
    struct Case
    {
        const char* spec;
        const char* name;
        int limit;
    };
    for (const Case c : { Case { "sawtooth10", "sawtooth", 10 }, Case { "square", "square", 0 },
                          Case { "triangle9", "triangle", 9 }, Case { "sine", "sine", 0 }, Case { "", "", 0 },
                          Case { "99", "", 99 } })
    {
        const auto parsed = parseWaveSpec (c.spec);
        EXPECT_EQ (parsed.name, c.name) << c.spec;
        EXPECT_EQ (parsed.harmonicLimit, c.limit) << c.spec;
    }
}

TEST (PeriodicWave, FullWavesPeakAtOneAndPhaseDelaysTheWave)
{
    for (const char* spec : { "sine", "square", "sawtooth", "triangle", "square13", "sawtooth5" })
    {
        const PeriodicWave wave (spec, 0.0);
        // Evaluate on the normalisation grid.
        constexpr int m = 4096;
        double peak = 0.0;
        for (int t = 0; t < m; ++t)
        {
            double sum = 0.0;
            for (std::size_t k = 1; k < std::min<std::size_t> (wave.coefficientCount(), 2048); ++k)
                sum += wave.imag[k] * std::sin (twoPi * static_cast<double> (k * t) / m);
            peak = std::max (peak, std::abs (sum));
        }
        EXPECT_NEAR (peak * wave.normalizationScale, 1.0, 1e-9) << spec;
    }

    // A delayed sine: sin(t - phi) = -sin(phi) cos t + cos(phi) sin t.
    const PeriodicWave shifted ("sine", 0.5);
    EXPECT_NEAR (shifted.real[1], -std::sin (0.5), 1e-15);
    EXPECT_NEAR (shifted.imag[1], std::cos (0.5), 1e-15);
    EXPECT_EQ (PeriodicWave ("sawtooth", 0.0).coefficientCount(), 2048u);
    EXPECT_EQ (PeriodicWave ("sawtooth10", 0.0).coefficientCount(), 11u);
}

TEST (WaveTableSet, SlotsCarryTheHarmonicsThatFitBelowNyquist)
{
    struct Case
    {
        double rate;
        int slot;
        int harmonics;
        std::size_t length;
    };
    const Case cases[] = {
        { 44100.0, 0, 2047, 8192 }, { 44100.0, 1, 2047, 8192 }, { 44100.0, 12, 1300, 8192 },
        { 44100.0, 60, 81, 1024 },  { 44100.0, 100, 8, 64 },    { 44100.0, 120, 2, 64 },
        { 44100.0, 130, 1, 64 },    { 44100.0, 137, 0, 64 },    { 44100.0, 143, 0, 64 },
        { 48000.0, 0, 2047, 8192 }, { 48000.0, 12, 1415, 8192 }, { 48000.0, 60, 88, 1024 },
        { 48000.0, 100, 8, 64 },    { 48000.0, 130, 1, 64 },    { 48000.0, 143, 0, 64 },
    };
    const auto set44 = buildSet ("sawtooth", 44100.0);
    const auto set48 = buildSet ("sawtooth", 48000.0);
    for (const auto& c : cases)
    {
        const auto& set = c.rate == 44100.0 ? set44 : set48;
        const auto& table = set.tables[static_cast<std::size_t> (set.slotTable[static_cast<std::size_t> (c.slot)])];
        EXPECT_EQ (table.size(), c.length) << c.rate << " Hz, slot " << c.slot;
        EXPECT_EQ (harmonicsIn (table), c.harmonics) << c.rate << " Hz, slot " << c.slot;
        if (c.harmonics == 0)
        {
            EXPECT_TRUE (std::all_of (table.begin(), table.end(), [] (double v) { return v == 0.0; }));
        }
    }

    // The slot-0 table holds the full wave: its samples on the normalisation grid peak at 1.
    const auto& full = set44.tables[static_cast<std::size_t> (set44.slotTable[0])];
    double peak = 0.0;
    for (std::size_t t = 0; t < full.size(); t += 2)
        peak = std::max (peak, std::abs (full[t]));
    EXPECT_NEAR (peak, 1.0, 1e-9);
}

TEST (WaveTableSet, SlotsShareOneTablePerHarmonicCount)
{
    const auto set = buildSet ("sawtooth", 44100.0);
    std::set<int> counts;
    for (int s = 0; s < waveTableSlotCount; ++s)
    {
        const int n = harmonicsIn (set.tables[static_cast<std::size_t> (set.slotTable[static_cast<std::size_t> (s)])]);
        counts.insert (n);
        if (s > 0 && set.slotTable[static_cast<std::size_t> (s)] != set.slotTable[static_cast<std::size_t> (s - 1)])
        {
            EXPECT_NE (n, harmonicsIn (set.tables[static_cast<std::size_t> (set.slotTable[static_cast<std::size_t> (s - 1)])]));
        }
    }
    EXPECT_EQ (set.tables.size(), counts.size());

    // A wave limited to 13 harmonics needs one table per count 0..13 and no more.
    EXPECT_EQ (buildSet ("square13", 44100.0).tables.size(), 14u);
}

TEST (WaveTableSet, UnknownWaveIsOneSilentTable)
{
    const auto set = buildSet ("noise", 44100.0);
    EXPECT_EQ (set.tables.size(), 1u);
    EXPECT_EQ (set.tables[0].size(), 64u);
    EXPECT_DOUBLE_EQ (set.normalizationScale, 1.0);
    for (int s = 0; s < waveTableSlotCount; ++s)
        EXPECT_EQ (set.slotTable[static_cast<std::size_t> (s)], 0);
    EXPECT_EQ (set.read (60, 1.0), 0.0);
}

TEST (WaveTableSet, CubicReadWrapsAnyPhase)
{
    const auto set = buildSet ("sawtooth", 44100.0);
    const auto& table = set.tables[static_cast<std::size_t> (set.slotTable[100])];
    const double m = static_cast<double> (table.size());

    // On a sample point the read is the sample itself.
    EXPECT_DOUBLE_EQ (set.read (100, 3.0 * twoPi / m), table[3]);
    // A whole number of periods away reads the same.
    EXPECT_NEAR (set.read (100, 0.7 + 3.0 * twoPi), set.read (100, 0.7), 1e-12);
    // Below zero wraps to the end of the table.
    EXPECT_NEAR (set.read (100, -twoPi / m), table.back(), 1e-12);
    EXPECT_NEAR (set.read (100, -0.3), set.read (100, twoPi - 0.3), 1e-12);
    // A phase a hair below zero rounds to exactly one period: it reads the first sample.
    EXPECT_DOUBLE_EQ (set.read (100, -1e-300), table[0]);
    EXPECT_DOUBLE_EQ (set.read (100, -1e-18), table[0]);
    // Nothing undefined for non-finite phases.
    EXPECT_DOUBLE_EQ (set.read (100, std::nan ("")), table[0]);
    EXPECT_DOUBLE_EQ (set.read (100, INFINITY), table[0]);
}

TEST (WaveOscillator, ChoosesSlotsByFrequencyAndAdvancesAfterReading)
{
    const auto set = buildSet ("sawtooth", 44100.0);
    struct Case
    {
        double frequency;
        int slot;
    };
    for (const Case c : { Case { 1.0, 0 }, Case { 8.0, 0 }, Case { 8.01, 0 }, Case { 16.0, 12 }, Case { 261.63, 60 },
                          Case { 440.0, 69 }, Case { 32768.0, 143 }, Case { 1e9, 143 }, Case { -5.0, 0 } })
    {
        WaveOscillator osc;
        osc.configure (&set, 0.0, c.frequency, 1.0, 44100.0);
        EXPECT_EQ (osc.slot, c.slot) << c.frequency;
    }

    WaveOscillator osc;
    osc.configure (&set, 0.25, 441.0, 0.5, 44100.0);
    osc.phase = 1.0;
    const double expected = set.read (osc.slot, 1.0 - 0.25) * 0.5;
    EXPECT_DOUBLE_EQ (osc.tick(), expected);
    EXPECT_DOUBLE_EQ (osc.phase, 1.0 + twoPi * 441.0 / 44100.0);

    // Exactly 2 pi stays; only above it wraps, once.
    osc.phase = twoPi - twoPi * 441.0 / 44100.0;
    osc.tick();
    EXPECT_LE (osc.phase, twoPi);
    osc.phase = twoPi;
    osc.tick();
    EXPECT_NEAR (osc.phase, twoPi * 441.0 / 44100.0, 1e-12);

    // Without tables the oscillator is silent but keeps time.
    WaveOscillator silent;
    silent.configure (nullptr, 0.0, 441.0, 1.0, 44100.0);
    EXPECT_EQ (silent.tick(), 0.0);
    EXPECT_GT (silent.phase, 0.0);
}

// Every slot, for the two brightest full waves, renders with its aliases well below the fundamental.
// The rendered tone is windowed (Blackman-Harris, sidelobes below -92 dB) and every bin more than a
// few bins from a true harmonic counts as aliasing. One harmonic too many in any table would fold
// back at -40 dB or louder. What remains is the cubic read's images: below -75 dB wherever a table
// has 16 or more samples per period of its top harmonic, and about -62 dB in the 64-sample tables
// that carry 8 harmonics (slots around 99 at 44.1 kHz).
TEST (WaveOscillator, AliasingStaysBelowSixtyOneDecibelsInEverySlot)
{
    constexpr double rate = 44100.0;
    for (const char* spec : { "sawtooth", "square" })
    {
        const auto set = buildSet (spec, rate);
        double worstDb = -1000.0;
        int worstSlot = -1;
        double worstOversampledDb = -1000.0;
        for (int s = 0; s < waveTableSlotCount; ++s)
        {
            const double f0 = 8.0 * std::pow (2.0, (s + 0.98) / 12.0);
            if (f0 >= rate / 2.0)
                break;
            // At least 32 bins between harmonics.
            std::size_t n = 8192;
            while (static_cast<double> (n) < 32.0 * rate / f0)
                n *= 2;

            WaveOscillator osc;
            osc.configure (&set, 0.0, f0, 1.0, rate);
            ASSERT_EQ (osc.slot, s);
            std::vector<std::complex<double>> buffer (n);
            for (std::size_t i = 0; i < n; ++i)
            {
                const double x = twoPi * static_cast<double> (i) / static_cast<double> (n);
                const double w = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
                buffer[i] = osc.tick() * w;
            }
            fftInPlace (buffer, false);

            const double binHz = rate / static_cast<double> (n);
            double fundamental = 0.0, alias = 0.0;
            for (std::size_t k = 1; k < n / 2; ++k)
            {
                const double magnitude = std::abs (buffer[k]);
                const double harmonic = std::round (static_cast<double> (k) * binHz / f0);
                const double distanceBins = std::abs (static_cast<double> (k) - harmonic * f0 / binHz);
                if (harmonic >= 1.0 && distanceBins <= 6.0)
                {
                    if (harmonic == 1.0)
                        fundamental = std::max (fundamental, magnitude);
                }
                else
                {
                    alias = std::max (alias, magnitude);
                }
            }
            if (fundamental == 0.0)
                continue; // a silent slot above the band
            const double db = 20.0 * std::log10 (std::max (alias, 1e-300) / fundamental);
            const auto& table = set.tables[static_cast<std::size_t> (set.slotTable[static_cast<std::size_t> (s)])];
            const double topHarmonic = std::floor ((rate / 2.0) / (8.0 * std::pow (2.0, (s + 1) / 12.0)));
            if (static_cast<double> (table.size()) >= 16.0 * topHarmonic)
                worstOversampledDb = std::max (worstOversampledDb, db);
            if (db > worstDb)
            {
                worstDb = db;
                worstSlot = s;
            }
        }
        EXPECT_LT (worstDb, -61.0) << spec << ": worst slot " << worstSlot;
        EXPECT_LT (worstOversampledDb, -75.0) << spec;
    }
}
} // namespace solvane
