// Preset slots on a real store: what a save writes and when, a clear replacing a waiting save, recall
// into the live dish and the host parameters, previews on the second dish and engine with their
// tokens, and the engine freeing its voices for a preview.

#include "StoreSyncSupport.h"
#include "plugin/Parameters.h"
#include "store/PresetRecord.h"

#include <set>

using namespace solvane;
using namespace solvane::test;

namespace
{
void setControls (SolvaneAudioProcessor& p, const std::function<float (std::size_t)>& value)
{
    for (std::size_t i = 0; i < numFxControls; ++i)
        p.getParameters().getParameter (parameterInfos[i].id)->setValueNotifyingHost (value (i));
}

float control (SolvaneAudioProcessor& p, std::size_t i)
{
    return p.getParameters().getParameter (parameterInfos[i].id)->getValue();
}

// Species and place of every live cell, as text.
std::multiset<std::string> liveCells (SolvaneAudioProcessor& p)
{
    // A multiset compares without regard to slots, since recalled cells need not return to the
    // slots they had, and still counts two equal cells as two.
    std::multiset<std::string> cells;
    const juce::ScopedLock sl (p.getCallbackLock());
    for (const auto& c : p.getLiveDish().cells)
        if (c.isLive())
            cells.insert (formatSpeciesKey (c.species()) + " " + juce::String (c.x, 9).toStdString() + " "
                          + juce::String (c.y, 9).toStdString());
    return cells;
}

// Renders until the preview is no longer playing; false if it still plays after the given time.
bool renderUntilPreviewEnds (StoreRig& s, int maxSamples)
{
    for (int done = 0; done < maxSamples; done += 4800)
    {
        s.render (4800);
        const juce::ScopedLock sl (s->getCallbackLock());
        if (! s->getPresetPreview().playing && ! s->getPresetPreview().startRequested)
            return true;
    }
    return false;
}

// A slot holding a star and a plain cell, saved with the controls at 0.7.
void saveTwoCellSlot (StoreRig& s, std::uint32_t slot)
{
    s.stillDish();
    s.addCell (0.2, 0.0, motifStar, 4);
    s.addCell (-0.2, 0.0, normalMotif, 2);
    setControls (*s.rig, [] (std::size_t) { return 0.7f; });
    s->savePreset (slot);
    // In a helper a failed assertion returns to the test and does not end it.
    ASSERT_TRUE (s->getPresetSlots()[slot].isObject());
}
} // namespace

TEST (ProcessorPresets, ASaveWithoutLiveCellsOrOutsideTheSlotsTouchesNothing)
{
    StoreRig s;
    s.stillDish();
    // Taken after the rig is set up, so the comparison below covers just the three refused calls.
    const auto calls = s.files.calls.size();
    const int reads = s.files.mainReads;
    s->savePreset (0);
    s.addCell (0.0, 0.0, normalMotif, 0);
    // There is now a live cell, so it is the slot number that refuses the save: slots run from 0
    // to 11.
    s->savePreset (12);
    s->clearPreset (12);
    EXPECT_EQ (s.files.calls.size(), calls);
    EXPECT_EQ (s.files.mainReads, reads);
    EXPECT_EQ (s->getPresetsVersion(), 0u);
    EXPECT_FALSE (s->hasPendingStoreWork());
}

TEST (ProcessorPresets, ASaveBeforeTheStoreOpensWaitsAndTheFirstTickWritesTheStoredRecord)
{
    // The store is not opened yet, so the save below has nowhere to go and must wait in memory.
    StoreRig s (false);
    s.stillDish();
    s.addCell (0.2, 0.1, motifStar, 4);
    s.addCell (-0.3, 0.0, normalMotif, 1);
    s.addCell (0.0, -0.4, motifMoon, 7);
    setControls (*s.rig, [] (std::size_t i) { return (float) i / 20.0f; });

    s->savePreset (4);
    EXPECT_EQ (s->getPendingSlotOp (4).op, PendingSlotOp::save);
    EXPECT_EQ (s->getStorageHealth(), StorageHealth::retrying);
    // Opening the store does not write the waiting save; the next tick does.
    s.startStore();
    EXPECT_EQ (s->getPendingSlotOp (4).op, PendingSlotOp::save);

    s.tick();
    EXPECT_EQ (s->getPendingSlotOp (4).op, PendingSlotOp::none);
    EXPECT_EQ (s->getStorageHealth(), StorageHealth::ok);
    EXPECT_EQ (s->getPresetsVersion(), 1u);
    const auto file = s.file();
    // The slot in memory must equal what the file holds, in revision and content, so it is
    // compared with the file read back.
    EXPECT_EQ (s->getPresetSlotRevisions()[4], file.presets[4].revision);
    EXPECT_EQ (juce::JSON::toString (s->getPresetSlots()[4]),
               juce::JSON::toString (presetVarFromShared (file.presets[4].data)));
    const auto* cells = s->getPresetSlots()[4]["cells"].getArray();
    ASSERT_NE (cells, nullptr);
    EXPECT_EQ (cells->size(), 3);
    // Cells are stored in the order they were added, so the moon comes third.
    EXPECT_EQ ((*cells)[2]["motif"].toString(), "moon");
    // The division stays in float because the control passed through a float parameter; 0.55 as a
    // double would not compare equal.
    EXPECT_DOUBLE_EQ ((double) s->getPresetSlots()[4]["fxControls"][11], 11.0f / 20.0f);
}

TEST (ProcessorPresets, AClearReplacesAWaitingSaveOfTheSlot)
{
    StoreRig s;
    s.stillDish();
    s.addCell (0.0, 0.0, normalMotif, 0);
    s.tick();

    // While reads fail neither operation can be carried out. A slot holds one waiting operation,
    // so the later clear takes the place of the save.
    s.files.failAllReads = true;
    s->savePreset (1);
    s->clearPreset (1);
    EXPECT_EQ (s->getPendingSlotOp (1).op, PendingSlotOp::clear);
    s.files.failAllReads = false;
    // The starting point for counting commits: had the save been written too, the revision would
    // rise by two.
    const auto revision = s.file().revision;
    s.tick();

    const auto file = s.file();
    EXPECT_EQ (file.revision, revision + 1); // one commit: the clear
    EXPECT_EQ (file.presets[1].revision, revision + 1);
    // A cleared slot keeps a revision in the file but has no data.
    EXPECT_TRUE (file.presets[1].data.isVoid());
    EXPECT_TRUE (s->getPresetSlots()[1].isVoid());
    EXPECT_FALSE (s->hasPendingStoreWork());
}

TEST (ProcessorPresets, RecallSetsTheTwelveControlsAndReplacesTheDish)
{
    StoreRig s;
    s.stillDish();
    s.addCell (0.2, 0.1, motifStar, 4);
    s.addCell (-0.3, 0.0, normalMotif, 1);
    s.addCell (0.0, -0.4, motifMoon, 7);
    // Places are compared as well as species, so the recall has to bring the cells back where they
    // were.
    const auto saved = liveCells (*s.rig);
    setControls (*s.rig, [] (std::size_t i) { return (float) i / 20.0f; });
    s->savePreset (6);

    s.stillDish();
    // Other cells and other control values, so that a recall without effect would be noticed.
    s.addCell (0.5, 0.5, normalMotif, 3);
    s.addCell (-0.5, 0.5, motifBell, 0);
    setControls (*s.rig, [] (std::size_t) { return 0.9f; });
    const auto before = liveCells (*s.rig);

    // An empty slot and numbers on both sides of the range must change neither the dish nor the
    // controls.
    s->recallPreset (5); // empty
    s->recallPreset (12);
    s->recallPreset (-1);
    EXPECT_EQ (liveCells (*s.rig), before);
    EXPECT_FLOAT_EQ (control (*s.rig, 0), 0.9f);

    s->recallPreset (6);
    for (std::size_t i = 0; i < numFxControls; ++i)
        EXPECT_FLOAT_EQ (control (*s.rig, i), (float) i / 20.0f);
    {
        const juce::ScopedLock sl (s->getCallbackLock());
        const auto& dish = s->getLiveDish();
        EXPECT_EQ (dish.countLiveCells(), 0); // both fading
        // The cells still to be spawned: the three saved ones wait while the old cells fade.
        EXPECT_EQ (dish.queuedCount - dish.nextQueued, 3);
        // No reseed may be chosen although no live cell is left, or a stranger would join the
        // recalled cells.
        EXPECT_EQ (s->getReseedCountdown(), -1);
    }
    s.render (4800); // 100 ms: the old cells still fade, nothing new yet
    EXPECT_TRUE (liveCells (*s.rig).empty());
    s.render (4800); // 200 ms: all three together, where they were saved
    EXPECT_EQ (liveCells (*s.rig), saved);
}

TEST (ProcessorPresets, APreviewPlaysOnTheSecondEngineAndLeavesTheLiveInstrumentAlone)
{
    StoreRig s;
    saveTwoCellSlot (s, 2);
    s.tick(); // the star is recorded: nothing is waiting in the found set
    s.stillDish();
    s.addCell (0.0, 0.0, normalMotif, 5);
    setControls (*s.rig, [] (std::size_t) { return 0.3f; });
    const auto dishBefore = liveCells (*s.rig);

    struct Ignored
    {
        std::int32_t slot, note, token;
    };
    // Each row breaks a single condition: the slot above or below its range, the note above or
    // below 0..127, token 0, and an empty slot.
    for (const auto& c : { Ignored { 12, 60, 1 }, Ignored { -1, 60, 1 }, Ignored { 2, 128, 1 }, Ignored { 2, -1, 1 },
                           Ignored { 2, 60, 0 }, Ignored { 5, 60, 1 } })
    {
        s->previewPreset (c.slot, c.note, c.token);
        const juce::ScopedLock sl (s->getCallbackLock());
        EXPECT_FALSE (s->getPresetPreview().startRequested) << c.slot << " " << c.note << " " << c.token;
    }

    // A live note sounds first, so the preview has one to let go.
    s.rig.block (512, { { 0, noteOn (64) } });
    EXPECT_EQ (s->getSoundingNote(), 64);
    s->previewPreset (2, 60, 1);
    EXPECT_EQ (s->getSoundingNote(), -1); // the live note is let go
    const auto out = s.rig.render (9600, 512);
    {
        const juce::ScopedLock sl (s->getCallbackLock());
        EXPECT_TRUE (s->getPresetPreview().playing);
        EXPECT_EQ (s->getPresetPreview().playingToken, 1);
    }
    // Measured from the second 100 ms on, which leaves the tail of the live note time to fade.
    EXPECT_GT (peak (out, 4800), 1e-3);
    for (std::size_t i = 0; i < numFxControls; ++i)
        EXPECT_FLOAT_EQ (control (*s.rig, i), 0.3f);
    EXPECT_EQ (liveCells (*s.rig), dishBefore);
    // The preview plays a star, yet it must leave no find waiting to be recorded.
    EXPECT_EQ (s->getDiscoveryState().found[0].load(), 0u);
    EXPECT_EQ (s->getDiscoveryState().found[1].load(), 0u);

    // Not prepared: no preview.
    s->stopPresetPreview (1);
    EXPECT_TRUE (renderUntilPreviewEnds (s, 480000));
    s->releaseResources();
    s->previewPreset (2, 60, 2);
    const juce::ScopedLock sl (s->getCallbackLock());
    EXPECT_FALSE (s->getPresetPreview().startRequested);
}

TEST (ProcessorPresets, APreviewStopsOnlyByItsOwnTokenAndANewOneWaitsForSilence)
{
    StoreRig s;
    saveTwoCellSlot (s, 2);
    // Returns a copy made under the lock, so the checks can read it after the lock is gone.
    const auto preview = [&]
    {
        const juce::ScopedLock sl (s->getCallbackLock());
        return s->getPresetPreview();
    };

    // An older token is ignored; the held preview keeps sounding until its own stop.
    s->previewPreset (2, 60, 5);
    s.render (4800);
    s->stopPresetPreview (4);
    // Two seconds more: long enough for a preview stopped by the wrong token to fade noticeably.
    s.render (96000);
    EXPECT_TRUE (preview().playing);
    EXPECT_EQ (preview().playingToken, 5);

    // A new preview fades the playing one and starts once it is silent.
    s->previewPreset (2, 64, 6);
    // The request is noted at once under its own token, while the preview with token 5 still has
    // to fade.
    EXPECT_EQ (preview().pendingToken, 6);
    EXPECT_TRUE (preview().startRequested);
    s.render (9600);
    EXPECT_TRUE (preview().playing);
    EXPECT_EQ (preview().playingToken, 6);
    EXPECT_EQ (preview().note, 64);

    s->stopPresetPreview (6);
    EXPECT_TRUE (renderUntilPreviewEnds (s, 480000));
    // Token 0 stands for no preview, which fits with its being refused as a request.
    EXPECT_EQ (preview().playingToken, 0);

    // A stop that comes before the audio thread started the preview lets it sound only through its
    // attack.
    s->previewPreset (2, 60, 7);
    // No block is rendered between the two calls, so the stop has to be kept until the preview has
    // started.
    s->stopPresetPreview (7);
    EXPECT_TRUE (preview().stopRequested);
    EXPECT_TRUE (renderUntilPreviewEnds (s, 480000));
}

TEST (ProcessorPresets, FreedVoicesFallSilentAndTheirSlotsTakeTheNextCell)
{
    // Works on an engine and a dish alone, without processor or store, so the voice can be watched
    // directly.
    SynthEngine engine;
    engine.prepare (48000.0);
    CellDish dish;
    dish.reset();
    dish.temperature = 0.0;
    dish.addCell (0.0, 0.0, 3.0, normalMotif, 0);
    engine.updateFromDish (dish, true);
    engine.noteOn (dish, 440.0, 1.0, false);
    std::vector<double> left (4800), right (4800);
    auto& voice = engine.cellVoices[0];
    // The voice must really be sounding before it is freed; otherwise its silence afterwards would
    // prove nothing.
    voice.renderBlock (left.data(), right.data(), 4800);
    ASSERT_TRUE (voice.isSounding());

    engine.unassignAllVoices();
    // The silence is immediate, without another block being rendered for a fade. With no recipe
    // left, the voice is free for another cell.
    EXPECT_TRUE (voice.isSilent());
    EXPECT_EQ (voice.recipe, nullptr);
    EXPECT_EQ (engine.liveCells, 0u);

    dish.reset();
    dish.addCell (0.1, 0.0, 3.0, motifStar, 4);
    // The same voice takes the star under its new cell id. It becomes active although no second
    // noteOn was sent.
    engine.updateFromDish (dish, false);
    EXPECT_NE (voice.recipe, nullptr);
    EXPECT_EQ (voice.cellId, (std::int32_t) dish.cell (0).id);
    EXPECT_TRUE (voice.active);
}
