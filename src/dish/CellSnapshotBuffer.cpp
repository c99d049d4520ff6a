/*
 * Turns the dish's cells into flat float pictures and hands them to readers without a lock.
 * publish picks a free slot, has makeCellSnapshot fill it, then switches the published index. read
 * counts itself in on the published slot, checks that the index has not moved, copies and counts
 * itself out. Two publishes must not overlap, since both could pick the same slot.
 */
#include "dish/CellSnapshotBuffer.h"

#include "dish/CellDish.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace solvane
{

float snapshotFloat (double value) noexcept
{
    if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
        return 0.0f;
    return (float) value;
}

void makeCellSnapshot (const CellDish& dish, CellSnapshot& out) noexcept
{
    const double now = dish.nowMs();
    for (int slot = 0; slot < CellDish::slotCount; ++slot)
    {
        const auto& c = dish.cell (slot);
        float* f = out.cells.data() + (std::size_t) slot * CellSnapshot::floatsPerCell;

        // deathMs is the removal time, so the time left runs the fade: 50 ms left gives 1 - 50 /
        // 150 = 0.67.
        const double fade = c.dying ? std::clamp (1.0 - (c.deathMs - now) / CellDish::fadeMs, 0.0, 1.0) : 0.0;

        f[CellSnapshot::alive] = c.alive ? 1.0f : 0.0f;
        // The signed cast turns emptyCellId into -1. Ids up to maxCellId (2^24 - 1) fit a float
        // exactly.
        f[CellSnapshot::id] = (float) (std::int32_t) c.id;
        f[CellSnapshot::x] = snapshotFloat (c.x);
        f[CellSnapshot::y] = snapshotFloat (c.y);
        f[CellSnapshot::mass] = snapshotFloat (c.mass);
        f[CellSnapshot::colourFamily] = (float) c.colourFamily;
        f[CellSnapshot::colourShade] = (float) c.colourShade;
        f[CellSnapshot::motif] = (float) c.motif;
        f[CellSnapshot::phase] = snapshotFloat (c.phase);
        f[CellSnapshot::vx] = snapshotFloat (c.vx);
        f[CellSnapshot::vy] = snapshotFloat (c.vy);
        f[CellSnapshot::fade] = snapshotFloat (fade);
        f[CellSnapshot::flash] = snapshotFloat (c.flash);
        f[CellSnapshot::launched] = c.launched ? 1.0f : 0.0f;
    }
    out.liveCount = (std::uint32_t) dish.countLiveCells();
}

int CellSnapshotBuffer::pickWriteSlot (int publishedSlot, const std::array<std::uint32_t, slotCount>& readerCounts) noexcept
{
    for (int k = 0; k < slotCount; ++k)
        if (k != publishedSlot && readerCounts[(std::size_t) k] == 0)
            return k;
    return -1;
}

void CellSnapshotBuffer::publish (const CellDish& dish) noexcept
{
    // Sequentially consistent throughout: a reader that announced itself before this load of its
    // counter is seen, and one that announces itself later then sees the new published index.
    const int p = published.load();
    std::array<std::uint32_t, slotCount> counts {};
    for (int i = 0; i < slotCount; ++i)
        counts[(std::size_t) i] = readers[(std::size_t) i].load();

    const int k = pickWriteSlot (p, counts);
    if (k < 0)
        return; // every other slot is being read: keep the previous picture

    makeCellSnapshot (dish, slots[(std::size_t) k]);
    // Switched only after the slot is full, so a reader that sees k finds a finished picture.
    published.exchange (k);
}

bool CellSnapshotBuffer::read (std::span<float, CellSnapshot::floatCount> cells, std::uint32_t& liveCount) noexcept
{
    for (int attempt = 0; attempt < readTries; ++attempt)
    {
        const int i = published.load();
        auto& counter = readers[(std::size_t) i];
        counter.fetch_add (1);
        // A publish may have moved on between the load and the count, and may already be rewriting
        // this slot. If the index still names it, the count now keeps later publishes off it until
        // the copy ends.
        if (published.load() == i)
        {
            const auto& slot = slots[(std::size_t) i];
            std::copy (slot.cells.begin(), slot.cells.end(), cells.begin());
            liveCount = slot.liveCount;
            counter.fetch_sub (1);
            return true;
        }
        counter.fetch_sub (1);
    }
    return false;
}

} // namespace solvane
