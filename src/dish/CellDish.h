#pragma once

#include "dish/Cell.h"
#include "dish/DiscoveryState.h"
#include "dish/DishGeometry.h"
#include "dish/Mulberry32.h"
#include "dish/PendingSpawn.h"
#include "dish/ShuffleBag.h"
#include "dish/Species.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace solvane
{

struct DishVector
{
    double x = 0.0, y = 0.0;
};

// The simulated petri dish: 24 cell slots, a queue of pending births, stir and slosh state, counters and
// its own random generator, stepped in whole ticks of 1/60 s.
//
// Deterministic: every random draw comes from `random`, in a fixed order, so a dish restored from its
// record replays exactly. Real-time safe: fixed arrays, no allocation, no locks, no I/O.
//
// The dish has no lock of its own; every caller holds the processor's callback lock. Its state is
// public because the engine, the snapshot and the dish record read (and the record reader restores)
// it field by field; the methods below are the only writers during normal life.
class CellDish
{
public:
    static constexpr int slotCount = dishSlotCount;
    static constexpr int reseedSpeciesCount = 12;
    static constexpr int seedSpiralCount = 11;
    static constexpr double defaultSpawnIntervalMs = 62.5;
    static constexpr double fadeMs = 150.0;
    static constexpr double defaultTemperature = 0.75;

    // Empty, no discovery state, bags of size 0: call reset before use.
    CellDish() = default;

    // Back to the start: empty slots, fresh bags and generator (state 1), zero counters, empty queue.
    // The discovery state, when given, is the processor's and outlives the dish.
    void reset (DiscoveryState* discovery = nullptr) noexcept;

    // One tick: removals, queued births, slosh, motion and rim, collisions and merges, a split,
    // proximity.
    void tick() noexcept;

    // ---- reading ----
    double nowMs() const noexcept { return dishTimeMs (tickCount); }
    int countLiveCells() const noexcept;
    const Cell& cell (int slot) const noexcept { return cells[(std::size_t) slot]; }
    Cell& cell (int slot) noexcept { return cells[(std::size_t) slot]; }
    DiscoveryState* discovery() const noexcept { return discoveryState; }

    // Random jitter, merge and split scale of one cell: 0 at temperature 0, raised towards 3 by excitation.
    double effectiveTemperature (const Cell& c) const noexcept;

    // True once every queued birth has been released.
    bool isQueueDone() const noexcept { return nextQueued >= queuedCount; }

    // Births announced since the last call (each becomes a ping); resets the count.
    std::uint32_t takeAnnouncedBirths() noexcept { return std::exchange (announcedBirths, 0u); }

    // One draw of the dish's generator picking an element of a list of n (n >= 1), as the automatic
    // reseed does.
    std::size_t drawListIndex (std::size_t n) noexcept { return uniformIndex (random.next(), n); }

    // ---- ids ----
    // The next id not held by an alive cell nor by a pending queued birth; 0 after 49 collisions.
    std::uint32_t nextFreeId() noexcept;

    // ---- cell makers; each takes the first slot not alive and gives nullptr when there is none ----
    // A cell at rest; colour 0..7 (callers validate), id -1 for the next free id.
    Cell* addCell (double x, double y, double mass, Motif motif, CellColour colour, std::int32_t id = -1) noexcept;

    // A cell of a colour drawn from the bags; a motif species, when given, replaces that colour.
    Cell* addRandomCell (double x, double y, double mass, bool bornOfSplit,
                         std::optional<Species> species = std::nullopt) noexcept;

    // A launched cell of mass 3 (a pipette drop, the automatic reseed). A full dish first merges its
    // closest live pair.
    Cell* spawnAt (Motif motif, CellColour colour, double x, double y, double dragX, double dragY) noexcept;

    // Launch velocity from a drag; with no drag, outward (or along the golden-angle sequence at the centre).
    void setLaunchVelocity (Cell& c, double dragX, double dragY) noexcept;

    // ---- populations ----
    // The first population: one cell at the centre now, eleven on the golden-angle spiral, one every 62.5 ms.
    void seedInitialCells() noexcept;

    // Replaces the population with one cell of each species on the spiral (a reroll); births are announced.
    void reseed (const std::array<Species, reseedSpeciesCount>& species) noexcept;

    // Every cell fades out over 150 ms; the first min(count, 24) entries of the list are born from then
    // on, one per interval (0 = all at once). Births are not announced.
    void replaceCells (std::span<const PendingSpawn> list, int count, double intervalMs) noexcept;

    // ---- merging and splitting ----
    void collideAndMerge() noexcept;
    void splitCells() noexcept;

    // Removes the cells of two slots and makes the merged cell at their midpoint.
    void mergeCells (int slotA, int slotB) noexcept;

    // Merges the closest pair of live cells that did not split this tick; false when there is none.
    bool mergeClosestPair() noexcept;

    Species pickMergeSpecies (CellColour heavierColour) noexcept;
    std::pair<Species, Species> pickSplitSpecies (CellColour colourA, CellColour colourB, bool forced) noexcept;
    std::optional<Species> pickDiscoveredSpecies() noexcept;

    // ---- user gestures (the processor's dish commands) ----
    void setStirring (bool on) noexcept { stirring = on; }

    // A drag through the dish at (x, y) by (dx, dy): kicks and excites the live cells near it.
    // Non-finite arguments do nothing.
    void stir (double x, double y, double dx, double dy) noexcept;

    // The editor window moved by (dx, dy): the slosh moves against it. Non-finite arguments do nothing.
    void addSloshImpulse (double dx, double dy) noexcept;

    // Temperature for a theme value (0 dark .. 1 light, clamped): 0.75 * min(1, sqrt(theme)).
    // A non-finite value counts as light; callers that must ignore it use setThemeValue.
    static double temperatureForTheme (double themeValue) noexcept;

    // Sets the temperature from a theme value; a non-finite value changes nothing.
    void setThemeValue (double themeValue) noexcept;

    // ---- state ----
    std::array<Cell, slotCount> cells {};
    ShuffleBag<4> familyBag {};
    std::array<ShuffleBag<2>, 4> shadeBags {};
    std::uint64_t tickCount = 0;
    std::uint64_t mergeCount = 0, splitCount = 0, spawnCount = 0; // each stops at 2^63 - 1
    double lastSplitOrMergeMs = -1e9;
    Mulberry32 random {};
    DiscoveryState* discoveryState = nullptr; // the live dish has the processor's; the preview dish none

    // Species pick state.
    double pickPhase = 0.0;
    bool pickToggle = false;
    ShuffleBag<15> motifBag {};
    ShuffleBag<120> discoveredBag {};
    std::array<std::uint32_t, discoverableSpeciesCount> discoveredList {};
    std::int32_t discoveredListFor = -1;
    std::uint32_t discoveredListLength = 0;

    std::uint32_t nextId = 0;
    double temperature = defaultTemperature;
    double lastRimImpact = 0.0;

    // Stir and slosh.
    bool stirring = false;
    DishVector sloshOffset {};
    DishVector sloshVelocity {};
    double sloshSwirl = 0.0;
    bool sloshPending = false;
    std::uint32_t launchCounter = 0;

    // Spawn queue.
    std::array<PendingSpawn, slotCount> spawnQueue {};
    std::int32_t queuedCount = 0;
    std::int32_t nextQueued = 0;
    double nextSpawnMs = 0.0;
    double spawnIntervalMs = defaultSpawnIntervalMs;
    bool announceBirths = false;
    std::uint32_t announcedBirths = 0;
    std::uint32_t spiralCounter = 0;

private:
    int firstFreeSlot() const noexcept;
    void initCell (Cell& c, std::uint32_t id) const noexcept;
    void recordFound (const Cell& c) const noexcept;
    PendingSpawn nextSpiralSpawn() noexcept;

    void releaseQueuedBirths (double now) noexcept;
    void applySlosh() noexcept;
    void moveCell (Cell& c) noexcept;
    void updateProximity() noexcept;
};

} // namespace solvane
