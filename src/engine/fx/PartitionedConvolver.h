#pragma once

#include "engine/fx/ConvolverSegment.h"

#include <array>
#include <cstddef>
#include <vector>

namespace solvane
{
// One channel of the reverb: the impulse's samples 128..4,095 in blocks of 128 and the rest in blocks of
// 4,096, so the response is immediate while a long tail stays cheap. The first 128 impulse samples are
// not applied (they lie inside the impulse's silent gap).
class PartitionedConvolver
{
public:
    static constexpr std::size_t runLimit = 128;
    static constexpr std::size_t shortBlock = 128;
    static constexpr std::size_t longBlock = 4096;

    // Allocates the segments for channel * scale. Never call it while rendering.
    void setImpulse (const std::vector<double>& channel, double scale);

    // Adds the response to input[0..count) into output[0..count); allocation-free.
    void process (const double* input, double* output, std::size_t count) noexcept;

    // Clears the segments in use (allocation-free).
    void reset() noexcept;

    bool hasImpulse() const noexcept { return runLength > 0; }

private:
    void runSegment (ConvolverSegment& segment, const double* input, std::size_t count) noexcept;

    ConvolverSegment shortSegment;
    ConvolverSegment longSegment;
    std::array<double, runLimit> scratch{};
    std::size_t runLength = 0;
    bool shortActive = false;
    bool longActive = false;
};
} // namespace solvane
