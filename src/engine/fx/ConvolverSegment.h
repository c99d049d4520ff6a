#pragma once

#include "dsp/Fft.h"
#include "engine/fx/FxKernels.h"

#include <cstdint>
#include <vector>

namespace solvane
{
// One uniformly partitioned overlap-save convolver: a run of impulse samples cut into partitions of B,
// each convolved in the frequency domain with the input window of the matching age. Its output is that
// part of the impulse's response delayed by exactly B samples. The older partitions' multiply-adds are
// spread over the block as it fills; only the transforms fall at the block's end.
//
// Spectra and the input history are single precision, products are formed in single precision and
// summed in double precision, transforms run in double precision. The segment also remembers which
// history slots, and which of its other buffers, hold only zeros, so that it skips work that would add
// nothing and clears only what it wrote.
class ConvolverSegment
{
public:
    // Allocates every buffer for the impulse run data[0..length) in partitions of B (a power of two).
    void setup (const double* data, std::size_t length, std::size_t blockSize);

    // Forgets all input; allocation-free, touches only buffers that may be non-zero.
    void reset() noexcept;

    // count <= B - fill(): writes the output for count samples and takes their input.
    void process (const double* input, double* output, std::size_t count) noexcept;

    std::size_t blockSize() const noexcept { return b; }
    std::size_t partitionCount() const noexcept { return p; }
    std::size_t fill() const noexcept { return filled; }

private:
    std::size_t binStride() const noexcept { return 2 * (b + 1); }
    float* spectrumSlot (std::vector<float>& v, std::size_t slot) noexcept { return v.data() + slot * binStride(); }
    std::size_t slotOfPartition (std::size_t k) const noexcept;
    void addPartitions (std::size_t target) noexcept;
    void addNewestProduct() noexcept;
    void finishBlock() noexcept;

    std::size_t b = 0;       // block size
    std::size_t fftSize = 0; // 2B
    std::size_t bins = 0;    // B + 1
    std::size_t p = 0;       // partition count
    std::size_t filled = 0;
    std::size_t historyIndex = 0;
    std::size_t nextPartition = 1;

    // Per slot: B + 1 real parts, then B + 1 imaginary parts.
    std::vector<float> partitionSpectra;
    std::vector<float> spectrumHistory;
    std::vector<double> accumulatorRe, accumulatorIm;
    std::vector<double> binsRe, binsIm; // B + 1 bins of one transform
    std::vector<double> timeBuffer;     // 2B samples of one inverse transform
    std::vector<double> inputWindow;
    std::vector<double> outputBlock;
    RealFftPlan plan;
    const FxKernels* kernels = &sse2FxKernels; // the process's vector path once set up

    // What is known to be zero.
    std::vector<std::uint8_t> slotNonZero;
    bool currentBlockNonZero = false;
    bool previousBlockNonZero = false;
    bool accumulatorNonZero = false;
    bool outputNonZero = false;
};
} // namespace solvane
