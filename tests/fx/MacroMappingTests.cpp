/*
 * Checks how effect control values turn into stage settings and make-up gain, against numbers
 * worked out by hand. Each test builds a set of controls in which the unnamed ones stay at zero,
 * maps it at a given sample rate and compares fields of the result. Combined gains are compared in
 * decibels, where the terms of the controls add to a 1 dB base. Filters are judged by their
 * response at chosen frequencies or against a separately built biquad. The tests share no state
 * and can run in any order.
 */
#include "engine/fx/MacroMapping.h"
#include "engine/voices/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace solvane
{
namespace
{
    // Value-initialisation puts every control that is not listed at 0, so a test names just the
    // ones it moves. A control listed twice keeps its last value.
    FxControlValues controlsOf (std::initializer_list<std::pair<FxControl, double>> set)
    {
        FxControlValues v{};
        for (const auto& [control, value] : set)
            v[index (control)] = value;
        return v;
    }

    // Converts the linear gain to decibels, so that the terms of single controls can be added and
    // subtracted.
    double gainDb (const MacroSettings& s)
    {
        return 20.0 * std::log10 (s.outputGain);
    }

    // Evaluates the transfer function on the unit circle. The variable z holds the one-sample
    // delay e^(-jw), which is why the polynomials use its rising powers, and the leading 1.0
    // stands for a0, by which the coefficients are already divided.
    double magnitudeDb (const BiquadCoefficients& c, double hz, double rate)
    {
        const std::complex<double> z = std::polar (1.0, -2.0 * std::numbers::pi * hz / rate);
        const auto h = (c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z);
        return 20.0 * std::log10 (std::abs (h));
    }
} // namespace

TEST (MacroMapping, AllControlsAtZero)
{
    const MacroSettings s = mapMacroControls ({}, 44100.0);
    EXPECT_EQ (s.lowpassCutoffHz, 16000.0);
    EXPECT_EQ (s.lowpassQDb, 0.7);
    EXPECT_EQ (s.saturatorWet, 0.0);
    EXPECT_EQ (s.chorusWet, 0.0);
    EXPECT_EQ (s.phaserDepth, 0.0);
    EXPECT_EQ (s.echoSend, 0.0);
    EXPECT_EQ (s.stereoWidth, 0.5);
    EXPECT_EQ (s.reverbSend, 0.0);
    EXPECT_EQ (s.subAmount, 0.0);
    EXPECT_EQ (s.shimmerAmount, 0.0);
    EXPECT_DOUBLE_EQ (s.outputGain, std::pow (10.0, 1.0 / 20.0));
    EXPECT_FALSE (s.subOn || s.shimmerOn || s.echoOn || s.phaserOn);
    for (const BiquadCoefficients& c : s.formant) // pass-through that keeps its poles
    {
        // With b0 = 1 and the numerator otherwise equal to the denominator, the response is
        // exactly 1 at any frequency. An identity with a1 = 0 would sound the same in steady state
        // but lose the ring-out, so a1 is also checked to be non-zero.
        EXPECT_EQ (c.b0, 1.0);
        EXPECT_EQ (c.b1, c.a1);
        EXPECT_EQ (c.b2, c.a2);
        EXPECT_NE (c.a1, 0.0);
    }
}

// These rows go through sanitiseFxControls first, so they may hold values out of range: NaN,
// infinity and -3 act as 0, and 7 acts as 1. Rows that move several controls show that the gain
// terms add up.
TEST (MacroMapping, TableOfSettings)
{
    struct Row
    {
        FxControlValues controls;
        double cutoff, qDb, chorusWet, reverbSend, gainDb;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the second row sin(pi sqrt(0.25)) = 1, so the resonance is 0.7 + 6 = 6.7 dB, the cutoff
    // about 6362 Hz and the gain 1 + 0.3 - 1.4 = -0.1 dB. Full saturation in the third row halves
    // the resonance part to 3 dB and its gain term to 0.7 dB, and takes off another 2.5 dB.
    const Row rows[] = {
        {controlsOf ({{FxControl::filter, 1.0}}), 400.0, 0.7, 0.0, 0.0, 2.2},
        {controlsOf ({{FxControl::filter, 0.25}}), 16000.0 * std::pow (0.025, 0.25), 6.7, 0.0, 0.0, 1.3 - 1.4},
        {controlsOf ({{FxControl::filter, 0.25}, {FxControl::sat, 1.0}}), 16000.0 * std::pow (0.025, 0.25), 3.7, 0.0,
         0.0, 1.3 - 0.7 - 2.5},
        {controlsOf ({{FxControl::filter, INFINITY}}), 16000.0, 0.7, 0.0, 0.0, 1.0},
        {controlsOf ({{FxControl::filter, nan}, {FxControl::chorus, -3.0}}), 16000.0, 0.7, 0.0, 0.0, 1.0},
        {controlsOf ({{FxControl::chorus, 0.5}, {FxControl::reverb, 0.5}}), 16000.0, 0.7, 0.4, 0.45, 1.0 + 1.0 - 0.65},
        {controlsOf ({{FxControl::chorus, 0.25}, {FxControl::reverb, 0.25}}), 16000.0, 0.7, 0.2, 0.225,
         1.0 + 0.5 - 0.325},
        {controlsOf ({{FxControl::chorus, 1.0}, {FxControl::reverb, 7.0}}), 16000.0, 0.7, 0.95, 1.7, 1.0 + 2.0 - 1.3},
        {controlsOf ({{FxControl::attack, 0.4}, {FxControl::detune, 1.0}}), 16000.0, 0.7, 0.0, 0.0, 3.5},
        {controlsOf ({{FxControl::attack, 1.0}, {FxControl::width, 1.0}}), 16000.0, 0.7, 0.0, 0.0, 5.7},
        // The lowest make-up gain, about -17.1 dB, and the highest, about +11.4 dB.
        {controlsOf ({{FxControl::filter, 0.125},
                      {FxControl::sat, 1.0},
                      {FxControl::sub, 1.0},
                      {FxControl::reverb, 1.0},
                      {FxControl::delay, 1.0},
                      {FxControl::shimmer, 1.0},
                      {FxControl::formant, 1.0},
                      {FxControl::phaser, 1.0}}),
         16000.0 * std::pow (0.025, 0.125), std::sin (std::numbers::pi * std::sqrt (0.125)) * 3.0 + 0.7, 0.0, 1.7,
         -17.1},
        {controlsOf (
             {{FxControl::filter, 1.0}, {FxControl::attack, 0.4}, {FxControl::chorus, 1.0}, {FxControl::width, 1.0}}),
         400.0, 0.7, 0.95, 0.0, 11.4},
    };
    for (std::size_t i = 0; i < std::size (rows); ++i)
    {
        const Row& row = rows[i];
        const MacroSettings s = mapMacroControls (sanitiseFxControls (row.controls), 48000.0);
        EXPECT_NEAR (s.lowpassCutoffHz, row.cutoff, 1e-9) << i;
        EXPECT_NEAR (s.lowpassQDb, row.qDb, 1e-9) << i;
        EXPECT_NEAR (s.chorusWet, row.chorusWet, 1e-12) << i;
        EXPECT_NEAR (s.reverbSend, row.reverbSend, 1e-12) << i;
        // Looser than the checks above because the extreme gains are written rounded: the lowest
        // comes to 1 + 0.15 - 0.63 - 17.6 = -17.08 dB, against -17.1 in the table.
        EXPECT_NEAR (gainDb (s), row.gainDb, 0.05) << i;
    }
}

// Every constant of the mapping on its own: one control moved at a time, its target and its term of
// the make-up gain (1 dB with every control at 0) held tightly, so no constant hides behind another.
TEST (MacroMapping, EachConstantOnItsOwn)
{
    struct Row
    {
        FxControl control;
        double value;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        double (*field) (const MacroSettings&);
        // The gain term leaves out the 1 dB base.
        double target, gainTermDb;
    };
    // Used where a row has no target to check: the field comparison becomes 0 against 0 and the
    // gain term alone decides.
    const auto none = [] (const MacroSettings&) { return 0.0; };
    // Chorus and reverb are sampled on both sides of 0.5, where their slope changes: chorus
    // reaches 0.4 there and 0.95 at 1, so 0.75 gives 0.4 + 0.55 * 0.5 = 0.675. Attack 0.2 and 0.7
    // lie halfway up and halfway down the hump; t = 0.5 gives 0.25 * 2 = 0.5, hence 1.25 dB for
    // both.
    const Row rows[] = {
        {FxControl::chorus, 0.25, [] (const MacroSettings& s) { return s.chorusWet; }, 0.8 * 0.25, 2.0 * 0.25},
        {FxControl::chorus, 0.75, [] (const MacroSettings& s) { return s.chorusWet; }, 0.4 + 0.55 * 0.5, 2.0 * 0.75},
        {FxControl::reverb, 0.25, [] (const MacroSettings& s) { return s.reverbSend; }, 0.9 * 0.25, -1.3 * 0.25},
        {FxControl::reverb, 0.75, [] (const MacroSettings& s) { return s.reverbSend; }, 0.45 + 1.25 * 0.5, -1.3 * 0.75},
        {FxControl::sub, 0.5, [] (const MacroSettings& s) { return s.subAmount; }, 0.9 * 0.5, -2.5 * 0.5},
        {FxControl::sat, 0.5, [] (const MacroSettings& s) { return s.saturatorWet; }, 0.55 * 0.5, -2.5 * 0.5},
        {FxControl::sat, 0.5, [] (const MacroSettings& s) { return s.saturatorCurveAmount; }, 0.45 * 0.5, -2.5 * 0.5},
        {FxControl::delay, 0.5, [] (const MacroSettings& s) { return s.echoSend; }, 0.75 * 0.5, -1.8 * 0.5},
        {FxControl::delay, 0.5, [] (const MacroSettings& s) { return s.echoFeedback; }, 0.55 * 0.5, -1.8 * 0.5},
        {FxControl::width, 0.5, [] (const MacroSettings& s) { return s.stereoWidth; }, 0.5 + 0.15 * 0.5, 4.7 * 0.5},
        {FxControl::shimmer, 0.5, [] (const MacroSettings& s) { return s.shimmerAmount; }, 0.5, -3.2 * 0.5},
        {FxControl::formant, 0.5, none, 0.0, -4.5 * 0.5},
        {FxControl::phaser, 0.5, [] (const MacroSettings& s) { return s.phaserDepth; }, 0.9 * 0.5, -1.8 * 0.5},
        // The attack's hump: t^2 (3 - 2t) up to 0.4, falling back to 0 at 1.
        {FxControl::attack, 0.2, none, 0.0, 2.5 * 0.5},
        {FxControl::attack, 0.4, none, 0.0, 2.5},
        {FxControl::attack, 0.7, none, 0.0, 2.5 * 0.5},
        {FxControl::attack, 1.0, none, 0.0, 0.0},
        {FxControl::detune, 1.0, none, 0.0, 0.0},
        // The filter: +1.2 f dB, less q = sin(pi sqrt(f)) 1.4 (0 at f = 1).
        {FxControl::filter, 1.0 / 16.0, [] (const MacroSettings& s) { return s.lowpassQDb; },
         std::sin (std::numbers::pi / 4.0) * 6.0 + 0.7, 1.2 / 16.0 - std::sin (std::numbers::pi / 4.0) * 1.4},
        {FxControl::filter, 0.25, [] (const MacroSettings& s) { return s.lowpassCutoffHz; },
         16000.0 * std::pow (0.025, 0.25), 0.3 - 1.4},
    };
    for (std::size_t i = 0; i < std::size (rows); ++i)
    {
        const Row& row = rows[i];
        const MacroSettings s = mapMacroControls (controlsOf ({{row.control, row.value}}), 48000.0);
        EXPECT_NEAR (row.field (s), row.target, 1e-12) << i;
        EXPECT_NEAR (gainDb (s) - 1.0, row.gainTermDb, 1e-12) << i;
    }
    // Saturation halves the filter's resonance and its gain term.
    const MacroSettings both =
        mapMacroControls (controlsOf ({{FxControl::filter, 1.0 / 16.0}, {FxControl::sat, 1.0}}), 48000.0);
    // sin(pi/4) is about 0.707, so the resonance is about 2.82 dB here, against 4.94 dB without
    // saturation.
    EXPECT_NEAR (both.lowpassQDb, std::sin (std::numbers::pi / 4.0) * 3.0 + 0.7, 1e-12);
    EXPECT_NEAR (gainDb (both) - 1.0, 1.2 / 16.0 - std::sin (std::numbers::pi / 4.0) * 0.7 - 2.5, 1e-12);
}

// Counterpart of the all-zero test: small amounts such as phaser 0.1 must already switch their
// stages on. The targets are linear in the control, for example width 0.5 + 0.15 * 0.2 = 0.53.
TEST (MacroMapping, StageAmountsAndSwitches)
{
    const MacroSettings s = mapMacroControls (controlsOf ({{FxControl::sub, 0.5},
                                                           {FxControl::sat, 0.5},
                                                           {FxControl::delay, 0.4},
                                                           {FxControl::width, 0.2},
                                                           {FxControl::shimmer, 0.3},
                                                           {FxControl::phaser, 0.1}}),
                                              44100.0);
    EXPECT_DOUBLE_EQ (s.subAmount, 0.45);
    EXPECT_DOUBLE_EQ (s.saturatorWet, 0.275);
    EXPECT_DOUBLE_EQ (s.saturatorCurveAmount, 0.225);
    EXPECT_DOUBLE_EQ (s.echoSend, 0.3);
    EXPECT_DOUBLE_EQ (s.echoFeedback, 0.22);
    EXPECT_DOUBLE_EQ (s.stereoWidth, 0.53);
    EXPECT_DOUBLE_EQ (s.shimmerAmount, 0.3);
    EXPECT_DOUBLE_EQ (s.phaserDepth, 0.09);
    EXPECT_TRUE (s.subOn && s.shimmerOn && s.echoOn && s.phaserOn);
    // The gain stays inside its limits even for values the controls never produce.
    EXPECT_GE (mapMacroControls (controlsOf ({{FxControl::formant, 50.0}}), 44100.0).outputGain, 0.12);
    // Nothing is sanitised here, so the mapping itself has to limit the gain: the bare sums would
    // be 1 - 225 = -224 dB for formant 50 and 1 + 235 = 236 dB for width 50.
    EXPECT_LE (mapMacroControls (controlsOf ({{FxControl::width, 50.0}}), 44100.0).outputGain, 4.0);
}

TEST (MacroMapping, FiltersFollowTheCookbookAndTheRateLimit)
{
    // At 32 kHz the 16 kHz cutoff is limited to 14.4 kHz.
    const MacroSettings low = mapMacroControls ({}, 32000.0);
    Biquad expected;
    // The limit is 0.45 of the sample rate, 0.45 * 32000 = 14400 Hz.
    expected.setLowpass (14400.0, 0.7, 32000.0);
    EXPECT_DOUBLE_EQ (low.lowpass.b0, expected.b0);
    EXPECT_DOUBLE_EQ (low.lowpass.a1, expected.a1);
    EXPECT_DOUBLE_EQ (low.lowpass.a2, expected.a2);

    // Formant 1: +8 dB at both peaks, -8 dB toward the top for the shelf.
    const double rate = 48000.0;
    const MacroSettings s = mapMacroControls (controlsOf ({{FxControl::formant, 1.0}}), rate);
    // A peaking filter has its full gain exactly at its centre, which allows a tight tolerance.
    // The checks far from the centre or corner are looser because the curve only approaches its
    // final level there.
    EXPECT_NEAR (magnitudeDb (s.formant[0], 700.0, rate), 8.0, 1e-9);
    EXPECT_NEAR (magnitudeDb (s.formant[1], 1150.0, rate), 8.0, 1e-9);
    EXPECT_NEAR (magnitudeDb (s.formant[0], 20.0, rate), 0.0, 0.05);
    EXPECT_NEAR (magnitudeDb (s.formant[2], 20.0, rate), 0.0, 0.05);
    // This is 1 Hz below half the sample rate, where the shelf shows its full cut; 2500 Hz is its
    // midpoint, with half the decibels.
    EXPECT_NEAR (magnitudeDb (s.formant[2], 23999.0, rate), -8.0, 0.1);
    EXPECT_NEAR (magnitudeDb (s.formant[2], 2500.0, rate), -4.0, 0.1);

    // Low rates keep every centre below 0.45 fs.
    const MacroSettings tiny = mapMacroControls (controlsOf ({{FxControl::formant, 1.0}}), 2000.0);
    // The second peak normally sits at 1150 Hz, above the 1000 Hz Nyquist frequency of this rate.
    // It moves to 0.45 * 2000 = 900 Hz and must still reach 8 dB there.
    EXPECT_NEAR (magnitudeDb (tiny.formant[1], 900.0, 2000.0), 8.0, 1e-9);
}
} // namespace solvane
