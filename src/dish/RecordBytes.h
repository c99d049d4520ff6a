#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace solvane
{

// The little-endian byte form shared by the dish record and the processor's state record around it.

// Appends values to a byte buffer (allocates: never on the audio thread).
struct RecordWriter
{
    std::vector<std::uint8_t>& bytes;

    void u32 (std::uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back ((std::uint8_t) (v >> shift));
    }

    void u64 (std::uint64_t v)
    {
        for (int shift = 0; shift < 64; shift += 8)
            bytes.push_back ((std::uint8_t) (v >> shift));
    }

    void i32 (std::int32_t v) { u32 ((std::uint32_t) v); }
    void f64 (double v) { u64 (std::bit_cast<std::uint64_t> (v)); }
    void flag (bool v) { u32 (v ? 1u : 0u); }
};

// A cursor over a record's bytes. A value that no longer fits in the bytes left reads as 0, clears
// `ok` and uses up the rest, so a reader can go on reading a short record and look at `ok` once.
struct RecordReader
{
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    bool ok = true;

    std::size_t bytesLeft() const noexcept { return position < bytes.size() ? bytes.size() - position : 0; }

    std::uint32_t u32() noexcept { return (std::uint32_t) take (4); }
    std::uint64_t u64() noexcept { return take (8); }
    std::int32_t i32() noexcept { return (std::int32_t) u32(); }
    double f64() noexcept { return std::bit_cast<double> (u64()); }
    bool flag() noexcept { return u32() != 0; }

    void skip (std::size_t n) noexcept { (void) take (n); }

private:
    // Reads n bytes (n <= 8 gives their value; a longer skip gives 0).
    std::uint64_t take (std::size_t n) noexcept
    {
        if (bytesLeft() < n)
        {
            ok = false;
            position = bytes.size();
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n && i < 8; ++i)
            v |= (std::uint64_t) bytes[position + i] << (8 * i);
        position += n;
        return v;
    }
};

} // namespace solvane
