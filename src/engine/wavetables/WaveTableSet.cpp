/*
 * Renders one period of a wave into tables that hold fewer harmonics where a higher pitch leaves
 * less room below half the sample rate. build() works out a harmonic count for each frequency
 * slot, calls makeBandLimitedTable() the first time a count appears, and lets later slots with
 * that count share the table. The samples come from an inverse FFT and already include the wave's
 * normalisation scale.
 */
#include "engine/wavetables/WaveTableSet.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <complex>
#include <map>

namespace solvane
{
std::vector<double> makeBandLimitedTable (const PeriodicWave& wave, std::int32_t harmonics)
{
    const std::size_t n = harmonics > 0 ? static_cast<std::size_t> (harmonics) : 0;

    // At least eight samples per period of the highest harmonic, so the cubic read stays clean.
    std::size_t m = 64;
    // 10 harmonics want 80 samples and get 128; 2047 want 16376, which the cap below holds at
    // 8192.
    const std::size_t wanted = 8 * std::max<std::size_t> (n, 1);
    while (m < wanted)
        m *= 2;
    m = std::min<std::size_t> (m, 8192);
    // Keeps bins k and m - k apart even past the cap: 5000 harmonics need 10002 samples and get
    // 16384.
    while (m < 2 * n + 2)
        m *= 2;

    std::vector<std::complex<double>> buffer (m);
    const double half = static_cast<double> (m) / 2.0;
    const std::size_t available = wave.coefficientCount() > 0 ? wave.coefficientCount() - 1 : 0;
    for (std::size_t k = 1; k <= std::min (n, available); ++k)
    {
        // The two bins are complex conjugates, so the output is real, and half makes up for the
        // inverse transform's division by m.
        buffer[k] = { wave.real[k] * half, -wave.imag[k] * half };
        buffer[m - k] = { wave.real[k] * half, wave.imag[k] * half };
    }
    fftInPlace (buffer, true);

    std::vector<double> table (m);
    for (std::size_t t = 0; t < m; ++t)
        table[t] = buffer[t].real() * wave.normalizationScale;
    return table;
}

void WaveTableSet::build (const PeriodicWave& wave, double sampleRate)
{
    tables.clear();
    phaseGains.clear();
    normalizationScale = wave.normalizationScale;

    std::int32_t last = 0;
    for (std::size_t k = 1; k < wave.coefficientCount(); ++k)
        if (wave.real[k] != 0.0 || wave.imag[k] != 0.0)
            last = static_cast<std::int32_t> (k);

    std::map<std::int32_t, std::int32_t> tableForCount;
    for (int s = 0; s < waveTableSlotCount; ++s)
    {
        // The slot's upper edge sets the count, so no harmonic of any fundamental in it passes fs / 2.
        const double upperEdge = 8.0 * std::pow (2.0, static_cast<double> (s + 1) / 12.0);
        // At 44100 Hz, slot 11 ends at 16 Hz, so 22050 / 16 leaves room for 1378 harmonics.
        const double fit = std::floor ((sampleRate / 2.0) / upperEdge);
        std::int32_t harmonics = fit < static_cast<double> (last) ? static_cast<std::int32_t> (fit) : last;
        // With no room for even the fundamental, the slot gets a silent table of 64 zeros.
        if (harmonics < 1)
            harmonics = 0;

        const auto found = tableForCount.find (harmonics);
        if (found != tableForCount.end())
        {
            slotTable[static_cast<std::size_t> (s)] = found->second;
            continue;
        }
        tables.push_back (makeBandLimitedTable (wave, harmonics));
        const auto index = static_cast<std::int32_t> (tables.size() - 1);
        tableForCount.emplace (harmonics, index);
        slotTable[static_cast<std::size_t> (s)] = index;
    }
}

std::size_t WaveTableSet::memoryBytes() const noexcept
{
    // sizeof does not evaluate phaseGains[0], so an empty vector is fine here.
    std::size_t bytes = sizeof (*this) + phaseGains.capacity() * sizeof (phaseGains[0]);
    for (const auto& table : tables)
        bytes += sizeof (table) + table.capacity() * sizeof (double);
    return bytes;
}
} // namespace solvane
