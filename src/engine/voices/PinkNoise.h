#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace solvane
{
// `length` samples of pink noise: xorshift64* white noise through Paul Kellet's refined filter. The
// filter starts at rest for every buffer; `generatorState` carries on across calls, so two calls
// from one state give two different, reproducible buffers.
std::vector<double> makePinkNoise (std::size_t length, std::uint64_t& generatorState);
} // namespace solvane
