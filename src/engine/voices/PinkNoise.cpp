/*
 * Shapes a repeatable pseudo-random stream into pink noise by summing several one-pole filters fed
 * with the same white input.
 */
#include "engine/voices/PinkNoise.h"

namespace solvane
{
std::vector<double> makePinkNoise (std::size_t length, std::uint64_t& generatorState)
{
    std::vector<double> samples (length);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0, b5 = 0.0, b6 = 0.0;
    std::uint64_t x = generatorState;

    for (auto& sample : samples)
    {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        const std::uint64_t out = x * 0x2545F4914F6CDD1DULL;
        // The top 53 bits give a value from 0 up to but not including 1, which is then stretched
        // to -1..1.
        const double u = static_cast<double> (out >> 11) * 0x1.0p-53;
        const double white = 2.0 * u - 1.0;

        b0 = 0.99886 * b0 + 0.0555179 * white;
        b1 = 0.99332 * b1 + 0.0750759 * white;
        b2 = 0.969 * b2 + 0.153852 * white;
        b3 = 0.8665 * b3 + 0.3104856 * white;
        b4 = 0.55 * b4 + 0.5329522 * white;
        b5 = -0.7616 * b5 - 0.016898 * white;
        sample = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362 * white) * 0.11;
        // Set after the sum, so it joins the next sample as a one-sample delay.
        b6 = 0.115926 * white;
    }

    generatorState = x;
    return samples;
}
} // namespace solvane
