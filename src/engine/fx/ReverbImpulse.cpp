/*
 * Synthesises a stereo noise impulse and works out the gain that goes with it. makeReverbImpulse
 * shapes seeded noise with an envelope computed frame by frame, and reverbImpulseScale measures
 * the finished channels. The gain is returned rather than applied, so the stored samples stay
 * unscaled.
 */
#include "engine/fx/ReverbImpulse.h"

#include <cmath>
#include <cstdint>

namespace solvane
{
namespace
{
    // xorshift64*, drawing values in [0, 1).
    struct NoiseSource
    {
        // The state must not be 0: the shifts would then yield 0 for ever.
        std::uint64_t s = 1;

        double draw() noexcept
        {
            s ^= s >> 12;
            s ^= s << 25;
            s ^= s >> 27;
            return static_cast<double> ((s * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
        }
    };
} // namespace

ReverbImpulse makeReverbImpulse (double decay, double gap, double rate)
{
    ReverbImpulse impulse;
    impulse.sampleRate = rate;
    const double total = decay + gap;
    const double samples = std::floor (total * rate);
    // A zero, negative or NaN length gives an empty impulse.
    const std::size_t n = samples > 0.0 ? static_cast<std::size_t> (samples) : 0;
    impulse.left.assign (n, 0.0);
    impulse.right.assign (n, 0.0);

    const double tau = std::log (decay + 1.0) / std::log (200.0);
    const double fadeStart = 0.9 * decay + gap;
    // The exponential's value at fadeStart, where t - gap is 0.9 * decay, so the linear fade joins
    // it without a step.
    const double fadeLevel = std::exp (-0.9 * decay / tau);
    NoiseSource noise;

    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        double env;
        if (t < gap)
            env = 0.0;
        else if (t < fadeStart)
            env = std::exp (-(t - gap) / tau);
        else if (t >= total)
            env = 0.0;
        else
            env = fadeLevel * (total - t) / (total - fadeStart);

        // Four draws per frame, even in the silent gap, so frame i gets the same noise whatever
        // the gap.
        const double u1 = noise.draw(), u2 = noise.draw();
        impulse.left[i] = static_cast<float> (((2.0 * u1 - 1.0) + (2.0 * u2 - 1.0)) * 0.5 * env);
        const double u3 = noise.draw(), u4 = noise.draw();
        impulse.right[i] = static_cast<float> (((2.0 * u3 - 1.0) + (2.0 * u4 - 1.0)) * 0.5 * env);
    }
    return impulse;
}

double reverbImpulseScale (const ReverbImpulse& impulse) noexcept
{
    double sum = 0.0;
    for (double v : impulse.left)
        sum += v * v;
    for (double v : impulse.right)
        sum += v * v;
    const std::size_t n = impulse.left.size();
    if (n == 0)
        return 0.0;
    // Both channels must have the same length, since the divisor counts the left one twice.
    const double rms = std::sqrt (sum / (2.0 * static_cast<double> (n)));
    if (!(rms > 0.0))
        return 0.0;
    return std::pow (10.0, -2.9) / rms * 44100.0 / impulse.sampleRate;
}
} // namespace solvane
