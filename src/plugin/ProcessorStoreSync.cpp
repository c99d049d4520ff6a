// Keeping one instance in step with the file every instance of the user shares: the deferred start,
// the reload, the 1 s timer's steps, this instance's own writes and the storage health. All of it runs
// on the message thread; the audio thread only sets found bits and publishes DishStats and pictures.

#include "plugin/Processor.h"

#include "store/PresetRecord.h"

#include <algorithm>
#include <bit>

namespace solvane
{
namespace
{
    constexpr int maxSeenKeysPerCall = 128;
    constexpr int maxSeenKeyLength = 128;
    constexpr std::int32_t statsTickInterval = 30;

    juce::String toJuce (const SpeciesKey& key)
    {
        return juce::String::fromUTF8 (key.data(), (int) key.size());
    }

    bool sameList (const juce::StringArray& a, const juce::StringArray& b)
    {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    bool succeeded (StoreStatus status) noexcept
    {
        return status == StoreStatus::ok || status == StoreStatus::unchanged;
    }
} // namespace

// ---- starting ----

void SolvaneAudioProcessor::deferredInit (const juce::String& storeFolder)
{
    if (storeStarted.exchange (true))
        return;
    try
    {
        startStore (storeFolder);
    }
    catch (...)
    {
        noteStoreFailure (StoreStatus::failure);
    }
    // The timer runs even when the store could not be opened: it also drives the automatic reseed.
    startTimer (1000);
}

void SolvaneAudioProcessor::startStoreForTesting (platform::FileSystem& fileSystem, const juce::String& folder)
{
    storeStarted.store (true);
    store.emplace (fileSystem);
    startStore (folder);
}

void SolvaneAudioProcessor::startStore (const juce::String& folder)
{
    store->open (folder.isEmpty() ? juce::File() : juce::File (folder));
    storeUnavailable.store (! store->available());
    reloadSharedStore();
}

// ---- the timer ----

void SolvaneAudioProcessor::timerCallback()
{
    try
    {
        runStoreTick();
    }
    catch (...)
    {
        // Whatever the step was doing is tried again by the next tick.
        noteStoreFailure (StoreStatus::failure);
    }
}

void SolvaneAudioProcessor::runStoreTick()
{
    checkAutoReseed();

    if (! reloadSharedStore() || ! syncAllPresetSlots() || ! flushPipetteSeen() || ! flushDiscoveries()
        || ! checkBaseColourDiscoveries() || ! grantDiscoveryRequest())
        return;

    // While a statistics write waits for a retry it runs on every tick that gets this far.
    bool writeStats = true;
    if (! statsRetryPending)
    {
        if (++statsTickCount < statsTickInterval)
            writeStats = false;
        else
            statsTickCount = 0;
    }
    if (writeStats && ! flushStats())
        return;

    // Picks up this tick's own writes and those of other instances.
    reloadSharedStore();
}

void SolvaneAudioProcessor::writePendingStoreWork() noexcept
{
    try
    {
        if (syncAllPresetSlots() && flushPipetteSeen() && flushDiscoveries())
            flushStats();
    }
    catch (...)
    {
        // What could not be written is lost with the instance.
    }
}

// ---- reading the file ----

bool SolvaneAudioProcessor::reloadSharedStore()
{
    if (store->currentIdentity() == lastFileIdentity)
        return true;

    auto snapshot = store->readSnapshot();
    if (snapshot.status != StoreStatus::ok && snapshot.status != StoreStatus::fresh
        && snapshot.status != StoreStatus::reset)
    {
        noteStoreFailure (snapshot.status);
        return false;
    }

    updateStorageHealth();
    lastFileIdentity = snapshot.identity;
    const auto& data = snapshot.data;
    applyDiscoveredKeys (data);

    juce::StringArray fileDiscovered, fileSeen;
    for (const auto& entry : data.discovered)
        fileDiscovered.add (entry.first);
    for (const auto& key : data.pipetteSeen)
        fileSeen.add (key);
    if (! sameList (fileDiscovered, discoveredKeys) || ! sameList (fileSeen, seenKeys))
    {
        discoveredKeys = std::move (fileDiscovered);
        seenKeys = std::move (fileSeen);
        discoveryListVersion.fetch_add (1);
    }

    // Slots are taken only when their revision moved; the data of an unmoved slot stays as it was.
    std::array<juce::var, presetSlotCount> converted;
    bool slotsChanged = false;
    for (std::size_t i = 0; i < (std::size_t) presetSlotCount; ++i)
    {
        converted[i] = presetVarFromShared (data.presets[i].data);
        if (data.presets[i].revision != presetSlotRevisions[i])
        {
            presetSlotRevisions[i] = data.presets[i].revision;
            slotsChanged = true;
        }
    }
    if (slotsChanged)
    {
        presetSlots = std::move (converted);
        presetsVersion.fetch_add (1);
    }

    sharedIncubationTime = data.incubationTime;
    sharedSpawnCount = data.spawnCount;
    return true;
}

void SolvaneAudioProcessor::applyDiscoveredKeys (const SharedData& data)
{
    // Plain colours follow the file; motif species, once known here, stay known.
    std::uint32_t baseColours = 0;
    for (const auto& entry : data.discovered)
    {
        const auto species = parseSpeciesKey (entry.first.toStdString());
        if (! species)
            continue;
        if (species->isNormal())
            baseColours |= 1u << species->colour;
        else
            discoveryState.markDiscovered (discoveryIndex (*species));
    }
    discoveredBaseColours.store (baseColours);
}

// ---- this instance's writes ----

juce::int64 SolvaneAudioProcessor::wallClockMs() const
{
    // A clock set before 1970 would make every record invalid and stall every later step.
    const auto now = wallClockForTesting != nullptr ? wallClockForTesting() : juce::Time::currentTimeMillis();
    return std::max<juce::int64> (0, now);
}

bool SolvaneAudioProcessor::checkBaseColourDiscoveries()
{
    if (discoveredBaseColours.load() == 0xFFu)
        return true;
    if (! snapshotBuffer.read (discoveryCheckSnapshot))
        return true;

    for (int slot = 0; slot < CellDish::slotCount; ++slot)
    {
        const auto& picture = discoveryCheckSnapshot;
        if (picture.value (slot, CellSnapshot::alive) < 0.5f || picture.value (slot, CellSnapshot::motif) >= 0.0f)
            continue;
        const int shade = std::clamp ((int) picture.value (slot, CellSnapshot::colourShade), 0, 1);
        const int family = std::clamp ((int) picture.value (slot, CellSnapshot::colourFamily), 0, 3);
        const int colour = colourFromFamilyAndShade (family, shade);
        const auto bit = 1u << colour;
        if ((discoveredBaseColours.load() & bit) != 0)
            continue;

        const auto result = store->recordDiscovery (toJuce (makeNormalSpeciesKey (colour)), wallClockMs());
        if (! succeeded (result.status))
        {
            noteStoreFailure (result.status);
            return false; // the colour stays unknown, so the next tick tries again
        }
        updateStorageHealth();
        discoveredBaseColours.fetch_or (bit);
    }
    return true;
}

bool SolvaneAudioProcessor::flushDiscoveries()
{
    for (std::size_t word = 0; word < discoveryState.found.size();)
    {
        auto& found = discoveryState.found[word];
        auto bits = found.load();
        if (bits == 0)
        {
            ++word;
            continue;
        }

        // One bit at a time, so that a failed record puts back only what it did not record.
        const auto bit = bits & (~bits + 1);
        if (! found.compare_exchange_weak (bits, bits & ~bit))
            continue;

        const int index = (int) (64 * word) + std::countr_zero (bit);
        if (index >= discoverableSpeciesCount)
            continue;

        const auto species = speciesFromDiscoveryIndex (index);
        const auto result =
            store->recordDiscovery (toJuce (makeSpeciesKey (species.motif, species.colour)), wallClockMs());
        if (! succeeded (result.status))
        {
            found.fetch_or (bit);
            noteStoreFailure (result.status);
            return false;
        }
        updateStorageHealth();
        discoveryState.markDiscovered (index);
    }
    return true;
}

bool SolvaneAudioProcessor::grantDiscoveryRequest() noexcept
{
    // Every species the dish asks for is granted at the next tick, one at a time.
    auto& d = discoveryState;
    const auto requested = d.requestedSpecies.load();
    if (requested == 0 || d.grantPending.load())
        return true;
    if (d.postGrant (speciesFromDiscoveryIndex ((int) requested - 1)))
    {
        d.requestedSpecies.store (0);
        d.mergeSignal.store (false);
    }
    return true;
}

void SolvaneAudioProcessor::markPipetteSeen (const juce::StringArray& keys)
{
    try
    {
        if (keys.size() > maxSeenKeysPerCall)
            return;
        for (const auto& key : keys)
            if (key.length() <= maxSeenKeyLength && discoveredKeys.contains (key) && ! seenKeys.contains (key))
                pendingSeenKeys.addIfNotAlreadyThere (key);
        flushPipetteSeen();
    }
    catch (...)
    {
        noteStoreFailure (StoreStatus::failure);
    }
}

bool SolvaneAudioProcessor::flushPipetteSeen()
{
    if (pendingSeenKeys.isEmpty())
        return true;

    const auto result =
        store->update ([this] (SharedData& data) { return addPipetteSeenKeys (data, pendingSeenKeys); });
    if (succeeded (result.status))
    {
        // The file's own order arrives with the next reload.
        for (const auto& key : pendingSeenKeys)
            seenKeys.addIfNotAlreadyThere (key);
        pendingSeenKeys.clear();
        updateStorageHealth();
        return true;
    }
    if (isRetriableStoreStatus (result.status))
    {
        storageHealth.store (StorageHealth::retrying);
        return false;
    }
    pendingSeenKeys.clear();
    storageHealth.store (StorageHealth::writeFailed);
    return false;
}

bool SolvaneAudioProcessor::flushStats()
{
    DishStats::Values now, flushed;
    std::uint32_t restores = 0;
    {
        // The state apply publishes restored counters and their baseline under this lock: the two
        // are read here as one pair.
        const juce::ScopedLock sl (getCallbackLock());
        restores = statsRestoreCount.load();
        now = dishStats.load();
        flushed = flushedDishStats.load();
    }

    const auto delta = [] (std::uint64_t a, std::uint64_t b) { return (juce::int64) a - (juce::int64) b; };
    const auto merges = delta (now.mergeCount, flushed.mergeCount);
    const auto splits = delta (now.splitCount, flushed.splitCount);
    const auto spawns = delta (now.spawnCount, flushed.spawnCount);
    const double incubation = now.incubationTime - flushed.incubationTime;

    if (merges == 0 && splits == 0 && spawns == 0 && incubation <= 0.0)
    {
        statsRetryPending = false;
        return true;
    }

    const auto result = store->addStats (incubation, merges, splits, spawns);
    if (succeeded (result.status))
    {
        {
            // A restore while the write ran has set a newer baseline: it stays.
            const juce::ScopedLock sl (getCallbackLock());
            if (statsRestoreCount.load() == restores)
                flushedDishStats.store (now);
        }
        statsRetryPending = false;
        updateStorageHealth();
        return true;
    }
    if (isRetriableStoreStatus (result.status))
    {
        statsRetryPending = true;
        storageHealth.store (StorageHealth::retrying);
        return false;
    }
    statsRetryPending = false;
    storageHealth.store (StorageHealth::writeFailed);
    return false;
}

void SolvaneAudioProcessor::restoreStatsBaseline (const DishStats& restored) noexcept
{
    const juce::ScopedLock sl (getCallbackLock());
    flushedDishStats.store (restored.load());
    statsRestoreCount.fetch_add (1);
}

// ---- health ----

bool SolvaneAudioProcessor::hasPendingStoreWork() const noexcept
{
    return ! pendingSeenKeys.isEmpty() || statsRetryPending
           || std::any_of (pendingSlotOps.begin(), pendingSlotOps.end(),
                           [] (const PendingSlotOp& p) { return p.op != PendingSlotOp::none; });
}

void SolvaneAudioProcessor::updateStorageHealth() noexcept
{
    if (store->wasReset())
        storageHealth.store (StorageHealth::wasReset);
    else
        storageHealth.store (hasPendingStoreWork() ? StorageHealth::retrying : StorageHealth::ok);
}

void SolvaneAudioProcessor::noteStoreFailure (StoreStatus status) noexcept
{
    storageHealth.store (isRetriableStoreStatus (status) ? StorageHealth::retrying : StorageHealth::writeFailed);
}

juce::String SolvaneAudioProcessor::getStorageText() const
{
    if (storeUnavailable.load())
        return storageUnavailableText;
    return storageHealthText (storageHealth.load());
}
} // namespace solvane
