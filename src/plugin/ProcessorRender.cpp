/*
 * Renders each host block in double precision, in chunks no longer than the prepared size, and
 * cuts each chunk into parts at MIDI events and dish ticks. Voices are rendered up to a cut, then
 * the dish steps and the engine takes its new picture. A finished chunk goes through the effects,
 * then to the scope ring and the host's buffer. A preset preview runs on a second engine and is
 * mixed in before the effects. tickDish and publishDishStats also serve advanceIdleDish, which
 * steps the dish while no blocks arrive.
 */
#include "plugin/Processor.h"

#include "plugin/NoteFrequency.h"

#include <cmath>

namespace solvane
{
void SolvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Everything inside goes on (the dish lives, tails ring out, note-offs act); only note-ons are
    // ignored, and the host hears silence.
    bypassed = true;
    processBlock (buffer, midi);
    bypassed = false;
    // processBlock has written the tails into the buffer by now, so clearing has to come last.
    buffer.clear();
}

void SolvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    // Counted even when unprepared: advanceIdleDish takes a count unchanged for 250 ms as a sign
    // that the host has stopped.
    audioHeartbeat.fetch_add (1);
    buffer.clear();

    const int n = buffer.getNumSamples();
    if (preparedBlockSize < 1 || n < 0)
        return;

    // Runs before the controls are set, so a preview starting in this block has its own values in
    // the effects from the first sample.
    startPendingPresetPreview();

    const auto controls = getParameterSnapshot();
    fxChain.setControls (presetPreview.playing ? presetPreview.activeControls : controls);
    liveEngine.setControls (controls);
    if (presetPreview.playing)
        previewEngine.setControls (presetPreview.activeControls);

    auto event = midi.cbegin();
    const auto eventsEnd = midi.cend();

    double* const left = renderBuffer.getWritePointer (0);
    double* const right = renderBuffer.getWritePointer (1);
    double* const auxLeft = auxBuffer.getWritePointer (0);
    double* const auxRight = auxBuffer.getWritePointer (1);
    const int outputChannels = buffer.getNumChannels();

    // A host block may exceed the prepared size: 1000 samples with 512 prepared run as chunks of
    // 512 and 488.
    for (int s = 0; s < n; s += preparedBlockSize)
    {
        const int m = std::min (preparedBlockSize, n - s);

        for (int p = 0; p < m;)
        {
            const int t = s + p;
            // Takes every event due by now, so the next one lies beyond t and the part below is at
            // least one sample long.
            for (; event != eventsEnd && (*event).samplePosition <= t; ++event)
                handleMidiEvent (*event);

            int k = m - p;
            if (event != eventsEnd)
                k = std::min (k, (*event).samplePosition - t);

            // A part never crosses more than one tick boundary and ends on one when it can, so the
            // voices take each new picture of the dish at its exact sample.
            const double untilTick = tickClock.samplesPerTick - tickClock.phase;
            // Rounding up keeps the loop moving: with 0.5 samples left to the tick, truncation
            // would give a part of length 0 and p would never advance. With 800 samples per tick
            // and phase 790.5, the part is at most 10 samples.
            k = std::min (k, untilTick > 0.0 ? static_cast<int> (std::ceil (untilTick)) : 1);

            renderVoices (liveEngine, left + p, right + p, k);
            if (presetPreview.playing)
            {
                // The preview is rendered from the start of the auxiliary buffer for each part,
                // then added at offset p. The buffer is free again for pings once the parts are
                // done.
                renderVoices (previewEngine, auxLeft, auxRight, k);
                for (int i = 0; i < k; ++i)
                {
                    left[p + i] += auxLeft[i];
                    right[p + i] += auxRight[i];
                }
            }
            p += k;

            if (const auto ticks = tickClock.advance (static_cast<std::uint64_t> (k)); ticks > 0)
            {
                for (std::uint32_t i = 0; i < ticks; ++i)
                    tickDish();
                liveEngine.updateFromDish (liveDish, false);
                // One ping for each announced birth, after the engine has the new picture.
                for (auto births = liveDish.takeAnnouncedBirths(); births > 0; --births)
                    liveEngine.triggerPing();
                snapshotBuffer.publish (liveDish);
                publishVoiceMeters();
                publishDishStats();
            }
        }

        // Null pointers tell the effects that there is no auxiliary input for this chunk.
        const double* auxInLeft = nullptr;
        const double* auxInRight = nullptr;
        if (liveEngine.hasActivePreviewsOrPings())
        {
            auxBuffer.setNotClear();
            liveEngine.renderPreviewVoices (auxLeft, auxRight, m);
            liveEngine.renderPings (auxLeft, auxRight, m);
            auxInLeft = auxLeft;
            auxInRight = auxRight;
        }

        fxChain.process (left, right, static_cast<std::size_t> (m), auxInLeft, auxInRight);

        finishPresetPreviewIfSilent();

        if (scopeBuffer.scopeOn.load (std::memory_order_relaxed))
        {
            auto w = scopeBuffer.scopeWriteIndex.load (std::memory_order_relaxed);
            for (int i = 0; i < m; ++i)
            {
                scopeBuffer.scopeRing[w].store (static_cast<float> ((left[i] + right[i]) * 0.5), std::memory_order_relaxed);
                // The mask wraps the index only if scopeRingSize is a power of two: with size 8, 7
                // + 1 becomes 0.
                w = (w + 1) & (scopeRingSize - 1);
            }
            // The release store comes after the samples, so a reader that acquires the index also
            // sees the samples written before it.
            scopeBuffer.scopeWriteIndex.store (w, std::memory_order_release);
        }

        if (outputChannels >= 2)
        {
            float* outLeft = buffer.getWritePointer (0, s);
            float* outRight = buffer.getWritePointer (1, s);
            for (int i = 0; i < m; ++i)
            {
                outLeft[i] = static_cast<float> (left[i]);
                outRight[i] = static_cast<float> (right[i]);
            }
        }
        else if (outputChannels == 1)
        {
            float* out = buffer.getWritePointer (0, s);
            for (int i = 0; i < m; ++i)
                out[i] = static_cast<float> ((left[i] + right[i]) * 0.5);
        }
    }

    // Events at or past the block's end still act, as do those of an empty block, so a late
    // note-off is not lost.
    for (; event != eventsEnd; ++event)
        handleMidiEvent (*event);
}

void SolvaneAudioProcessor::renderVoices (SynthEngine& engine, double* left, double* right, int numSamples) noexcept
{
    engine.renderCellVoices (left, right, numSamples);
}

void SolvaneAudioProcessor::tickDish() noexcept
{
    liveDish.tick();

    // Counts down only from above 0, so -1 and 0 stay idle. The dish is tested again on the last
    // tick because cells may have arrived or the pipette been switched on since arming.
    if (reseedCountdown > 0 && --reseedCountdown == 0)
        if (! pipettePaused.load() && liveDish.isQueueDone() && liveDish.countLiveCells() == 0)
            liveDish.spawnAt (reseedSpecies.motif, reseedSpecies.colour, 0.0, 0.0, 0.0, 0.0);
}

void SolvaneAudioProcessor::publishDishStats() noexcept
{
    dishStats.store ({ liveDish.mergeCount, liveDish.splitCount, liveDish.spawnCount,
                       static_cast<double> (tickClock.tickCount) / 60.0 });
}

void SolvaneAudioProcessor::publishVoiceMeters() noexcept
{
    // Peaks are scaled by the square root of the live cell count, taken as at least 1: with 4
    // cells a peak of 0.2 is shown as 0.4. Each peak is then zeroed, so the next reading covers
    // only the time since this one.
    const double g = std::sqrt (static_cast<double> (std::max<std::uint64_t> (1, liveEngine.liveCells)));
    for (int i = 0; i < SynthEngine::cellVoiceCount; ++i)
    {
        auto& voice = liveEngine.cellVoices[static_cast<std::size_t> (i)];
        double v = voice.peak * g;
        voice.peak = 0.0;
        if (! std::isfinite (v))
            v = 0.0;
        voiceMeters.raise (i, static_cast<std::uint32_t> (voice.cellId), static_cast<float> (v));
    }
}

void SolvaneAudioProcessor::startPendingPresetPreview() noexcept
{
    auto& pp = presetPreview;
    // A request made during a preview stays pending until finishPresetPreviewIfSilent calls here
    // again.
    if (! pp.startRequested || pp.playing)
        return;

    pp.activeControls = pp.requestedControls;
    previewEngine.reset();
    previewEngine.unassignAllVoices();
    previewEngine.setControls (pp.activeControls);
    previewEngine.updateFromDish (previewDish, true);
    previewEngine.noteOn (previewDish, noteFrequency (pp.note), 1.0, false);
    // A stop that arrived before the start still lets the attack be heard.
    if (pp.stopRequested)
        previewEngine.releaseNoteAfterAttack();
    // If the note woke no voice, playing stays false and the token 0, yet the request is used up
    // and is not retried.
    pp.playing = previewEngine.hasActiveVoices();
    pp.playingToken = pp.playing ? pp.pendingToken : 0;
    pp.startRequested = false;
    pp.stopRequested = false;
    pp.pendingToken = 0;
}

void SolvaneAudioProcessor::finishPresetPreviewIfSilent() noexcept
{
    if (! presetPreview.playing)
        return;
    for (const auto& voice : previewEngine.cellVoices)
        if (voice.isSounding())
            return;

    previewEngine.reset();
    // Must be cleared before the call below, which does nothing while a preview counts as playing.
    presetPreview.playing = false;
    presetPreview.playingToken = 0;
    startPendingPresetPreview();
}
} // namespace solvane
