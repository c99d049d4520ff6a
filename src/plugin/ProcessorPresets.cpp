// The 12 preset slots: this instance's mirror of the shared file's slots, saves and clears that wait
// in the slot until written, recall into the live dish, and previews on the second dish and engine.
// Message thread; the callback lock only around what the audio thread reads.

#include "plugin/Processor.h"

#include "store/PresetRecord.h"

namespace solvane
{
namespace
{
    bool isSlot (std::int64_t slot) noexcept
    {
        return slot >= 0 && slot < presetSlotCount;
    }
} // namespace

juce::var SolvaneAudioProcessor::buildPresetVar() const
{
    std::array<Cell, CellDish::slotCount> cells;
    {
        const juce::ScopedLock sl (getCallbackLock());
        cells = liveDish.cells;
    }
    return presetVarFromCells (cells, getParameterSnapshot());
}

void SolvaneAudioProcessor::savePreset (std::uint32_t slot)
{
    try
    {
        if (! isSlot (slot))
            return;
        auto record = buildPresetVar();
        const auto* cells = record.getProperty ("cells", {}).getArray();
        if (cells == nullptr || cells->isEmpty())
            return; // an empty dish is not worth a slot
        pendingSlotOps[slot] = { PendingSlotOp::save, std::move (record) };
        syncPresetSlot (slot);
    }
    catch (...)
    {
        noteStoreFailure (StoreStatus::failure);
    }
}

void SolvaneAudioProcessor::clearPreset (std::uint32_t slot)
{
    try
    {
        if (! isSlot (slot))
            return;
        pendingSlotOps[slot] = { PendingSlotOp::clear, {} };
        syncPresetSlot (slot);
    }
    catch (...)
    {
        noteStoreFailure (StoreStatus::failure);
    }
}

bool SolvaneAudioProcessor::syncPresetSlot (std::uint32_t slot)
{
    auto& pending = pendingSlotOps[slot];
    if (pending.op == PendingSlotOp::none)
        return true;

    const auto result = pending.op == PendingSlotOp::save ? store->savePresetSlot (slot, pending.payload)
                                                          : store->clearPresetSlot (slot);
    if (result.status == StoreStatus::ok)
    {
        // The mirror holds the record as stored and checked again, not what was handed in.
        presetSlots[slot] = pending.op == PendingSlotOp::save ? presetVarFromShared (result.slot.data) : juce::var();
        presetSlotRevisions[slot] = result.slot.revision;
        presetsVersion.fetch_add (1);
    }
    if (result.status == StoreStatus::ok || result.status == StoreStatus::unchanged)
    {
        pending = {};
        updateStorageHealth();
        return true;
    }
    if (isRetriableStoreStatus (result.status))
    {
        storageHealth.store (StorageHealth::retrying);
        return false;
    }
    pending = {};
    storageHealth.store (StorageHealth::writeFailed);
    return false;
}

bool SolvaneAudioProcessor::syncAllPresetSlots()
{
    for (std::uint32_t slot = 0; slot < (std::uint32_t) presetSlotCount; ++slot)
        if (! syncPresetSlot (slot))
            return false;
    return true;
}

void SolvaneAudioProcessor::recallPreset (std::int32_t slot)
{
    try
    {
        if (! isSlot (slot))
            return;
        const auto record = presetSlots[(std::size_t) slot];
        if (! record.isObject())
            return;

        // The host hears of the new control values outside every lock of ours.
        const auto controls = presetControlsFromVar (record);
        for (int i = 0; i < controls.count; ++i)
            parameterRefs[(std::size_t) i]->setValueNotifyingHost ((float) controls.values[(std::size_t) i]);

        const auto spawns = presetSpawnsFromVar (record);
        const auto available = getAvailableSpecies();

        const juce::ScopedLock sl (getCallbackLock());
        liveDish.replaceCells (spawns.spawns, spawns.count, 0.0);
        if (prepared.load())
            liveEngine.updateFromDish (liveDish, false);
        snapshotBuffer.publish (liveDish);
        chooseReseedSpecies (available);
    }
    catch (...)
    {
        noteStoreFailure (StoreStatus::failure);
    }
}

void SolvaneAudioProcessor::previewPreset (std::int32_t slot, std::int32_t note, std::int32_t token)
{
    try
    {
        if (! prepared.load() || ! isSlot (slot) || note < 0 || note > 127 || token < 1)
            return;
        const auto record = presetSlots[(std::size_t) slot];
        if (! record.isObject())
            return;

        const auto spawns = presetSpawnsFromVar (record);
        const auto controls = presetControlsFromVar (record);

        // A still picture of the preset, built outside the lock. Without a discovery state nothing
        // born in it counts as found, so no preview leads to a discovery.
        auto dish = std::make_unique<CellDish>();
        dish->reset (nullptr);
        dish->temperature = 0.0;
        for (int i = 0; i < spawns.count; ++i)
        {
            const auto& s = spawns.spawns[(std::size_t) i];
            dish->addCell (s.x, s.y, s.mass, s.motif, s.colour, s.id);
        }
        dish->tick();

        const juce::ScopedLock sl (getCallbackLock());
        previewDish = *dish;
        auto& pp = presetPreview;
        pp.requestedControls = controls.values;
        pp.note = note;
        pp.pendingToken = token;
        pp.startRequested = true;
        pp.stopRequested = false;

        // The live instrument falls silent and forgets its notes; a playing preview fades first and
        // the new one starts once it is silent.
        liveEngine.quickRelease();
        noteStack.reset();
        soundingNote.exchange (-1);
        if (pp.playing)
            previewEngine.quickRelease();
    }
    catch (...)
    {
        noteStoreFailure (StoreStatus::failure);
    }
}

void SolvaneAudioProcessor::stopPresetPreview (std::int32_t token)
{
    // A stop meant for an earlier preview never stops a newer one.
    const juce::ScopedLock sl (getCallbackLock());
    auto& pp = presetPreview;
    if (pp.startRequested && pp.pendingToken == token)
        pp.stopRequested = true;
    if (pp.playing && pp.playingToken == token)
        previewEngine.releaseNoteAfterAttack();
}
} // namespace solvane
