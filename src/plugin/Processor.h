#pragma once

#include "dish/CellDish.h"
#include "dish/CellSnapshotBuffer.h"
#include "dish/DiscoveryState.h"
#include "dish/Species.h"
#include "dish/TickClock.h"
#include "engine/fx/FxChain.h"
#include "engine/fx/FxControl.h"
#include "engine/voices/NoteStack.h"
#include "engine/voices/SynthEngine.h"
#include "plugin/PendingSlotOp.h"
#include "plugin/PresetPreview.h"
#include "plugin/PublishedState.h"
#include "plugin/StorageHealth.h"
#include "store/FileIdentity.h"
#include "store/SharedData.h"
#include "store/SharedStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace solvane
{
// The page's views, shared by the page, the processor and the host state.
enum UiPage : std::int32_t
{
    uiPageScope = 0,
    uiPageBeaker = 1,
    uiPageGround = 2
};

struct ProcessorTestAccess; // tests/common/ProcessorTestAccess.h

class SolvaneAudioProcessor : public juce::AudioProcessor,
                              private juce::Timer
{
public:
    // Shared with every call the processor posts to the message thread, so that a call still queued
    // when the processor is destroyed finds `owner` null and does nothing.
    struct AsyncOwner
    {
        juce::CriticalSection lock;
        SolvaneAudioProcessor* owner = nullptr;
    };

    SolvaneAudioProcessor();
    ~SolvaneAudioProcessor() override;

    // ---- the host's side ----
    const juce::String getName() const override { return "Solvane"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 10.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The host state, on whatever thread the host calls from; each step holds one lock at a time and the
    // callback lock only for one copy of the dish. Both may throw on allocation failure; the two host
    // calls above catch everything.
    void buildStateBlob (juce::MemoryBlock& destination);
    void applyStateBlob (const void* data, int size);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The 12 control values in FxControl order: non-finite values read as 0, others clamped to [0, 1].
    FxControlValues getParameterSnapshot() const noexcept;

    static double sanitiseSampleRate (double sampleRate) noexcept;
    static int sanitiseBlockSize (int blockSize) noexcept;

    // ---- notes (audio thread with the callback lock held, unless the method takes it) ----
    void handleMidiMessage (const juce::MidiMessage& message) noexcept;
    void handleMidiEvent (const juce::MidiMessageMetadata& event) noexcept;
    void updateSoundingNote (bool glide) noexcept;
    void allSoundOff (bool hardStop) noexcept;
    // The page keyboard (message thread; take the callback lock).
    void uiNoteOn (int note);
    void uiNoteOff();
    void releasePageHolds();
    // Everything an editor's page may leave behind when the editor closes: scope capture, stirring, a
    // page note, a preset preview and pipette mode (whose end may schedule a reseed from `available`,
    // fetched by the caller before this takes the callback lock).
    void releaseEditorHolds (const std::vector<Species>& available);
    int getSoundingNote() const noexcept { return soundingNote.load(); }

    // ---- dish commands (message thread) ----
    void dropPipetteCell (const juce::String& shape, const juce::String& colour, double x, double y, double vx, double vy);
    void previewPipetteSpecies (const juce::String& shape, const juce::String& colour, double pan);
    void setThemeValue (double value);
    double getThemeValue() const;
    void setUiPage (int page);
    int getUiPage() const;
    void reroll();
    std::vector<Species> getAvailableSpecies() const;
    void checkAutoReseed();
    void chooseReseedSpecies (const std::vector<Species>& available) noexcept; // callback lock held
    void setPipetteMode (bool on);
    void setStirring (bool on);
    void addSloshImpulse (double dx, double dy);
    void stir (double x, double y, double dx, double dy);

    // Steps the dish from wall-clock time while the host has stopped rendering; the editor's timer
    // calls it with the high-resolution millisecond clock. Returns the ticks stepped.
    int advanceIdleDish (double nowMs);

    // ---- what the editor and tests read ----
    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    bool isPrepared() const noexcept { return prepared.load(); }
    bool isDishSeeded() const noexcept { return dishSeeded.load(); }
    bool isStoreStarted() const noexcept { return storeStarted.load(); }
    std::uint32_t getAudioHeartbeat() const noexcept { return audioHeartbeat.load(); }
    const TickClock& getTickClock() const noexcept { return tickClock; } // callback lock
    const CellDish& getLiveDish() const noexcept { return liveDish; }   // callback lock
    const SynthEngine& getLiveEngine() const noexcept { return liveEngine; } // callback lock
    const NoteStack& getNoteStack() const noexcept { return noteStack; }     // callback lock
    CellSnapshotBuffer& getSnapshotBuffer() noexcept { return snapshotBuffer; }
    VoiceMeters& getVoiceMeters() noexcept { return voiceMeters; }
    ScopeBuffer& getScopeBuffer() noexcept { return scopeBuffer; }
    const DishStats& getDishStats() const noexcept { return dishStats; }
    DiscoveryState& getDiscoveryState() noexcept { return discoveryState; }
    void setScopeOn (bool on) noexcept { scopeBuffer.scopeOn.store (on, std::memory_order_relaxed); }
    bool isPipettePaused() const noexcept { return pipettePaused.load(); }
    int getReseedCountdown() const noexcept { return reseedCountdown; } // callback lock
    Species getReseedSpecies() const noexcept { return reseedSpecies; }  // callback lock

    // ---- the shared store (message thread) ----
    // The page's one line of storage text: "Shared storage unavailable" once opening the store was
    // tried and failed, else the text of the storage health ("" when all is well).
    juce::String getStorageText() const;
    StorageHealth getStorageHealth() const noexcept { return storageHealth.load(); }
    bool hasPendingStoreWork() const noexcept;
    // The file's discovered species and pipette-seen keys in the file's order (seen keys this
    // instance wrote since the last reload at the end); the version rises whenever a reload
    // replaces them.
    const juce::StringArray& getDiscoveredKeys() const noexcept { return discoveredKeys; }
    const juce::StringArray& getSeenKeys() const noexcept { return seenKeys; }
    std::uint32_t getDiscoveryListVersion() const noexcept { return discoveryListVersion.load(); }
    std::uint32_t getDiscoveredBaseColours() const noexcept { return discoveredBaseColours.load(); }
    // The file's statistics at the last reload, and the share of DishStats already added to them:
    // what the page shows is the first plus DishStats minus the second.
    double getSharedIncubationTime() const noexcept { return sharedIncubationTime; }
    std::int64_t getSharedSpawnCount() const noexcept { return sharedSpawnCount; }
    const DishStats& getFlushedDishStats() const noexcept { return flushedDishStats; }
    // The page's "pipetteSeen": discovered keys not yet seen are written to the file.
    void markPipetteSeen (const juce::StringArray& keys);
    // A restored host state brings back its counters: they become what was already added to the
    // shared totals, so history counted before the restore is never added again. Any thread; takes
    // the callback lock (the caller may already hold it) and raises the restore count, which a
    // statistics write running at the same time checks before it moves the baseline.
    void restoreStatsBaseline (const DishStats& restored) noexcept;

    // ---- preset slots (message thread) ----
    void savePreset (std::uint32_t slot); // the live dish and the 12 controls; nothing without a live cell
    void clearPreset (std::uint32_t slot);
    void recallPreset (std::int32_t slot); // the controls go to the host; the dish is replaced
    // Plays a slot on the second dish and engine until stopped by its token (at least 1).
    void previewPreset (std::int32_t slot, std::int32_t note, std::int32_t token);
    void stopPresetPreview (std::int32_t token);
    // The record of the live dish's live cells (copied under the callback lock) and the controls.
    juce::var buildPresetVar() const;
    // Each slot's validated record, void when empty; the version rises whenever a slot changes.
    const std::array<juce::var, presetSlotCount>& getPresetSlots() const noexcept { return presetSlots; }
    const std::array<juce::int64, presetSlotCount>& getPresetSlotRevisions() const noexcept
    {
        return presetSlotRevisions;
    }
    std::uint32_t getPresetsVersion() const noexcept { return presetsVersion.load(); }
    const PendingSlotOp& getPendingSlotOp (std::uint32_t slot) const noexcept
    {
        return pendingSlotOps[std::min<std::uint32_t> (slot, presetSlotCount - 1)];
    }
    const PresetPreview& getPresetPreview() const noexcept { return presetPreview; } // callback lock

private:
    friend struct ProcessorTestAccess;

    // Opens and loads the store on the given file system and folder (empty: the default folder) as
    // the deferred start does, without starting the 1 s timer; later deferred starts do nothing.
    // Tests call it before the first preparation's posted start runs; ticks then run only on demand.
    void startStoreForTesting (platform::FileSystem& fileSystem, const juce::String& folder);

    void timerCallback() override;
    void deferredInit (const juce::String& storeFolder);
    void postDeferredStart() noexcept;
    void silenceEngines() noexcept; // effects, both engines and the preset preview back to rest
    void forgetNotes() noexcept;    // no stirring, no held notes, nothing sounding

    void renderVoices (SynthEngine& engine, double* left, double* right, int numSamples) noexcept;
    void tickDish() noexcept;
    void publishDishStats() noexcept;
    void publishVoiceMeters() noexcept;
    void startPendingPresetPreview() noexcept;
    void finishPresetPreviewIfSilent() noexcept;

    // Store steps: true when done or nothing was to do, false when the store failed.
    void startStore (const juce::String& folder);
    void runStoreTick();
    bool reloadSharedStore();
    void applyDiscoveredKeys (const SharedData& data);
    bool checkBaseColourDiscoveries();
    bool flushDiscoveries();
    bool grantDiscoveryRequest() noexcept;
    bool flushPipetteSeen();
    bool flushStats();
    void writePendingStoreWork() noexcept;
    void updateStorageHealth() noexcept;
    void noteStoreFailure (StoreStatus status) noexcept;
    juce::int64 wallClockMs() const;
    bool syncPresetSlot (std::uint32_t slot);
    bool syncAllPresetSlots();

    juce::AudioProcessorValueTreeState parameters;
    std::array<juce::AudioParameterFloat*, numFxControls> parameterRefs {};

    TickClock tickClock;
    CellDish liveDish;
    SynthEngine liveEngine;
    CellDish previewDish;
    SynthEngine previewEngine;
    PresetPreview presetPreview;
    CellSnapshotBuffer snapshotBuffer;
    VoiceMeters voiceMeters;
    ScopeBuffer scopeBuffer;
    FxChain fxChain;
    juce::AudioBuffer<double> renderBuffer;
    juce::AudioBuffer<double> auxBuffer;
    int preparedBlockSize = 0;
    std::atomic<std::int32_t> soundingNote { -1 };
    std::optional<SharedStore> store { std::in_place }; // replaced only by the test seam
    DiscoveryState discoveryState;

    // Store sync, message thread (atomics where the editor or other threads read).
    std::atomic<StorageHealth> storageHealth { StorageHealth::ok };
    std::atomic<bool> storeUnavailable { false }; // opening was tried and failed
    FileIdentity lastFileIdentity;
    std::atomic<std::uint32_t> discoveredBaseColours { 0 }; // bit c: "normal|" + colour c is in the file
    CellSnapshot discoveryCheckSnapshot;
    juce::StringArray discoveredKeys;
    juce::StringArray seenKeys;
    std::atomic<std::uint32_t> discoveryListVersion { 0 };
    juce::StringArray pendingSeenKeys;
    double sharedIncubationTime = 0.0;
    std::int64_t sharedSpawnCount = 0;
    std::function<juce::int64()> wallClockForTesting;

    // Preset slots, message thread.
    std::array<juce::var, presetSlotCount> presetSlots;
    std::array<juce::int64, presetSlotCount> presetSlotRevisions {};
    std::atomic<std::uint32_t> presetsVersion { 0 };
    std::array<PendingSlotOp, presetSlotCount> pendingSlotOps;

    mutable juce::CriticalSection themePageLock;
    std::int32_t currentPage = uiPageScope;
    double themeValue = 1.0;

    std::atomic<bool> dishSeeded { false };
    std::atomic<bool> prepared { false };
    std::atomic<bool> deferredInitPosted { false };
    std::atomic<bool> storeStarted { false };
    std::shared_ptr<AsyncOwner> asyncOwner;

    DishStats dishStats;
    DishStats flushedDishStats;                         // what of dishStats the shared totals already hold
    std::atomic<std::uint32_t> statsRestoreCount { 0 }; // raised by every restoreStatsBaseline
    bool statsRetryPending = false;
    std::int32_t statsTickCount = 0;
    NoteStack noteStack;
    std::atomic<bool> pipettePaused { false };
    bool bypassed = false;
    std::int32_t reseedCountdown = -1;
    Species reseedSpecies { normalMotif, 0 };
    std::atomic<std::uint32_t> audioHeartbeat { 0 };
    std::uint32_t idleSeenHeartbeat = 0;
    double idleHeartbeatChangeMs = -1.0;
    double idleLastStepMs = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SolvaneAudioProcessor)
};
} // namespace solvane
