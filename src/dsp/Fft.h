#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace solvane
{
struct FftKernels;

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
// rounding, not bit for bit. Two radix-2 stages are done per pass over the data, two butterflies per
// instruction on the SSE2 path and four on the AVX2 path; every butterfly is still the plain radix-2
// one, so the results depend on neither.
class FftPlan
{
    friend class RealFftPlan;

public:
    FftPlan() = default;

    // Builds the tables for a power-of-two size (1 and up). Allocates; never call it while rendering.
    void prepare (std::size_t size);

    std::size_t size() const noexcept { return n; }

    // Transforms re[0..size) + i im[0..size) in place. Allocation-free.
    void transform (double* re, double* im, bool inverse) const noexcept;

    // The same without its first and last steps, for callers that can do them on the way in and out:
    // the input must already stand in bit-reversed order (element i at reversedIndex (i)), and the
    // inverse is left undivided.
    void transformReordered (double* re, double* im, bool inverse) const noexcept;

    std::size_t reversedIndex (std::size_t i) const noexcept { return reversal[i]; }

    const FftKernels& vectorKernels() const noexcept { return *kernels; }

private:
    std::size_t n = 0;
    const FftKernels* kernels = nullptr;   // the process's vector path, chosen by prepare
    std::vector<std::uint32_t> reversal;   // bit-reversed index of each index
    std::vector<std::uint32_t> swapPairs;  // (i, j) pairs with i < j, flattened
    std::vector<double> twiddleCos;        // the stage of length len starts at len / 2 - 1
    std::vector<double> twiddleSin;        // sin of the positive angle, for the inverse
    std::vector<double> twiddleSinNegated; // for the forward transform
};

// The transform of real signals of a fixed power-of-two size N (2 and up), computed through a complex
// FftPlan of N / 2: the even and odd samples go in as one complex signal and are separated afterwards.
// Transforms are given as bins 0..N/2, the rest being their complex conjugates. Same conventions as
// FftPlan; allocation-free after prepare, but not const (it keeps its own work buffers).
class RealFftPlan
{
public:
    void prepare (std::size_t size);

    std::size_t size() const noexcept { return 2 * half.size(); }

    // x[0..N) to bins 0..N/2 in re and im.
    void forward (const double* x, double* re, double* im) noexcept;

    // Bins 0..N/2 of a real signal's transform to x[0..N), divided by N. The imaginary parts of
    // bins 0 and N/2, which are 0 for a real signal, are not read.
    void inverse (const double* re, const double* im, double* x) noexcept;

    // inverse, keeping only x[N/2..N), written to secondHalf[0..N/2): what overlap-save needs.
    void inverseSecondHalf (const double* re, const double* im, double* secondHalf) noexcept;

private:
    void inverseTransform (const double* re, const double* im) noexcept;

    FftPlan half;
    std::vector<double> work; // the half-size transform's real and imaginary parts
    double* workRe = nullptr;
    double* workIm = nullptr;
    std::vector<double> splitCos, splitSin; // cos and sin of 2 pi k / N, k = 0..N/2
};
} // namespace solvane
