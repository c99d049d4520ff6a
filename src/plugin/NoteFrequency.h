#pragma once

#include <cmath>

namespace solvane
{
// Equal temperament around A4 = 440 Hz.
inline double noteFrequency (int midiNote) noexcept
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}
} // namespace solvane
