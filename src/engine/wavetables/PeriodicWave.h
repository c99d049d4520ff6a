#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace solvane
{
// A wave name and its harmonic limit, read from a spec such as "sawtooth10" (limit 0 = unlimited).
struct WaveSpec
{
    std::string name;
    std::int32_t harmonicLimit = 0;
};

// The trailing decimal digits are the limit, the text before them the name.
WaveSpec parseWaveSpec (std::string_view spec);

// One period described by its Fourier coefficients: real[k] multiplies cos(k t), imag[k] sin(k t).
// Index 0 (DC) is always 0.
struct PeriodicWave
{
    std::vector<double> real;
    std::vector<double> imag;
    double normalizationScale = 1.0;

    PeriodicWave() = default;

    // The named wave delayed by phaseOffset radians, normalised so its full wave peaks at 1.
    PeriodicWave (std::string_view spec, double phaseOffset);

    // A wave of sine partials: amplitudes[k - 1] is harmonic k. Normalised.
    static PeriodicWave fromSinePartials (const double* amplitudes, std::size_t count);

    std::size_t coefficientCount() const noexcept { return real.size(); }

    // Sets normalizationScale so that the wave, evaluated on a fine grid, peaks at magnitude 1.
    void normalize();
};
} // namespace solvane
