// Counts (and on request fails) every allocation of the process, to prove the render paths never
// allocate and that a preparation that runs out of memory leaves the engine consistent.
#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> allocations { 0 };
std::atomic<long> failAfter { -1 }; // the allocation with this countdown at 0 throws

void* allocate (std::size_t size)
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    if (failAfter.load (std::memory_order_relaxed) >= 0 && failAfter.fetch_sub (1, std::memory_order_relaxed) == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace solvane
{
using test::makeCell;

TEST (RealTime, RenderingAndDishUpdatesNeverAllocate)
{
    auto engine = test::preparedEngine (48000.0);
    CellDish dish;
    // Every recipe kind, all 24 slots.
    const Motif motifs[] = { normalMotif, motifSpade, motifClover, motifDiamond, motifGear, motifMoon };
    for (int i = 0; i < 24; ++i)
    {
        auto cell = makeCell (static_cast<std::uint32_t> (100 + i), motifs[i % 6], i % 8, 1.0 + i % 10, 0.03 * i - 0.4, 0.5 - 0.04 * i);
        cell.proximity = (i % 3) * 0.4;
        dish.cells[static_cast<std::size_t> (i)] = cell;
    }
    std::array<double, 12> controls { 0.1, 0.3, 0.2, 0.2, 0.0, 0.1, 0.0, 0.5, 0.6, 0.0, 0.0, 0.0 };
    std::vector<double> left (512), right (512);

    const long before = allocations.load();
    engine->setControls (controls);
    engine->updateFromDish (dish, true);
    engine->noteOn (dish, 220.0, 0.8, false);
    engine->auditionSpecies (motifRibbon, 3, 0.2);
    engine->triggerPing();
    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            double l = 0.0, r = 0.0;
            for (auto& voice : engine->cellVoices)
                voice.renderSample (l, r);
        }
        engine->renderPreviewVoices (left.data(), right.data(), 512);
        engine->renderPings (left.data(), right.data(), 512);
        engine->updateFromDish (dish, false);
        if (block == 10)
            engine->noteOn (dish, 330.0, 0.8, true);
        if (block == 20)
        {
            dish.cells[3] = makeCell (999, motifBell, 2); // a merge: the slot changes hands
            dish.cells[4] = Cell {};                      // a death
            engine->setPitchBend (1.05);
            engine->setModulation (0.2);
            engine->triggerPing();
        }
        if (block == 30)
            engine->releaseNoteAfterAttack();
    }
    engine->quickRelease();
    engine->reset();
    EXPECT_EQ (allocations.load() - before, 0);
}

TEST (RealTime, APreparationThatRunsOutOfMemoryKeepsTheOldTables)
{
    auto engine = test::preparedEngine (44100.0);
    CellDish dish;
    dish.cells[0] = makeCell (1, motifSpade, 0);
    dish.cells[1] = makeCell (2, motifCrown, 5);
    engine->updateFromDish (dish, false);
    engine->noteOn (dish, 220.0, 1.0, false);
    const WaveTableBundle* oldTables = engine->tables();
    std::weak_ptr<const WaveTableBundle> watchOld = getWaveTableBundle (44100.0);

    // Hold the new rate's tables so fetching them needs no allocation; then fail inside the voices.
    auto newTables = getWaveTableBundle (96000.0);
    failAfter.store (12);
    EXPECT_THROW (engine->prepare (96000.0), std::bad_alloc);
    failAfter.store (-1);

    EXPECT_EQ (engine->tables(), oldTables);
    EXPECT_FALSE (watchOld.expired());
    for (const auto& voice : engine->cellVoices)
        EXPECT_EQ (voice.bundle, oldTables);
    for (const auto& voice : engine->previewVoices)
        EXPECT_EQ (voice.bundle, oldTables);

    // A later preparation succeeds and renders at the new rate.
    engine->prepare (96000.0);
    EXPECT_EQ (engine->tables(), newTables.get());
    engine->updateFromDish (dish, false);
    engine->noteOn (dish, 220.0, 1.0, false);
    EXPECT_GT (test::renderCells (*engine, 2000), 0.0);
}
} // namespace solvane
