#include "engine/fx/ModDelayLine.h"

#include <cmath>

namespace solvane
{
void ModDelayLine::setup (double seconds, double rate)
{
    sampleRate = rate;
    const double cells = std::floor (seconds * rate);
    buffer.assign (static_cast<std::size_t> (cells > 0.0 ? cells : 0.0) + 8, 0.0);
    writeIndex = 0;
    span = {};
}

void ModDelayLine::clear() noexcept
{
    span.clear (buffer.data(), buffer.size(), writeIndex);
    writeIndex = 0;
}

double ModDelayLine::process (double x, double delaySeconds) noexcept
{
    const std::uint64_t n = buffer.size();
    buffer[writeIndex] = x;
    span.noteWrite (x, n);

    double d = delaySeconds * sampleRate;
    if (!(d > 0.0)) // a NaN product counts as 0
        d = 0.0;
    // Far beyond any real delay; keeps the integer conversion defined.
    if (d > 4.0e18)
        d = 4.0e18;
    const double whole = std::floor (d);
    const auto i = static_cast<std::uint64_t> (whole);

    // Delays shorter than the line are the rule; the divisions are for the rest.
    const std::uint64_t ia = i < n ? i : i % n;
    const std::uint64_t ib = i + 1 < n ? i + 1 : (i + 1) % n;
    const std::uint64_t pa = writeIndex >= ia ? writeIndex - ia : writeIndex + n - ia;
    const std::uint64_t pb = writeIndex >= ib ? writeIndex - ib : writeIndex + n - ib;
    const double a = buffer[pa];
    const double b = buffer[pb];
    if (++writeIndex == n)
        writeIndex = 0;
    return a + (d - whole) * (b - a);
}
} // namespace solvane
