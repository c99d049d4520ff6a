/*
 * Turns a wave spec or a list of sine partials into Fourier coefficients plus the factor that
 * brings the wave's peak to 1. For a spec, each harmonic's amplitude comes from a formula chosen
 * by name, and the phase offset is folded into the cosine and sine parts. Both paths end in
 * normalize(), which needs the finished coefficients and stores only a scale, leaving the
 * coefficients unscaled.
 */
#include "engine/wavetables/PeriodicWave.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace solvane
{
WaveSpec parseWaveSpec (std::string_view spec)
{
    std::size_t digitsStart = spec.size();
    while (digitsStart > 0 && spec[digitsStart - 1] >= '0' && spec[digitsStart - 1] <= '9')
        --digitsStart;

    WaveSpec result;
    result.name = std::string (spec.substr (0, digitsStart));

    // Limits that overflow 32 bits never occur in the recipes; saturate rather than wrap.
    std::int64_t limit = 0;
    for (std::size_t i = digitsStart; i < spec.size(); ++i)
    {
        // The 64-bit total is at most 2^31 - 1 before each step, so this cannot overflow ahead of
        // the check below.
        limit = limit * 10 + (spec[i] - '0');
        if (limit > std::numeric_limits<std::int32_t>::max())
        {
            limit = std::numeric_limits<std::int32_t>::max();
            break;
        }
    }
    result.harmonicLimit = static_cast<std::int32_t> (limit);
    return result;
}

namespace
{
    constexpr std::size_t unlimitedCoefficientCount = 2048;

    double harmonicAmplitude (std::string_view name, std::size_t k)
    {
        const double kd = static_cast<double> (k);
        const bool odd = (k % 2) == 1;
        if (name == "sine")
            return k == 1 ? 1.0 : 0.0;
        if (name == "square")
            return odd ? 4.0 / (kd * std::numbers::pi) : 0.0;
        if (name == "sawtooth")
            return ((k + 1) % 2 == 0 ? 1.0 : -1.0) * 2.0 / (kd * std::numbers::pi);
        if (name == "triangle")
        {
            if (! odd)
                return 0.0;
            const double sign = (((k - 1) / 2) % 2 == 0) ? 1.0 : -1.0;
            const double kPi = kd * std::numbers::pi;
            return sign * 8.0 / (kPi * kPi);
        }
        return 0.0;
    }
} // namespace

PeriodicWave::PeriodicWave (std::string_view spec, double phaseOffset)
{
    const WaveSpec parsed = parseWaveSpec (spec);
    // The extra entry is DC at index 0: "sawtooth10" gives 11 coefficients, while a limit of 0
    // gives 2048, that is harmonics 1 to 2047.
    const std::size_t count = parsed.harmonicLimit > 0 ? static_cast<std::size_t> (parsed.harmonicLimit) + 1
                                                       : unlimitedCoefficientCount;
    real.assign (count, 0.0);
    imag.assign (count, 0.0);

    for (std::size_t k = 1; k < count; ++k)
    {
        const double b = harmonicAmplitude (parsed.name, k);
        if (b == 0.0)
            continue;
        const double kPhi = static_cast<double> (k) * phaseOffset;
        // Expands b sin(k (t - phaseOffset)) into its cosine and sine parts; for k = 1 and an
        // offset of pi / 2 it becomes -b cos(t).
        real[k] = -b * std::sin (kPhi);
        imag[k] = b * std::cos (kPhi);
    }
    normalize();
}

PeriodicWave PeriodicWave::fromSinePartials (const double* amplitudes, std::size_t count)
{
    PeriodicWave wave;
    wave.real.assign (count + 1, 0.0);
    wave.imag.assign (count + 1, 0.0);
    for (std::size_t k = 1; k <= count; ++k)
        wave.imag[k] = amplitudes[k - 1];
    wave.normalize();
    return wave;
}

void PeriodicWave::normalize()
{
    constexpr std::size_t m = 4096;
    const std::size_t count = coefficientCount();
    // Staying below m / 2 = 2048 keeps bins k and m - k from meeting; higher harmonics do not
    // count towards the peak.
    const std::size_t highest = count > 0 ? std::min<std::size_t> (count - 1, 2047) : 0;

    std::vector<std::complex<double>> buffer (m);
    const double half = static_cast<double> (m) / 2.0;
    for (std::size_t k = 1; k <= highest; ++k)
    {
        buffer[k] = { real[k] * half, -imag[k] * half };
        buffer[m - k] = { real[k] * half, imag[k] * half };
    }
    fftInPlace (buffer, true);

    double peak = 0.0;
    for (const auto& value : buffer)
        peak = std::max (peak, std::abs (value.real()));
    // A silent wave, such as one with an unknown name, keeps scale 1 instead of dividing by zero.
    normalizationScale = peak > 0.0 ? 1.0 / peak : 1.0;
}
} // namespace solvane
