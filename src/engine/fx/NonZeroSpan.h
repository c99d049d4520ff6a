#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace solvane
{
// Tracks, for a ring buffer written one sample at a time, which cells may hold something other than
// zero, so that clearing the buffer touches only those. The cells that may be non-zero are the last
// `written` writes minus the trailing run of `zeroRun` zero writes.
struct NonZeroSpan
{
    std::uint64_t written = 0;
    std::uint64_t zeroRun = 0;

    void noteWrite (double x, std::uint64_t length) noexcept
    {
        if (x != 0.0) // a NaN is non-zero too
            zeroRun = 0;
        else if (zeroRun < length)
            ++zeroRun;
        if (written < length)
            ++written;
    }

    bool allZero() const noexcept { return zeroRun >= written; }

    // Zeroes every cell that may be non-zero; nextWrite is the index the next write would go to.
    void clear (double* buffer, std::uint64_t length, std::uint64_t nextWrite) noexcept
    {
        if (!allZero() && length > 0)
        {
            // Cells written between `written` and `zeroRun` writes ago, oldest first.
            const std::uint64_t count = written - zeroRun;
            std::uint64_t start = (nextWrite + length - (written % length)) % length;
            std::uint64_t left = count;
            while (left > 0)
            {
                const std::uint64_t run = std::min (left, length - start);
                std::memset (buffer + start, 0, static_cast<std::size_t> (run) * sizeof (double));
                left -= run;
                start = 0;
            }
        }
        written = 0;
        zeroRun = 0;
    }
};
} // namespace solvane
