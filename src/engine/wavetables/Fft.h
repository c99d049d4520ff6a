#pragma once

#include <complex>
#include <cstddef>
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
} // namespace solvane
