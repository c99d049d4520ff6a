/*
 * Runs a feedback delay: process reads the oldest cell, sends it through a second, 128-sample
 * ring, and writes the ring's output, mixed with the input, into the same cell.
 */
#include "engine/fx/EchoLine.h"

#include <cmath>

namespace solvane
{
void EchoLine::prepare (double sampleRate)
{
    // At least one cell, so the index arithmetic holds at any rate.
    const double cells = std::floor (0.28 * sampleRate);
    buffer.assign (cells >= 1.0 ? static_cast<std::size_t> (cells) : 1, 0.0);
    span = {};
    ring.fill (0.0);
    writeIndex = 0;
    ringIndex = 0;
    send.setLength (0.05, sampleRate);
    send.unstart();
    feedback.setLength (0.05, sampleRate);
    feedback.unstart();
}

void EchoLine::clear() noexcept
{
    // Takes the old writeIndex, so it comes before the index is set to 0.
    span.clear (buffer.data(), buffer.size(), writeIndex);
    ring.fill (0.0);
    writeIndex = 0;
    ringIndex = 0;
}

double EchoLine::process (double x) noexcept
{
    // Read before the cell is overwritten, for a delay of the full buffer: 13440 samples at 48
    // kHz.
    const double out = buffer[writeIndex];
    const double r = ring[ringIndex];
    ring[ringIndex] = out;
    ringIndex = (ringIndex + 1) & 127;
    const double s = send.next();
    const double fb = feedback.next();
    const double in = s * x + fb * r;
    buffer[writeIndex] = in;
    span.noteWrite (in, buffer.size());
    if (++writeIndex == buffer.size())
        writeIndex = 0;
    return out;
}
} // namespace solvane
