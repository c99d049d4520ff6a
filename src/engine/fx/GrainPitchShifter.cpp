/*
 * Turns each input sample into a pitch-shifted output with feedback. The input plus feedback times
 * the output of 128 samples earlier goes into both delay lines, two LFO-swept taps read it back,
 * and their crossfade is the output, which is kept in ring for later. process handles one sample
 * and processBlock a run; both advance the same lines, ring position and sample counter, so calls
 * to them can follow each other freely. prepare must come first, because the table pointers are
 * null until then.
 */
#include "engine/fx/GrainPitchShifter.h"

#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace solvane
{
namespace
{
    struct Tap
    {
        std::uint64_t whole;
        double frac;
    };

    // A saw value of -1 gives bottom and +1 gives bottom + range, in seconds, before scaling to
    // samples. With bottom 0.125, range 0.25, saw -0.5 and rate 44100 the delay is 0.1875 s, or
    // 8268.75 samples: whole 8268, frac 0.75.
    Tap tapDelay (double range, double sawValue, double bottom, double rate) noexcept
    {
        double d = (range * (sawValue + 1.0) * 0.5 + bottom) * rate;
        // The negated test also catches a NaN, which, like a negative value, has no defined
        // conversion to an unsigned integer.
        if (!(d > 0.0))
            d = 0.0;
        const double whole = std::floor (d);
        return {static_cast<std::uint64_t> (whole), d - whole};
    }

    // w is the write index after the newest sample went in; a delay of 0 reads that sample.
    double readTap (const ModDelayLine& line, Tap t) noexcept
    {
        const std::uint64_t n = line.buffer.size();
        const std::uint64_t w = line.writeIndex;
        // A delay as long as the line or longer wraps round inside it, so the index stays in range
        // but the tap lands on a newer sample.
        const std::uint64_t i0 = t.whole < n ? t.whole : t.whole % n;
        const std::uint64_t i1 = t.whole + 1 < n ? t.whole + 1 : (t.whole + 1) % n;
        // Both sums lie in [0, 2n - 2], so one conditional subtraction wraps them.
        std::uint64_t pa = w + n - i0 - 1;
        std::uint64_t pb = n - 1 + w - i1;
        pa = pa >= n ? pa - n : pa;
        pb = pb >= n ? pb - n : pb;
        const double a = line.buffer[pa];
        const double b = line.buffer[pb];
        return (1.0 - t.frac) * a + t.frac * b;
    }
} // namespace

void GrainPitchShifter::prepare (double rate, double feedbackGain, double lfoHz, double bottomDelay, double topDelay)
{
    // The settings are taken as they come; delays are in seconds and have to fit the one-second
    // lines, or the taps wrap.
    sampleRate = rate;
    feedback = feedbackGain;
    lfoRateHz = lfoHz;
    sawBottomDelay = bottomDelay;
    sawTopDelay = topDelay;
    kernels = &fxKernels();
    math = &mathKernels();
    saw = &shifterSawTable();
    triangle = &shifterTriangleTable();
    lineA.setup (1.0, rate);
    lineB.setup (1.0, rate);
    ring.fill (0.0);
    ringIndex = 0;
    sampleCounter = 0;
}

// Settings and table pointers stay, so processing can go on at once; zeroing the counter also
// restarts the LFO cycle.
void GrainPitchShifter::clear() noexcept
{
    lineA.clear();
    lineB.clear();
    ring.fill (0.0);
    ringIndex = 0;
    sampleCounter = 0;
}

double GrainPitchShifter::process (double x) noexcept
{
    // The phase is worked out afresh from the counter, so rounding errors don't build up as they
    // would in a running sum.
    const double phase = static_cast<double> (sampleCounter++) * lfoRateHz / sampleRate;
    const double sawA = saw->lookup (phase);
    const double sawB = saw->lookup (phase - 0.5);
    const double tri = triangle->lookup (phase - 0.25);

    // This cell still holds the output of 128 samples ago; it must be read before the new output
    // replaces it below.
    const double in = ring[ringIndex] * feedback + x;
    lineA.write (in);
    lineB.write (in);

    const double range = sawTopDelay - sawBottomDelay;
    const double tapA = readTap (lineA, tapDelay (range, sawA, sawBottomDelay, lineA.sampleRate));
    const double tapB = readTap (lineB, tapDelay (range, sawB, sawBottomDelay, lineB.sampleRate));

    // Maps the triangle's -1..1 to 0..pi/2, an equal-power crossfade: -1 gives tap A alone, +1 tap
    // B alone, and 0 gives both a weight of about 0.707.
    const double theta = (tri + 1.0) * 0.5 * std::numbers::pi * 0.5;
    const double out = vectorCos (theta) * tapA + vectorSin (theta) * tapB;
    ring[ringIndex] = out;
    ringIndex = (ringIndex + 1) & 127;
    return out;
}

void GrainPitchShifter::processBlock (const double* in, double* out, std::size_t n) noexcept
{
    // A tap reaches back at most the larger saw delay (the saw stays within +-1, with a margin for
    // rounding); the run's own inputs sit n samples ahead of the oldest sample it may read.
    const std::size_t length = lineA.buffer.size();
    const double reach = std::max ({ sawTopDelay, sawBottomDelay, 0.0 }) * std::max (lineA.sampleRate, lineB.sampleRate) * 1.001;
    // Writing the whole run first must not overwrite cells its taps still need. With a largest
    // delay of 0.5 s at 48 kHz and n = 128, about 24156 cells are needed of 48008. Below 2^53 the
    // counter converts to double exactly, and n up to the ring's 128 cells means no sample needs
    // feedback produced within its own run.
    const bool runFits = lineB.buffer.size() == length && reach + static_cast<double> (n) + 4.0 < static_cast<double> (length)
                         && sampleCounter + n < (std::uint64_t { 1 } << 53) && n <= maxBlock;
    if (! runFits)
    {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = process (in[i]);
        return;
    }

    // Taken before the loop below moves them, so that the kernel knows where the run begins in
    // each line.
    const std::size_t writeA = lineA.writeIndex, writeB = lineB.writeIndex;
    for (std::size_t j = 0; j < n; ++j)
    {
        const double x = ring[(ringIndex + j) & 127] * feedback + in[j];
        lineA.write (x);
        lineB.write (x);
    }

    const GrainTapsRun run { saw->table.data(), triangle->table.data(), sampleCounter, lfoRateHz, sampleRate,
                             sawTopDelay - sawBottomDelay, sawBottomDelay, lineA.buffer.data(), lineB.buffer.data(),
                             length, writeA, writeB, lineA.sampleRate, lineB.sampleRate, n, theta.data(),
                             tapA.data(), tapB.data() };
    kernels->grainTaps (run);

    // The cosine has to come first, because the sine call overwrites the angles in theta with its
    // results.
    math->cos (theta.data(), cosTheta.data(), n);
    math->sin (theta.data(), theta.data(), n);
    for (std::size_t j = 0; j < n; ++j)
    {
        const double y = cosTheta[j] * tapA[j] + theta[j] * tapB[j];
        out[j] = y;
        ring[(ringIndex + j) & 127] = y;
    }
    // The ring position and the counter move on only now, since the loops and the kernel above
    // count from the start of the run.
    ringIndex = (ringIndex + n) & 127;
    sampleCounter += n;
}
} // namespace solvane
