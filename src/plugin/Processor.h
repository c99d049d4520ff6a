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
#include "plugin/PresetPreview.h"
#include "plugin/PublishedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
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
    CellDish& getLiveDishForTesting() noexcept { return liveDish; }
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

private:
    void timerCallback() override;
    void deferredInit (const juce::String& storeFolder);
    void postDeferredStart();
    void silenceEngines() noexcept; // effects, both engines and the preset preview back to rest
    void forgetNotes() noexcept;    // no stirring, no held notes, nothing sounding

    void renderVoices (SynthEngine& engine, double* left, double* right, int numSamples) noexcept;
    void tickDish() noexcept;
    void publishDishStats() noexcept;
    void publishVoiceMeters() noexcept;
    void startPendingPresetPreview() noexcept;
    void finishPresetPreviewIfSilent() noexcept;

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
    DiscoveryState discoveryState;
    std::atomic<std::uint32_t> discoveredBaseColours { 0 }; // bit c: the plain species of colour c is discovered

    mutable juce::CriticalSection themePageLock;
    std::int32_t currentPage = uiPageScope;
    double themeValue = 1.0;

    std::atomic<bool> dishSeeded { false };
    std::atomic<bool> prepared { false };
    std::atomic<bool> deferredInitPosted { false };
    std::atomic<bool> storeStarted { false };
    std::shared_ptr<AsyncOwner> asyncOwner;

    DishStats dishStats;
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
