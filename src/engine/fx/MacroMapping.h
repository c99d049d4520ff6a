#pragma once

#include "engine/fx/FxControl.h"

#include <array>

namespace solvane
{
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// What the twelve macro controls set in the effects chain.
struct MacroSettings
{
    double lowpassCutoffHz = 16000.0; // before the 0.45 fs limit
    double lowpassQDb = 0.7;
    BiquadCoefficients lowpass; // the same for all four sections
    double saturatorWet = 0.0;
    double saturatorCurveAmount = 0.0;
    double chorusWet = 0.0;
    double phaserDepth = 0.0;
    double echoSend = 0.0;
    double echoFeedback = 0.0;
    std::array<BiquadCoefficients, 3> formant{}; // 700 Hz peak, 1,150 Hz peak, 2,500 Hz high shelf
    double stereoWidth = 0.5;
    double reverbSend = 0.0;
    double subAmount = 0.0;
    double shimmerAmount = 0.0;
    double outputGain = 1.0;
    bool subOn = false;
    bool shimmerOn = false;
    bool echoOn = false;
    bool phaserOn = false;
};

// Finite values clamped to 0..1; NaN and infinities become 0.
FxControlValues sanitiseFxControls (const FxControlValues& values) noexcept;

// The mapping itself, for sanitised values at a sample rate. The detune control plays no part.
MacroSettings mapMacroControls (const FxControlValues& values, double sampleRate) noexcept;

// Audio EQ Cookbook peaking filter (gain in dB, Q) and high shelf (gain in dB, shelf slope 1), with the
// centre limited to 0.45 fs. At 0 dB the numerator equals the denominator (b0 = 1, b1 = a1, b2 = a2).
BiquadCoefficients peakingCoefficients (double centreHz, double gainDb, double q, double sampleRate) noexcept;
BiquadCoefficients highShelfCoefficients (double cornerHz, double gainDb, double sampleRate) noexcept;
} // namespace solvane
