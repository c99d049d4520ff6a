/*
 * Turns the macro control values into the numbers an effects chain runs on: filter coefficients,
 * wet and send amounts, a make-up gain and on/off flags. Values go through sanitiseFxControls
 * first and then mapMacroControls, which calls the two filter designers for the formant bands.
 * Nothing is remembered between calls, so equal inputs give equal settings.
 */
#include "engine/fx/MacroMapping.h"

#include "engine/voices/AttackHump.h"
#include "engine/voices/Biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace solvane
{
FxControlValues sanitiseFxControls (const FxControlValues& values) noexcept
{
    FxControlValues out{};
    // The finite test comes before the clamp because std::clamp would let a NaN through and turn
    // +infinity into 1.
    for (std::size_t i = 0; i < numFxControls; ++i)
        out[i] = std::isfinite (values[i]) ? std::clamp (values[i], 0.0, 1.0) : 0.0;
    return out;
}

// Dividing by d0 makes the leading denominator coefficient 1, so it isn't stored. The gain at the
// centre is a squared, hence the 40 in the exponent: 8 dB gives a = 1.585 and a peak of 2.512. q
// and sampleRate must be above 0.
BiquadCoefficients peakingCoefficients (double centreHz, double gainDb, double q, double sampleRate) noexcept
{
    // At 0 dB the numerator equals the denominator: a pass-through that keeps the poles, so a filter
    // brought back to 0 rings out what it holds instead of dropping it with a click.
    const double f0 = std::min (0.45 * sampleRate, centreHz);
    // With f0 held to 0.45 of the rate, w stays below pi, so the sine, and with it alpha, is
    // positive for a positive centre; that keeps the poles inside the unit circle.
    const double w = 2.0 * std::numbers::pi * f0 / sampleRate;
    const double a = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w) / (2.0 * q);
    const double d0 = 1.0 + alpha / a;
    BiquadCoefficients c;
    c.b0 = (1.0 + alpha * a) / d0;
    c.b1 = -2.0 * std::cos (w) / d0;
    c.b2 = (1.0 - alpha * a) / d0;
    c.a1 = c.b1;
    c.a2 = (1.0 - alpha / a) / d0;
    return c;
}

// The gain is 1 at 0 Hz and a squared at the Nyquist frequency: -8 dB gives a = 0.631 and a top
// gain of 0.398.
BiquadCoefficients highShelfCoefficients (double cornerHz, double gainDb, double sampleRate) noexcept
{
    const double f0 = std::min (0.45 * sampleRate, cornerHz);
    const double w = 2.0 * std::numbers::pi * f0 / sampleRate;
    const double a = std::pow (10.0, gainDb / 40.0);
    const double k = std::cos (w);
    // The factor 0.5 * sqrt(2) is the cookbook's alpha term for slope 1; the rest is its 2 *
    // sqrt(a).
    const double beta = std::sin (w) * 0.5 * std::sqrt (2.0) * 2.0 * std::sqrt (a);
    const double d0 = (a + 1.0) - (a - 1.0) * k + beta;
    BiquadCoefficients c;
    c.b0 = a * ((a + 1.0) + (a - 1.0) * k + beta) / d0;
    c.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * k) / d0;
    c.b2 = a * ((a + 1.0) + (a - 1.0) * k - beta) / d0;
    c.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * k) / d0;
    c.a2 = ((a + 1.0) - (a - 1.0) * k - beta) / d0;
    return c;
}

MacroSettings mapMacroControls (const FxControlValues& v, double fs) noexcept
{
    const double f = v[index (FxControl::filter)];
    const double a = v[index (FxControl::attack)];
    const double c = v[index (FxControl::chorus)];
    const double r = v[index (FxControl::reverb)];
    const double u = v[index (FxControl::sub)];
    const double s = v[index (FxControl::sat)];
    const double d = v[index (FxControl::delay)];
    const double w = v[index (FxControl::width)];
    const double h = v[index (FxControl::shimmer)];
    const double m = v[index (FxControl::formant)];
    const double p = v[index (FxControl::phaser)];

    MacroSettings out;
    // Zero at both ends of the filter control and 1 at f = 0.25, so the resonance swells early in
    // the sweep and fades out again.
    const double resonanceShape = std::sin (std::numbers::pi * std::sqrt (f));

    // An exponential sweep, even in octaves: f = 0 gives 16000 Hz, 0.5 about 2530 Hz and 1 gives
    // 400 Hz.
    out.lowpassCutoffHz = 16000.0 * std::pow (0.025, f);
    // Saturation halves the resonance at most: at f = 0.25 this is 6.7 dB with s = 0 and 3.7 dB
    // with s = 1.
    out.lowpassQDb = resonanceShape * ((1.0 - 0.5 * s) * 6.0) + 0.7;
    // A scratch filter used just to compute coefficients, which are copied out.
    Biquad section;
    section.setLowpass (out.lowpassCutoffHz, out.lowpassQDb, fs);
    out.lowpass = {section.b0, section.b1, section.b2, section.a1, section.a2};

    out.saturatorWet = 0.55 * s;
    out.saturatorCurveAmount = 0.45 * s;
    // Two straight pieces that meet at c = 0.5, where both give 0.4; the upper one is steeper and
    // ends at 0.95. The reverb send below is built the same way, through 0.45 up to 1.7.
    out.chorusWet = c < 0.5 ? 0.8 * c : 0.4 + 0.5499999999999999 * 2.0 * (c - 0.5);
    out.phaserDepth = 0.9 * p;
    out.echoSend = 0.75 * d;
    out.echoFeedback = 0.55 * d;

    out.formant[0] = peakingCoefficients (700.0, 8.0 * m, 1.5, fs);
    out.formant[1] = peakingCoefficients (1150.0, 8.0 * m, 1.5, fs);
    out.formant[2] = highShelfCoefficients (2500.0, -8.0 * m, fs);

    out.stereoWidth = 0.5 + 0.15000000000000002 * w;
    out.reverbSend = r < 0.5 ? 0.9 * r : 0.45 + 1.25 * 2.0 * (r - 0.5);
    out.subAmount = 0.9 * u;
    out.shimmerAmount = h;

    // Make-up gain that keeps the loudness roughly level whatever the controls.
    const double q = resonanceShape * (1.0 - 0.5 * s) * 1.4;
    const double gainDb = 4.7 * w + (1.2 * f + 1.0 - q + 2.5 * attackHump (a) - 2.5 * u - 2.5 * s + 2.0 * c - 1.3 * r -
                                     1.8 * d - 3.2 * h - 4.5 * m - 1.8 * p);
    double gain = std::pow (10.0, gainDb / 20.0);
    gain = gain >= 0.12 ? gain : 0.12; // a NaN also becomes 0.12
    // The gain ends up within 0.12 to 4, about -18.4 to +12 dB.
    out.outputGain = std::min (gain, 4.0);

    // The flags come from the amounts themselves, so a stage is on for any value above exactly 0,
    // however small.
    out.subOn = out.subAmount > 0.0;
    out.shimmerOn = h > 0.0;
    out.echoOn = out.echoSend > 0.0;
    out.phaserOn = out.phaserDepth > 0.0;
    return out;
}
} // namespace solvane
