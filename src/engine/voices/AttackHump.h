#pragma once

#include <algorithm>

namespace solvane
{
// The attack control's hump: 0 at 0, rising smoothly to 1 at 0.4, falling smoothly back to 0 at 1.
// The voices' envelope and the chain's make-up gain both follow it.
inline double attackHump (double attack) noexcept
{
    auto smoothstep = [] (double t) { return t * t * (3.0 - 2.0 * t); };
    if (attack <= 0.4)
        return smoothstep (std::clamp (attack / 0.4, 0.0, 1.0));
    return 1.0 - smoothstep (std::clamp ((attack - 0.4) / 0.6, 0.0, 1.0));
}
} // namespace solvane
