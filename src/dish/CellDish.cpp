#include "dish/CellDish.h"

namespace solvane
{

void CellDish::reset (DiscoveryState* discovery) noexcept
{
    cells.fill (Cell {});
    familyBag.setSize (4);
    for (auto& bag : shadeBags)
        bag.setSize (2);

    pickPhase = 0.0;
    pickToggle = false;
    motifBag.setSize (15);
    // The list's entries stay; the bag follows the list length, which a rebuild at the next pick sets.
    discoveredBag.setSize (0);
    discoveredListFor = -1;
    discoveredListLength = 0;
    discoveryState = discovery;

    random = Mulberry32 {};
    tickCount = 0;
    mergeCount = splitCount = spawnCount = 0;
    nextId = 0;
    lastSplitOrMergeMs = -1e9;
    temperature = defaultTemperature;
    lastRimImpact = 0.0;

    stirring = false;
    sloshOffset = {};
    sloshVelocity = {};
    sloshSwirl = 0.0;
    sloshPending = false;
    launchCounter = 0;

    spawnQueue.fill (PendingSpawn {});
    queuedCount = 0;
    nextQueued = 0;
    nextSpawnMs = 0.0;
    spawnIntervalMs = defaultSpawnIntervalMs;
    announceBirths = false;
    announcedBirths = 0;
    spiralCounter = 0;
}

int CellDish::countLiveCells() const noexcept
{
    int n = 0;
    for (const auto& c : cells)
        n += c.isLive() ? 1 : 0;
    return n;
}

} // namespace solvane
