#pragma once

#include <array>
#include <vector>

namespace solvane
{
// The engine's two pink-noise buffers, made once per preparation and shared read-only by every
// string voice.
using NoiseBuffers = std::array<std::vector<double>, 2>;
} // namespace solvane
