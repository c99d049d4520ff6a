#pragma once

#include "engine/fx/LinearRamp.h"
#include "engine/fx/NonZeroSpan.h"

#include <array>
#include <cstdint>
#include <vector>

namespace solvane
{
// One channel of the echo: a fixed 0.28 s delay whose output comes back into it through a 128-sample
// ring, so repeats follow every floor(0.28 fs) + 128 samples after the first.
struct EchoLine
{
    std::vector<double> buffer;
    std::array<double, 128> ring{};
    LinearRamp send;
    LinearRamp feedback;
    std::uint64_t writeIndex = 0;
    std::uint64_t ringIndex = 0;
    NonZeroSpan span;

    // Sizes the memory for the rate (allocates), clears it and sets both ramps to 0.05 s.
    void prepare (double sampleRate);
    void clear() noexcept;
    double process (double x) noexcept;
};
} // namespace solvane
