/*
 * Convolves a stream with an impulse run partition by partition in the frequency domain. process
 * hands out the block finished earlier while it stores new input, and adds the older partitions'
 * products to a shared accumulator as the block fills. A full block makes finishBlock transform
 * the input window, add partition 0 and turn the accumulator into the next output block. setup
 * must run before process. Flags that tell which buffers hold signal decide which products,
 * transforms and clears are left out.
 */
#include "engine/fx/ConvolverSegment.h"

#include <algorithm>
#include <cstring>


namespace solvane
{
namespace
{
    template <typename T>
    void zero (std::vector<T>& v) noexcept
    {
        std::memset (v.data(), 0, v.size() * sizeof (T));
    }

    void zero (float* data, std::size_t count) noexcept
    {
        std::memset (data, 0, count * sizeof (float));
    }

} // namespace

// length must be at least 1, because p is the modulus of the history ring.
void ConvolverSegment::setup (const double* data, std::size_t length, std::size_t blockSize)
{
    kernels = &fxKernels();
    b = blockSize;
    fftSize = 2 * b;
    bins = b + 1;
    // Rounds up, so a short last partition still gets a slot: 1000 samples in blocks of 256 make 4
    // partitions, the last with 232.
    p = (length + b - 1) / b;
    plan.prepare (fftSize);

    binsRe.assign (bins, 0.0);
    binsIm.assign (bins, 0.0);
    timeBuffer.assign (fftSize, 0.0);
    partitionSpectra.assign (p * binStride(), 0.0f);
    for (std::size_t k = 0; k < p; ++k)
    {
        // Each partition zero-padded to 2B.
        std::fill (timeBuffer.begin(), timeBuffer.end(), 0.0);
        const std::size_t count = std::min (length - k * b, b);
        std::copy (data + k * b, data + k * b + count, timeBuffer.begin());
        plan.forward (timeBuffer.data(), binsRe.data(), binsIm.data());
        kernels->storeSpectrum (binsRe.data(), binsIm.data(), spectrumSlot (partitionSpectra, k), bins);
    }

    spectrumHistory.assign (p * binStride(), 0.0f);
    accumulatorRe.assign (bins, 0.0);
    accumulatorIm.assign (bins, 0.0);
    inputWindow.assign (fftSize, 0.0);
    outputBlock.assign (b, 0.0);
    slotNonZero.assign (p, 0);
    currentBlockNonZero = previousBlockNonZero = accumulatorNonZero = outputNonZero = false;
    filled = 0;
    historyIndex = 0;
    nextPartition = 1;
}

// Leaves partitionSpectra alone, so the same impulse is ready for new input.
void ConvolverSegment::reset() noexcept
{
    for (std::size_t slot = 0; slot < p; ++slot)
    {
        if (slotNonZero[slot] != 0)
        {
            zero (spectrumSlot (spectrumHistory, slot), binStride());
            slotNonZero[slot] = 0;
        }
    }
    if (accumulatorNonZero)
    {
        zero (accumulatorRe);
        zero (accumulatorIm);
    }
    if (currentBlockNonZero || previousBlockNonZero)
        zero (inputWindow);
    if (outputNonZero)
        zero (outputBlock);
    currentBlockNonZero = previousBlockNonZero = accumulatorNonZero = outputNonZero = false;
    filled = 0;
    historyIndex = 0;
    nextPartition = 1;
}

// historyIndex is the slot of the last completed window, so partition 1 maps to it and a greater k
// reaches further back. Adding p first keeps the unsigned sum from wrapping: p = 4, historyIndex =
// 0 and k = 3 give 5 - 3 = 2.
std::size_t ConvolverSegment::slotOfPartition (std::size_t k) const noexcept
{
    // The slot of the input window k blocks before the one being collected.
    return (historyIndex + p + 1 - k) % p;
}

// Stops short of target and resumes at nextPartition, so each partition is handled once per block.
void ConvolverSegment::addPartitions (std::size_t target) noexcept
{
    const std::size_t end = std::min (target, p);
    while (nextPartition < end)
    {
        const std::size_t k = nextPartition;
        const std::size_t slot = slotOfPartition (k);
        if (slotNonZero[slot] == 0) // its products are all zero
        {
            ++nextPartition;
            continue;
        }
        // The test against end keeps a pair from running past the share that is due now.
        if (k + 1 < end && slotNonZero[slotOfPartition (k + 1)] != 0)
        {
            kernels->spectrumMultiplyAdd2 (spectrumSlot (spectrumHistory, slot), spectrumSlot (partitionSpectra, k),
                                           spectrumSlot (spectrumHistory, slotOfPartition (k + 1)),
                                           spectrumSlot (partitionSpectra, k + 1), accumulatorRe.data(),
                                           accumulatorIm.data(), bins);
            nextPartition += 2;
        }
        else
        {
            kernels->spectrumMultiplyAdd (spectrumSlot (spectrumHistory, slot), spectrumSlot (partitionSpectra, k),
                                          accumulatorRe.data(), accumulatorIm.data(), bins);
            ++nextPartition;
        }
        accumulatorNonZero = true;
    }
}

void ConvolverSegment::addNewestProduct() noexcept
{
    if (slotNonZero[historyIndex] == 0)
        return;
    kernels->spectrumMultiplyAdd (spectrumSlot (spectrumHistory, historyIndex), spectrumSlot (partitionSpectra, 0),
                                  accumulatorRe.data(), accumulatorIm.data(), bins);
    accumulatorNonZero = true;
}

void ConvolverSegment::process (const double* input, double* output, std::size_t count) noexcept
{
    const double* out = outputBlock.data() + filled;
    double* window = inputWindow.data() + b + filled;
    bool nonZero = false;
    for (std::size_t j = 0; j < count; ++j)
    {
        output[j] = out[j];
        window[j] = input[j];
        nonZero |= input[j] != 0.0; // a NaN counts as signal
    }
    currentBlockNonZero |= nonZero;
    filled += count;

    // Spreads partitions 1 to p - 1 over the block: with p = 5 and B = 128, 64 samples give 4 * 64
    // / 128 + 1 = 3, so partitions 1 and 2 are done. A full block gives p, which leaves only
    // partition 0 to finishBlock.
    addPartitions (p >= 2 ? (p - 1) * filled / b + 1 : 1);

    if (filled == b)
        finishBlock();
}

void ConvolverSegment::finishBlock() noexcept
{
    // Moves on only after the block's last addPartitions, because slotOfPartition counts from the
    // old index.
    historyIndex = (historyIndex + 1) % p;

    // The window spans two blocks, so the first silent block after signal still needs a transform.
    const bool windowNonZero = currentBlockNonZero || previousBlockNonZero;
    float* newest = spectrumSlot (spectrumHistory, historyIndex);
    if (windowNonZero)
    {
        plan.forward (inputWindow.data(), binsRe.data(), binsIm.data());
        kernels->storeSpectrum (binsRe.data(), binsIm.data(), newest, bins);
        slotNonZero[historyIndex] = 1;
    }
    else if (slotNonZero[historyIndex] != 0)
    {
        // The transform of a silent window.
        zero (newest, binStride());
        slotNonZero[historyIndex] = 0;
    }

    addNewestProduct();

    if (accumulatorNonZero)
    {
        // The accumulator holds bins 0..B of a real signal's transform (the rest mirror them).
        // Overlap-save: the first half is the wrapped part, so only the second is made.
        plan.inverseSecondHalf (accumulatorRe.data(), accumulatorIm.data(), outputBlock.data());
        outputNonZero = true;
        zero (accumulatorRe);
        zero (accumulatorIm);
        accumulatorNonZero = false;
    }
    else if (outputNonZero)
    {
        zero (outputBlock);
        outputNonZero = false;
    }

    nextPartition = 1;
    // The finished block becomes the older half of the next window. The newer half needs no
    // clearing, as process overwrites all of it before the next transform.
    if (windowNonZero)
        std::memcpy (inputWindow.data(), inputWindow.data() + b, b * sizeof (double));
    previousBlockNonZero = currentBlockNonZero;
    currentBlockNonZero = false;
    filled = 0;
}
} // namespace solvane
