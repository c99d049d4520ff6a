/*
 * Turns MIDI messages and the page's own key into changes of noteStack, then has
 * updateSoundingNote bring the live engine into line with the stack's current note. The stack must
 * change first, because updateSoundingNote reads only its result. soundingNote records what was
 * last started, or -1, and decides whether a new key glides. The page's methods take the callback
 * lock themselves; the MIDI handlers take none and run inside processBlock.
 */
#include "plugin/Processor.h"

#include "plugin/NoteFrequency.h"

#include <cmath>

namespace solvane
{
void SolvaneAudioProcessor::handleMidiEvent (const juce::MidiMessageMetadata& event) noexcept
{
    // System exclusive and anything else longer than a channel message plays no part.
    if (event.numBytes < 1 || event.numBytes > 3)
        return;
    handleMidiMessage (juce::MidiMessage (event.data, event.numBytes, static_cast<double> (event.samplePosition)));
}

void SolvaneAudioProcessor::handleMidiMessage (const juce::MidiMessage& message) noexcept
{
    const auto* bytes = message.getRawData();
    const int size = message.getRawDataSize();
    if (size < 1)
        return;

    // The low four bits, the channel, are dropped. A data byte missing from a short message reads
    // as 0.
    const int status = bytes[0] & 0xf0;
    const int data1 = size > 1 ? (bytes[1] & 0x7f) : 0;
    const int data2 = size > 2 ? (bytes[2] & 0x7f) : 0;

    // Every channel plays.
    switch (status)
    {
        case 0x90:
            if (data2 > 0)
            {
                // Refused before it reaches the stack, so a key pressed during bypass cannot start
                // sounding later when another key is lifted.
                if (bypassed)
                    return;
                // Must be read before updateSoundingNote overwrites it: a key pressed while
                // another note sounds glides, a first key does not.
                const bool glide = soundingNote.load() >= 0;
                noteStack.noteOn (std::min (data1, 127), static_cast<float> (data2) / 127.0f);
                updateSoundingNote (glide);
                return;
            }
            [[fallthrough]];
        case 0x80:
            noteStack.noteOff (std::min (data1, 127));
            updateSoundingNote (true);
            return;

        case 0xe0:
        {
            // Two 7-bit halves centred on 8192, spanning two semitones each way: data bytes 0 and
            // 64 give bend 0 and ratio 1.0, while 0 and 0 give -8192 and about 0.891.
            const int bend = (data2 * 128 + data1) - 8192;
            liveEngine.setPitchBend (std::pow (2.0, (bend / 8192.0 * 2.0) / 12.0));
            return;
        }

        case 0xb0:
            switch (data1)
            {
                case 1:
                    liveEngine.setModulation (data2 / 127.0 * 0.25);
                    return;
                case 64:
                {
                    // Only a change from down to up looks up the sounding note again; repeated
                    // values below 64 do not restart it.
                    const bool was = noteStack.sustainDown;
                    noteStack.setSustainPedal (data2 >= 64);
                    if (was && data2 < 64)
                        updateSoundingNote (true);
                    return;
                }
                case 120:
                    allSoundOff (true);
                    return;
                case 121:
                    liveEngine.setPitchBend (1.0);
                    liveEngine.setModulation (0.0);
                    if (noteStack.sustainDown)
                    {
                        noteStack.setSustainPedal (false);
                        updateSoundingNote (true);
                    }
                    return;
                case 123:
                    noteStack.allNotesOff();
                    updateSoundingNote (noteStack.uiNote >= 0);
                    return;
                default:
                    return;
            }

        default:
            return;
    }
}

void SolvaneAudioProcessor::updateSoundingNote (bool glide) noexcept
{
    // With no note left the engine is released even when unprepared; starting one needs a prepared
    // engine.
    const auto current = noteStack.currentNote();
    if (! current.has_value() || current->note < 0)
    {
        liveEngine.releaseNote();
        soundingNote.exchange (-1);
        return;
    }
    if (! prepared.load())
        return;

    // A note the user plays always wins over an auditioned preset.
    presetPreview.startRequested = false;
    presetPreview.stopRequested = false;
    presetPreview.pendingToken = 0;
    // The preview is left to fade; finishPresetPreviewIfSilent clears its playing state later.
    // With the request flag already down, no queued preview follows it.
    if (presetPreview.playing)
        previewEngine.quickRelease();

    const auto controls = getParameterSnapshot();
    // Controls go in before noteOn, so the note starts with the current parameter values.
    liveEngine.setControls (controls);
    liveEngine.noteOn (liveDish, noteFrequency (current->note), current->velocity, glide);
    soundingNote.exchange (current->note);
}

void SolvaneAudioProcessor::allSoundOff (bool hardStop) noexcept
{
    noteStack.allNotesOff();
    // A key held on the page outlives the MIDI clear and is sounded again instead of being cut.
    if (noteStack.uiNote >= 0)
    {
        updateSoundingNote (true);
        return;
    }
    if (hardStop)
    {
        liveEngine.quickRelease();
        // This path bypasses updateSoundingNote, so the record is cleared by hand; otherwise the
        // next key would glide from a silenced note.
        soundingNote.exchange (-1);
    }
    else
    {
        updateSoundingNote (false);
    }
}

void SolvaneAudioProcessor::uiNoteOn (int note)
{
    const juce::ScopedLock sl (getCallbackLock());
    const bool glide = soundingNote.load() >= 0;
    noteStack.setUiNote (note);
    updateSoundingNote (glide);
}

void SolvaneAudioProcessor::uiNoteOff()
{
    const juce::ScopedLock sl (getCallbackLock());
    noteStack.clearUiNote();
    updateSoundingNote (true);
}

void SolvaneAudioProcessor::releasePageHolds()
{
    const juce::ScopedLock sl (getCallbackLock());
    // Without this test, a note held by MIDI alone would be started again.
    if (noteStack.uiNote >= 0)
    {
        noteStack.clearUiNote();
        updateSoundingNote (true);
    }
    if (presetPreview.startRequested || presetPreview.playing)
    {
        previewEngine.reset();
        presetPreview.clearRequestAndPlayState();
    }
}

void SolvaneAudioProcessor::releaseEditorHolds (const std::vector<Species>& available)
{
    const juce::ScopedLock sl (getCallbackLock());
    scopeBuffer.scopeOn.store (false, std::memory_order_relaxed);
    liveDish.setStirring (false);
    if (noteStack.uiNote >= 0)
    {
        noteStack.clearUiNote();
        updateSoundingNote (true); // held MIDI keys keep sounding
    }
    previewEngine.reset();
    presetPreview.clearRequestAndPlayState();
    pipettePaused.exchange (false);
    // Comes after the pause is lifted, so an empty dish gets its countdown. The list is passed in,
    // so it need not be built under the lock.
    chooseReseedSpecies (available);
}
} // namespace solvane
