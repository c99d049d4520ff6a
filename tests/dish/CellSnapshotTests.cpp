/*
 * Checks how a dish is turned into a flat picture of floats and how that picture passes from one
 * writer to readers on another thread. The first tests fill a picture directly from a prepared
 * dish and compare it slot by slot, including values a float cannot carry. The later ones go
 * through the buffer, where publish fills a slot that is neither the published one nor being read,
 * and read copies the published one out. The last test runs both sides at once and looks for mixed
 * pictures.
 */
#include "DishTestSupport.h"

#include "dish/CellSnapshotBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

namespace solvane
{
namespace
{
using namespace solvane::testing;
using F = CellSnapshot::Field;

TEST (CellSnapshot, ReadBeforeAnyPublishIsAllZero)
{
    auto buffer = std::make_unique<CellSnapshotBuffer>();
    CellSnapshot out;
    // The junk values make sure that read really overwrites the whole picture, instead of leaving
    // alone what happened to be zero.
    out.cells.fill (7.0f);
    out.liveCount = 9;
    ASSERT_TRUE (buffer->read (out));
    for (float f : out.cells)
        ASSERT_EQ (f, 0.0f);
    EXPECT_EQ (out.liveCount, 0u);
}

TEST (CellSnapshot, RecordsFollowTheSlots)
{
    auto dish = freshDish();
    // Colour 5 is published in two parts, as family 2 and shade 1 (5 = 2 * 2 + 1).
    Cell& c = placeCell (dish, 0.25, -0.5, 4.0, 5, motifClover);
    c.vx = 0.001;
    c.launched = true;
    placeCell (dish, 0.0, 0.1).x = std::numeric_limits<double>::quiet_NaN();
    placeCell (dish, 0.3, 0.3);
    placeCell (dish, -0.3, 0.3);
    dish.mergeCells (2, 3); // slot 3 freed by a merge keeps its values; the merged cell takes slot 2

    CellSnapshot s;
    makeCellSnapshot (dish, s);
    EXPECT_EQ (s.liveCount, 3u);

    EXPECT_EQ (s.value (0, F::alive), 1.0f);
    EXPECT_EQ (s.value (0, F::id), (float) c.id);
    EXPECT_EQ (s.value (0, F::x), 0.25f);
    EXPECT_EQ (s.value (0, F::y), -0.5f);
    EXPECT_EQ (s.value (0, F::mass), 4.0f);
    EXPECT_EQ (s.value (0, F::colourFamily), 2.0f);
    EXPECT_EQ (s.value (0, F::colourShade), 1.0f);
    EXPECT_EQ (s.value (0, F::motif), (float) motifClover);
    EXPECT_EQ (s.value (0, F::phase), (float) c.phase);
    EXPECT_EQ (s.value (0, F::vx), 0.001f);
    EXPECT_EQ (s.value (0, F::fade), 0.0f);
    EXPECT_EQ (s.value (0, F::flash), 1.0f);
    EXPECT_EQ (s.value (0, F::launched), 1.0f);

    EXPECT_EQ (s.value (1, F::x), 0.0f); // NaN is published as 0
    EXPECT_EQ (s.value (1, F::y), 0.1f);

    EXPECT_EQ (s.value (3, F::alive), 0.0f);
    EXPECT_EQ (s.value (3, F::x), -0.3f);

    // Never used since reset.
    EXPECT_EQ (s.value (10, F::alive), 0.0f);
    // An unused slot holds the id 0xFFFFFFFF, which is published as -1 so that it cannot be
    // mistaken for a real id.
    EXPECT_EQ (s.value (10, F::id), -1.0f);
    EXPECT_EQ (s.value (10, F::mass), 1.0f);
    EXPECT_EQ (s.value (10, F::motif), -1.0f);
    EXPECT_EQ (s.value (10, F::flash), 1.0f);
    EXPECT_EQ (s.value (10, F::launched), 0.0f);

    // 1e39 is beyond the largest float, about 3.4e38, and would turn into infinity; it becomes 0
    // like other non-finite values, while the largest float itself passes through.
    EXPECT_EQ (snapshotFloat (1e39), 0.0f);
    EXPECT_EQ (snapshotFloat (-std::numeric_limits<double>::infinity()), 0.0f);
    EXPECT_EQ (snapshotFloat ((double) std::numeric_limits<float>::max()), std::numeric_limits<float>::max());
}

TEST (CellSnapshot, FadeRunsOverTheLast150Ms)
{
    // Fade is 1 - msLeft / 150, held at 0 while more time is left: 30 ms left gives 1 - 0.2 = 0.8,
    // and 300 ms gives 0.
    const struct { double msLeft; float fade; } cases[] { { 75.0, 0.5f }, { 150.0, 0.0f }, { 300.0, 0.0f }, { 0.0, 1.0f }, { 30.0, 0.8f } };
    for (const auto& k : cases)
    {
        auto dish = freshDish();
        Cell& c = placeCell (dish, 0.0, 0.0);
        c.dying = true;
        c.deathMs = dish.nowMs() + k.msLeft;
        CellSnapshot s;
        makeCellSnapshot (dish, s);
        EXPECT_NEAR (s.value (0, F::fade), k.fade, 1e-6) << k.msLeft;
        EXPECT_EQ (s.liveCount, 0u);
    }
}

TEST (CellSnapshotBuffer, WriterAvoidsThePublishedAndTheReadSlots)
{
    // The arguments are the published slot and the number of readers in each slot. The lowest slot
    // that is neither published nor read wins; in the last case slot 0 is published and 1 and 2
    // are being read, so there is none and the result is -1.
    EXPECT_EQ (CellSnapshotBuffer::pickWriteSlot (1, { 0, 0, 1 }), 0);
    EXPECT_EQ (CellSnapshotBuffer::pickWriteSlot (1, { 1, 0, 0 }), 2);
    EXPECT_EQ (CellSnapshotBuffer::pickWriteSlot (0, { 0, 0, 0 }), 1);
    EXPECT_EQ (CellSnapshotBuffer::pickWriteSlot (0, { 0, 2, 1 }), -1);

    // Without readers publishes alternate between slots 1 and 0.
    auto buffer = std::make_unique<CellSnapshotBuffer>();
    auto dish = freshDish();
    for (int k = 0; k < 6; ++k)
    {
        buffer->publish (dish);
        EXPECT_EQ (buffer->publishedSlot(), k % 2 == 0 ? 1 : 0);
    }

    placeCell (dish, 0.5, 0.0);
    buffer->publish (dish);
    CellSnapshot out;
    ASSERT_TRUE (buffer->read (out));
    EXPECT_EQ (out.liveCount, 1u);
    EXPECT_EQ (out.value (0, F::x), 0.5f);
}

TEST (CellSnapshotBuffer, ReadersNeverSeeATornPicture)
{
    // The writer stamps every cell of picture g with g; a reader must see one g throughout.
    auto buffer = std::make_unique<CellSnapshotBuffer>();
    auto dish = std::make_unique<CellDish>();
    dish->reset();
    for (int k = 0; k < CellDish::slotCount; ++k)
        dish->addCell (0.0, 0.0, 1.0, normalMotif, 0);

    constexpr int pictures = 20000;
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, complete { 0 };

    std::thread reader ([&] {
        CellSnapshot s;
        float last = 0.0f;
        while (! done.load())
        {
            if (! buffer->read (s))
                continue;
            // A read before the first publish gives g = 0 with no live cells, which passes too,
            // since 0 equals -0. The check against last also catches a reader being handed an
            // older picture after a newer one.
            const float g = s.value (0, F::x);
            bool same = s.liveCount == (std::uint32_t) g % 25u;
            for (int slot = 0; slot < CellDish::slotCount; ++slot)
                same = same && s.value (slot, F::x) == g && s.value (slot, F::y) == -g && s.value (slot, F::mass) == g
                       && s.value (slot, F::phase) == g && s.value (slot, F::vy) == g;
            if (! same || g < last)
                torn.fetch_add (1);
            last = g;
            complete.fetch_add (1);
        }
    });

    // Keep publishing until the reader has seen plenty of pictures, so the two really overlap.
    for (int g = 1; g <= pictures || (complete.load() < 20000 && g < 500 * pictures); ++g)
    {
        // The live count runs through 0 to 24 as g grows, so the reader can work it out from g
        // alone. g stays below 500 * 20000 = 10,000,000, under the 2^24 up to which a float holds
        // every whole number exactly.
        const int live = g % 25;
        for (int slot = 0; slot < CellDish::slotCount; ++slot)
        {
            Cell& c = dish->cells[(std::size_t) slot];
            c.x = g;
            c.y = -g;
            c.mass = g;
            c.phase = g;
            c.vy = g;
            c.dying = slot >= live;
        }
        buffer->publish (*dish);
    }
    done.store (true);
    reader.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_GE (complete.load(), 20000);
}

} // namespace
} // namespace solvane
