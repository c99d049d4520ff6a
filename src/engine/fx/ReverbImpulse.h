#pragma once

#include <vector>

namespace solvane
{
// A synthetic stereo impulse response: silence for the gap, then decorrelated triangular noise that
// decays exponentially and fades out linearly over the last tenth of the decay. Each sample is rounded
// to single precision. The noise comes from a fixed seed, so every instance at a rate gets the same
// impulse.
struct ReverbImpulse
{
    std::vector<double> left;
    std::vector<double> right;
    double sampleRate = 44100.0;
};

ReverbImpulse makeReverbImpulse (double decaySeconds, double gapSeconds, double sampleRate);

// The chain's normalisation: -58 dB RMS over both channels, scaled by 44,100 / rate so the reverb's
// level does not depend on the sample rate; 0 for a silent impulse.
double reverbImpulseScale (const ReverbImpulse& impulse) noexcept;
} // namespace solvane
