#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace solvane
{
// Iterative radix-2 decimation-in-time FFT. The forward transform is unscaled; the inverse divides by
// the length. The length must be a power of two (callers guarantee it). The twiddle factor advances by
// repeated complex multiplication inside each block, so results are reproducible bit for bit.
void fftInPlace (std::complex<double>* data, std::size_t length, bool inverse) noexcept;

inline void fftInPlace (std::vector<std::complex<double>>& buffer, bool inverse) noexcept
{
    fftInPlace (buffer.data(), buffer.size(), inverse);
}

// A radix-2 FFT of one fixed size whose twiddle factors and bit-reversal swaps are computed once, for
// transforms that run on the audio thread. Same conventions as fftInPlace (forward unscaled, inverse
// divided by the size), but the data is split into separate real and imaginary arrays and each twiddle
// is taken from a table of directly evaluated sines and cosines, so results agree with fftInPlace to
// rounding, not bit for bit.
class FftPlan
{
public:
    FftPlan() = default;

    // Builds the tables for a power-of-two size (1 and up). Allocates; never call it while rendering.
    void prepare (std::size_t size);

    std::size_t size() const noexcept { return n; }

    // Transforms re[0..size) + i im[0..size) in place. Allocation-free.
    void transform (double* re, double* im, bool inverse) const noexcept;

private:
    std::size_t n = 0;
    std::vector<std::uint32_t> swapPairs;   // (i, j) pairs with i < j, flattened
    std::vector<double> twiddleCos;         // stage of length len starts at len / 2 - 1
    std::vector<double> twiddleSin;         // sin of the positive angle; the forward pass negates it
    std::vector<double> twiddleSinNegated;
};
} // namespace solvane
