#pragma once

#include "dish/CellSnapshot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace solvane
{

// Lock-free triple buffer of dish pictures: one writer at a time (it holds the callback lock) and any
// number of readers on the message thread. The writer never waits: it fills a slot that is neither
// published nor held by a reader, or drops the picture when there is none.
class CellSnapshotBuffer
{
public:
    static constexpr int slotCount = 3;
    static constexpr int readTries = 8;

    // Writes a picture of the dish and publishes it (or drops it). Real-time safe.
    void publish (const CellDish& dish) noexcept;

    // Copies the latest picture; false (outputs untouched) when every try raced with a publish.
    bool read (std::span<float, CellSnapshot::floatCount> cells, std::uint32_t& liveCount) noexcept;
    bool read (CellSnapshot& out) noexcept { return read (out.cells, out.liveCount); }

    int publishedSlot() const noexcept { return published.load(); }

    // The slot a publish writes: the lowest that is neither the published one nor read; -1 for none.
    static int pickWriteSlot (int publishedSlot, const std::array<std::uint32_t, slotCount>& readerCounts) noexcept;

private:
    std::array<CellSnapshot, slotCount> slots {};
    std::array<std::atomic<std::uint32_t>, slotCount> readers {};
    std::atomic<std::int32_t> published { 0 };
};

} // namespace solvane
