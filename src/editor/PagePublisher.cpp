/*
 * Compares the instrument's current state with what the page was last sent and emits the
 * differences. tick() drives it: while batching is set, sendToPage collects events as properties
 * of one object, which goes out as a single frame; the slower publishers then emit directly to the
 * sink. Each publisher keeps its own last-sent value, version or flag, and those members are the
 * only memory of what the page knows. handshake() resets part of them and forces the rest, so that
 * a fresh page is filled by it and by the ticks that follow.
 */
#include "editor/PagePublisher.h"

#include "plugin/Parameters.h"
#include "plugin/Processor.h"
#include "store/SharedStore.h"

#include <cmath>
#include <limits>

namespace solvane
{
namespace
{
    namespace ids
    {
        // Built once, so a tick does not look the names up again. Within a frame the same names
        // serve as property keys.
        const juce::Identifier state ("state"), fx ("fx"), window ("window"), light ("light"), cells ("cells"),
            voices ("voices"), scope ("scope"), frame ("frame"), pipette ("pipette"), stats ("stats"),
            presets ("presets"), hostPaused ("hostPaused"), storageError ("storageError"), ui ("ui");
    } // namespace ids

    constexpr std::size_t cellNumbersPerRecord = CellSnapshot::floatsPerCell - 1; // the alive flag stays home
    constexpr std::size_t maxCellNumbers = cellNumbersPerRecord * (std::size_t)dishSlotCount;
    constexpr double pausedAfterMs = 1500.0;
    constexpr std::int32_t statsEveryTicks = 30;

    // The shared count plus this instance's unwritten spawns (counted - flushed), kept within 0 and the
    // largest signed 64-bit count however the three relate.
    std::int64_t addCountSaturating (std::int64_t shared, std::uint64_t counted, std::uint64_t flushed) noexcept
    {
        // The larger count is the one subtracted from, so the unsigned difference cannot wrap, and
        // the limit is tested before the signed addition, which must not overflow. With shared
        // 100, counted 7 and flushed 5 the result is 102; with counted 5 and flushed 7 it is 98.
        constexpr auto most = std::numeric_limits<std::int64_t>::max();
        const auto base = std::max<std::int64_t> (shared, 0);
        if (counted >= flushed)
        {
            const auto delta = counted - flushed;
            return delta > static_cast<std::uint64_t> (most - base) ? most : base + static_cast<std::int64_t> (delta);
        }
        const auto delta = flushed - counted;
        return delta > static_cast<std::uint64_t> (base) ? 0 : base - static_cast<std::int64_t> (delta);
    }

    // Half away from zero at a fixed number of decimals: short JSON for numbers the page only draws.
    double rounded (double value, double scale) noexcept
    {
        // With scale 1.0e4, 0.123456 becomes 1234.56, then 1235, then 0.1235.
        return std::round (value * scale) / scale;
    }

    double roundedScopeValue (float value) noexcept
    {
        // The division is done in double: a float 0.123 widened afterwards would print with a tail
        // of stray digits in the JSON.
        return static_cast<double> (std::round (value * 1000.0f)) / 1000.0;
    }

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::DynamicObject::Ptr o = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            o->setProperty (name, value);
        return juce::var (o.get());
    }
} // namespace

PagePublisher::PagePublisher (SolvaneAudioProcessor& processorToUse,
                              PageEventSink& sinkToUse,
                              PublisherClock& clockToUse,
                              EditorScreen& screenToUse)
    : processor (processorToUse),
      sink (sinkToUse),
      clock (clockToUse),
      screen (screenToUse)
{
    // Looked up once for all later ticks. An identifier without a parameter leaves a null entry,
    // which publishFx skips.
    for (std::size_t i = 0; i < numFxControls; ++i)
        controls[i] = processor.getParameters().getParameter (parameterInfos[i].id);

    cellValues.ensureStorageAllocated ((int)maxCellNumbers);
    // Two numbers per meter: its id and its peak.
    levelValues.ensureStorageAllocated (2 * voiceMeterCount);
    waveValues.ensureStorageAllocated ((int)scopeWavePoints);
    barValues.ensureStorageAllocated ((int)scopeBarCount);
}

void PagePublisher::sendToPage (const juce::Identifier& event, const juce::var& payload)
{
    // Outside a tick the event goes out under its own name, so the controls and the light can
    // reach the page alone or inside a frame. Within one frame a second payload for the same event
    // would replace the first.
    if (! batching)
    {
        sink.emitToPage (event, payload);
        return;
    }
    if (frameBatch == nullptr)
        frameBatch = new juce::DynamicObject();
    frameBatch->setProperty (event, payload);
}

void PagePublisher::tick()
{
    // Runs before anything is read, so the publishers below work on the state it leaves.
    processor.advanceIdleDish (clock.nowMs());

    batching = true;
    publishState();
    publishFx (false);
    // Read once so that window motion and light use the same position. The known flag stays set
    // afterwards, so a handshake between ticks uses the position of the latest tick.
    tickScreenPosition = screen.screenPosition();
    tickScreenPositionKnown = true;
    publishWindowMotion();
    publishLight (false);
    publishCells();
    publishVoices();
    publishScope();
    batching = false;
    if (frameBatch != nullptr)
    {
        // The var takes its own reference before the member is cleared, which keeps the object
        // alive for the emit and lets the next tick start a new one. When nothing changed there is
        // no object and no frame.
        const juce::var batch (frameBatch.get());
        frameBatch = nullptr;
        sink.emitToPage (ids::frame, batch);
    }

    publishPipette (false);
    publishStats (false);
    publishPresets (false);
    publishHostPaused();
    publishStorageText();
}

void PagePublisher::handshake()
{
    // -2 differs from every note and from silence, so the next tick sends the note whatever it is.
    // Clearing the cell flag and counter likewise makes the next tick read the cells and send them
    // even if they are unchanged.
    lastSentNote = -2;
    cellsSent = false;
    cellsTickCount = 0;
    scopeLastSilent = false;
    scopeIdleSent = false;

    publishFx (true);
    publishPipette (true);
    publishStats (true);
    publishPresets (true);
    publishLight (true);

    // Neither 0 nor 1, so the next tick reports the paused state again.
    lastSentPaused = -1;

    const int page = processor.getUiPage();
    const double theme = processor.getThemeValue();
    sink.emitToPage (ids::ui, object ({{"page", page}, {"theme", theme}}));

    // A text that stands (a reset store, one that never opened) would otherwise never reach a reloaded
    // page: the tick only sends the text when it changes.
    const auto text = processor.getStorageText();
    if (text.isNotEmpty())
        sink.emitToPage (ids::storageError, text);
}

void PagePublisher::recordControlSetByPage (std::size_t control, float value) noexcept
{
    if (control < numFxControls)
        lastSentFx[control] = value;
}

void PagePublisher::publishState()
{
    const int note = processor.getSoundingNote();
    if (note == lastSentNote)
        return;
    lastSentNote = note;
    sendToPage (ids::state, object ({{"note", note}}));
}

void PagePublisher::publishFx (bool force)
{
    juce::DynamicObject::Ptr changed;
    for (std::size_t i = 0; i < numFxControls; ++i)
    {
        if (controls[i] == nullptr)
            continue;
        const float v = controls[i]->getValue();
        // The comparison is with the last value sent, not with the last tick, so slow drift is not
        // lost: steps of 0.00004 stay below the limit twice and go out on the third, at 0.00012.
        if (! force && fxSent && std::abs (v - lastSentFx[i]) < 0.0001f)
            continue;
        lastSentFx[i] = v;
        if (changed == nullptr)
            changed = new juce::DynamicObject();
        changed->setProperty (parameterInfos[i].id, static_cast<double> (v));
    }
    fxSent = true;
    if (changed != nullptr)
        sendToPage (ids::fx, juce::var (changed.get()));
}

void PagePublisher::publishWindowMotion()
{
    const auto p = tickScreenPositionKnown ? tickScreenPosition : screen.screenPosition();
    const double now = clock.nowMs();
    // The first call just sets the reference point; otherwise the window's distance from the
    // origin would count as a sudden move.
    if (! windowPositionKnown)
    {
        lastWindowPosition = p;
        lastWindowMotionMs = now;
        windowPositionKnown = true;
        return;
    }

    const int dx = p.x - lastWindowPosition.x;
    const int dy = p.y - lastWindowPosition.y;
    // Called for a still window too, because the velocity has to decay after the movement stops.
    applyWindowSlosh (dx, dy, now - lastWindowMotionMs);
    lastWindowMotionMs = now;

    if (dx == 0 && dy == 0)
        return;
    lastWindowPosition = p;
    sendToPage (ids::window, object ({{"dx", dx}, {"dy", dy}}));
}

void PagePublisher::applyWindowSlosh (int dx, int dy, double elapsedMs)
{
    // Elapsed time counts in units of a 60 Hz frame, limited to 0.5..4, so k lies between 62.5 and
    // 500 and a zero interval cannot divide by zero. A move of 50 px in one such frame gives a
    // target of 50 / 125 = 0.4.
    const double k = std::clamp (elapsedMs / 16.666666666666668, 0.5, 4.0) * 125.0;
    const auto old = windowVelocity;
    const juce::Point<double> target{dx / k, dy / k};
    // Half the distance to the target per tick. From rest, a target of 0.4 gives 0.2; still ticks
    // then give 0.1, 0.05 and so on, until the eleventh falls below 0.0001 and is set to exactly
    // zero, which ends the impulses.
    windowVelocity = old + (target - old) * 0.5;
    if (dx == 0 && dy == 0 && windowVelocity.getDistanceFromOrigin() < 0.0001)
        windowVelocity = {};

    // The processor receives the change in velocity, so the impulses of one movement add up to
    // zero once the window is at rest: +0.2, then -0.1, -0.05 and onwards.
    const auto delta = windowVelocity - old;
    if (delta.isOrigin())
        return;
    if (std::isfinite (delta.x) && std::isfinite (delta.y))
        processor.addSloshImpulse (delta.x, delta.y);
}

void PagePublisher::publishLight (bool force)
{
    if (! screen.isShowing())
        return;

    const auto position = tickScreenPositionKnown ? tickScreenPosition : screen.screenPosition();
    const auto size = screen.screenArea();
    // Only the size is taken from screenArea(); the position is the one shared within the tick.
    const juce::Rectangle<int> area{position.x, position.y, size.getWidth(), size.getHeight()};
    if (! force && lightSent && area == lastLightArea)
        return;

    // The area is stored after the display is found, so a failed lookup is tried again on the next
    // tick. The height test also protects the divisions below.
    const auto display = screen.displayTotalArea (area);
    if (! display || display->getHeight() <= 0)
        return;

    lastLightArea = area;
    lightSent = true;

    const auto a = display->toDouble();
    const auto w = static_cast<double> (area.getWidth());
    const auto h = static_cast<double> (area.getHeight());
    // Both values are in display heights, so they share one scale: x runs from the display's
    // centre, y from its top. A 415 by 646 window at (1000, 200) on a 1920 by 1080 display at the
    // origin gives x = 247.5 / 1080, about 0.229, and y = 523 / 1080, about 0.484.
    const double x = ((area.getX() + w * 0.5) - (a.getX() + a.getWidth() * 0.5)) / a.getHeight();
    const double y = ((area.getY() + h * 0.5) - a.getY()) / a.getHeight();
    sendToPage (ids::light, object ({{"x", x}, {"y", y}}));
}

void PagePublisher::publishCells()
{
    // Cells are read on even counts, every second tick. Unsigned wrap-around keeps the parity.
    const auto c = cellsTickCount++;
    if ((c & 1u) != 0)
        return;

    if (! processor.getSnapshotBuffer().read (cellReadBuffer))
    {
        cellsTickCount = 0; // try again on the next tick
        return;
    }

    if (cellsSent && cellReadBuffer.liveCount == lastSentCellCount && cellReadBuffer.cells == lastSentCells.cells)
        return;

    lastSentCells = cellReadBuffer;
    lastSentCellCount = cellReadBuffer.liveCount;
    cellsSent = true;

    cellValues.clearQuick();
    for (int slot = 0; slot < dishSlotCount; ++slot)
    {
        // Dead slots are left out, so a record's place in the list is not its slot number; the id
        // travels as the first field.
        if (cellReadBuffer.value (slot, CellSnapshot::alive) < 0.5f)
            continue;
        for (std::size_t f = CellSnapshot::id; f < CellSnapshot::fieldCount; ++f)
        {
            // Velocities keep six decimals and the other fields four. The records follow one
            // another without separators, so the page has to know the field order and count.
            const bool velocity = f == CellSnapshot::vx || f == CellSnapshot::vy;
            const auto v = static_cast<double> (cellReadBuffer.value (slot, static_cast<CellSnapshot::Field> (f)));
            cellValues.add (rounded (v, velocity ? 1.0e6 : 1.0e4));
        }
    }
    // The var copies the array, so clearing cellValues on a later tick does not alter a payload
    // already handed over. An empty dish is sent as an empty list.
    sendToPage (ids::cells, object ({{"cells", cellValues}}));
}

void PagePublisher::publishVoices()
{
    auto& meters = processor.getVoiceMeters();
    levelValues.clearQuick();
    for (int i = 0; i < voiceMeterCount; ++i)
    {
        const float peak = meters.take (i);
        if (peak > 0.0001f)
        {
            levelValues.add (static_cast<int> (meters.id (i)));
            levelValues.add (rounded (static_cast<double> (peak), 1.0e4));
        }
    }

    // One empty list follows the last audible one, so the page can drop its meters; after that,
    // silence sends nothing.
    if (levelValues.isEmpty() && ! voicesLastNonEmpty)
        return;
    voicesLastNonEmpty = ! levelValues.isEmpty();
    sendToPage (ids::voices, object ({{"levels", levelValues}}));
}

void PagePublisher::publishScope()
{
    auto& scope = processor.getScopeBuffer();
    if (! scope.scopeOn.load (std::memory_order_relaxed))
    {
        // Cleared while the scope is off, so switching it on analyses on the very next tick and
        // not on the skipped one.
        scopeSkipTick = false;
        scopeLastSilent = false;
        scopeIdleSent = false;
        return;
    }

    const bool skip = scopeSkipTick;
    scopeSkipTick = ! skip;
    if (skip)
        return;

    // This cheap test runs only after an analysis that was zero throughout, so the page gets that
    // flat picture first, then a single idle message, then nothing until a sample differs from
    // zero.
    if (scopeLastSilent)
    {
        const auto wi = scope.writeIndex();
        bool silent = true;
        // Checks the newest scopeFftSize samples and stops at the first that is not zero. Adding
        // scopeRingSize before subtracting keeps the unsigned index from dropping below zero while
        // little has been written.
        for (std::uint64_t n = 0; n < scopeFftSize && silent; ++n)
            silent = scope.sample (wi + scopeRingSize - scopeFftSize + n) == 0.0f;
        if (silent)
        {
            if (! scopeIdleSent)
            {
                sendToPage (ids::scope, object ({{"idle", true}}));
                scopeIdleSent = true;
            }
            return;
        }
    }

    scopeIdleSent = false;
    analyseScope (scope, scopeWave, scopeBars);

    const auto isZero = [] (float v) { return v == 0.0f; };
    scopeLastSilent = std::all_of (scopeWave.begin(), scopeWave.end(), isZero) &&
                      std::all_of (scopeBars.begin(), scopeBars.end(), isZero);

    waveValues.clearQuick();
    for (const float v : scopeWave)
        waveValues.add (roundedScopeValue (v));
    barValues.clearQuick();
    for (const float v : scopeBars)
        barValues.add (roundedScopeValue (v));
    sendToPage (ids::scope, object ({{"wave", waveValues}, {"bars", barValues}}));
}

void PagePublisher::publishPipette (bool force)
{
    // The version is read before the lists: a change in between causes a repeated send on the next
    // tick, not a missed one.
    const auto version = processor.getDiscoveryListVersion();
    if (! force && version == lastSentDiscoveryListVersion)
        return;
    lastSentDiscoveryListVersion = version;

    const auto list = [] (const juce::StringArray& keys)
    {
        juce::Array<juce::var> values;
        values.ensureStorageAllocated (keys.size());
        for (const auto& key : keys)
            values.add (key);
        return values;
    };
    sink.emitToPage (ids::pipette, object ({{"discovered", list (processor.getDiscoveredKeys())},
                                            {"seen", list (processor.getSeenKeys())}}));
}

void PagePublisher::publishStats (bool force)
{
    // At 16 ms per tick, 30 ticks put about 480 ms between checks; a forced call restarts the
    // count.
    if (! force && ++statsPublishTickCount < statsEveryTicks)
        return;
    statsPublishTickCount = 0;

    // The shared file's totals plus this instance's share not yet written to it.
    const auto counted = processor.getDishStats().load();
    const auto flushed = processor.getFlushedDishStats().load();
    const double incubation =
        addSecondsSaturating (processor.getSharedIncubationTime(), counted.incubationTime - flushed.incubationTime);
    const auto spawn = addCountSaturating (processor.getSharedSpawnCount(), counted.spawnCount, flushed.spawnCount);

    // Any change in the spawn count is sent, while the time has to move by a full second from the
    // value last sent.
    if (! force && std::abs (incubation - lastSentIncubation) < 1.0 && spawn == lastSentSpawnCount)
        return;
    lastSentIncubation = incubation;
    lastSentSpawnCount = spawn;
    sink.emitToPage (ids::stats, object ({{"incubation", incubation}, {"spawn", (juce::int64)spawn}}));
}

void PagePublisher::publishPresets (bool force)
{
    const auto version = processor.getPresetsVersion();
    if (! force && version == lastSentPresetsVersion)
        return;
    lastSentPresetsVersion = version;

    // Only the cells reach the page; a preset's controls stay native.
    juce::Array<juce::var> slots;
    // An empty slot becomes a void entry and is not skipped, so a position in the list remains the
    // slot number.
    for (const auto& slot : processor.getPresetSlots())
        slots.add (slot.isObject() ? object ({{"cells", slot.getProperty ("cells", {})}}) : juce::var());
    sink.emitToPage (ids::presets, object ({{"enabled", true}, {"slots", slots}}));
}

void PagePublisher::publishHostPaused()
{
    const auto beat = processor.getAudioHeartbeat();
    const double now = clock.nowMs();
    // The second condition starts the period on the first call, so a host that never runs audio is
    // also reported as paused.
    if (beat != lastHeartbeat || lastHeartbeatChangeMs <= 0.0)
    {
        lastHeartbeat = beat;
        lastHeartbeatChangeMs = now;
    }

    // With the last beat change at 1000 ms, 2499 still counts as running and 2500 as paused.
    const int paused = now - lastHeartbeatChangeMs >= pausedAfterMs ? 1 : 0;
    if (paused == lastSentPaused)
        return;
    lastSentPaused = paused;
    sink.emitToPage (ids::hostPaused, object ({{"paused", paused == 1}}));
}

void PagePublisher::publishStorageText()
{
    const auto text = processor.getStorageText();
    // A text that becomes empty is a change as well and is sent, which lets the page remove its
    // message.
    if (text == lastSentStorageText)
        return;
    lastSentStorageText = text;
    sink.emitToPage (ids::storageError, text);
}
} // namespace solvane
