/*
 * Convolves a signal with a long impulse response in two parts, a segment with short blocks for
 * the earlier taps and one with long blocks for the rest, and adds the results to what output
 * already holds. setImpulse splits the response and decides which segments run; process then feeds
 * both the same input. The first shortBlock taps belong to neither segment, so their share is not
 * in the result.
 */
#include "engine/fx/PartitionedConvolver.h"

#include <algorithm>

namespace solvane
{
void PartitionedConvolver::setImpulse (const std::vector<double>& channel, double scale)
{
    std::vector<double> impulse (channel.size());
    for (std::size_t i = 0; i < channel.size(); ++i)
        impulse[i] = scale * channel[i];

    runLength = runLimit;
    scratch.fill (0.0);
    const std::size_t length = impulse.size();
    const std::size_t early = std::min (length, longBlock);
    // These tests keep the subtractions below from wrapping and leave a segment unused when it
    // would get no taps: a length of exactly longBlock fills the short segment and leaves the long
    // one off.
    shortActive = early > shortBlock;
    if (shortActive)
        shortSegment.setup (impulse.data() + shortBlock, early - shortBlock, shortBlock);
    longActive = length > longBlock;
    // The pointer is into the local scaled copy, so it is good only during this call.
    if (longActive)
        longSegment.setup (impulse.data() + longBlock, length - longBlock, longBlock);
}

void PartitionedConvolver::runSegment (ConvolverSegment& segment, const double* input, std::size_t count) noexcept
{
    // Pieces end at the segment's block boundaries.
    for (std::size_t done = 0; done < count;)
    {
        // With a block of 64 filled to 50, 30 samples go in as 14 and then 16. fill() must stay
        // below blockSize(), or the piece would be 0 and the loop would never end.
        const std::size_t piece = std::min (count - done, segment.blockSize() - segment.fill());
        segment.process (input + done, scratch.data() + done, piece);
        done += piece;
    }
}

void PartitionedConvolver::process (const double* input, double* output, std::size_t count) noexcept
{
    // A zero step would keep the loop below from advancing.
    if (runLength == 0)
        return;
    for (std::size_t start = 0; start < count; start += runLength)
    {
        const std::size_t run = std::min (runLength, count - start);
        if (shortActive)
        {
            runSegment (shortSegment, input + start, run);
            // The short segment's result must be added before the long segment overwrites the
            // shared scratch buffer.
            for (std::size_t i = 0; i < run; ++i)
                output[start + i] += scratch[i];
        }
        if (longActive)
        {
            runSegment (longSegment, input + start, run);
            for (std::size_t i = 0; i < run; ++i)
                output[start + i] += scratch[i];
        }
    }
}

void PartitionedConvolver::reset() noexcept
{
    if (shortActive)
        shortSegment.reset();
    if (longActive)
        longSegment.reset();
}
} // namespace solvane
