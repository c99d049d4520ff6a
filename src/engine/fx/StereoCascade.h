#pragma once

#include "engine/voices/Biquad.h"

#include <cstddef>

namespace solvane
{
// Runs the left signal through `count` sections in series and the right one through its own, frame by
// frame, the two channels side by side (one SSE2 instruction per operation for both). Each channel sees
// exactly what Biquad::process would give it.
void filterStereoCascade (Biquad* const* leftSections, Biquad* const* rightSections, std::size_t count, double* left,
                          double* right, std::size_t n) noexcept;
} // namespace solvane
