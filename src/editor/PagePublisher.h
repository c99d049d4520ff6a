#pragma once

#include "dish/CellSnapshot.h"
#include "editor/PublisherPorts.h"
#include "editor/ScopeAnalysis.h"
#include "engine/fx/FxControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

namespace solvane
{
class SolvaneAudioProcessor;

// Everything the page learns about the instrument, pushed every 16 ms: the fast-moving picture (note,
// controls, window motion, light, cells, voices, scope) batched into one "frame", then the lists,
// statistics, presets, the paused state and the storage text on their own. Only what changed is sent,
// and what a browser that is not showing drops still counts as sent: the page catches up through the
// "ready" handshake. Message thread only.
class PagePublisher
{
public:
    PagePublisher (SolvaneAudioProcessor& processor, PageEventSink& sink, PublisherClock& clock, EditorScreen& screen);

    // One 16 ms tick: idle stepping first, then the frame, then the events of their own.
    void tick();

    // The page (re)announced itself: forget what it was sent and send the lists, controls, light, page and
    // theme and the standing storage text at once. The caller releases what the page held first.
    void handshake();

    // A control value the page itself set, so that it is not echoed back.
    void recordControlSetByPage (std::size_t control, float value) noexcept;

private:
    void sendToPage (const juce::Identifier& event, const juce::var& payload);

    void publishState();
    void publishFx (bool force);
    void publishWindowMotion();
    void applyWindowSlosh (int dx, int dy, double elapsedMs);
    void publishLight (bool force);
    void publishCells();
    void publishVoices();
    void publishScope();
    void publishPipette (bool force);
    void publishStats (bool force);
    void publishPresets (bool force);
    void publishHostPaused();
    void publishStorageText();

    SolvaneAudioProcessor& processor;
    PageEventSink& sink;
    PublisherClock& clock;
    EditorScreen& screen;
    std::array<juce::RangedAudioParameter*, numFxControls> controls{};

    std::int32_t lastSentNote = -2; // never a real note; -1 is silence
    std::array<float, numFxControls> lastSentFx{};
    bool fxSent = false;

    juce::Point<int> tickScreenPosition;
    bool tickScreenPositionKnown = false;
    juce::Point<int> lastWindowPosition;
    bool windowPositionKnown = false;
    double lastWindowMotionMs = 0.0;
    juce::Point<double> windowVelocity;

    juce::Rectangle<int> lastLightArea;
    bool lightSent = false;

    std::uint32_t lastSentDiscoveryListVersion = 0xffffffffu;
    std::uint32_t lastSentPresetsVersion = 0xffffffffu;
    std::int32_t statsPublishTickCount = 0;
    double lastSentIncubation = -1.0;
    std::int64_t lastSentSpawnCount = -1;
    juce::String lastSentStorageText;

    std::uint32_t lastHeartbeat = 0;
    double lastHeartbeatChangeMs = 0.0;
    std::int32_t lastSentPaused = -1;

    bool batching = false;
    juce::DynamicObject::Ptr frameBatch;

    CellSnapshot cellReadBuffer;
    CellSnapshot lastSentCells;
    std::uint32_t lastSentCellCount = 0xffffffffu;
    bool cellsSent = false;
    std::uint32_t cellsTickCount = 0;

    ScopeWave scopeWave{};
    ScopeBars scopeBars{};
    bool scopeSkipTick = false;
    bool scopeLastSilent = false;
    bool scopeIdleSent = false;
    bool voicesLastNonEmpty = false;

    // Reused from tick to tick and reserved for their largest size, so that a tick does not grow them.
    juce::Array<juce::var> cellValues, levelValues, waveValues, barValues;
};
} // namespace solvane
