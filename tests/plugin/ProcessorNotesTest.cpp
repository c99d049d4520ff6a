// Note intake: last-note priority, the page keyboard, pedal, controllers and channel-mode messages.

#include "ProcessorFixture.h"

#include <cmath>

using namespace solvane;
using namespace solvane::test;

namespace
{
struct NotesRig : ProcessorRig
{
    // Handles the messages in one short block, as MIDI from the host.
    void send (std::vector<juce::MidiMessage> messages)
    {
        // The messages share position 0. A MidiBuffer keeps events of equal position in the order
        // they were added, and the tests that send pedal, note-on and note-off together depend on
        // that.
        std::vector<TimedMidi> events;
        for (auto& m : messages)
            events.push_back ({ 0, m });
        block (32, events);
    }
    const SynthEngine& engine() { return processor->getLiveEngine(); }
    int sounding() { return processor->getSoundingNote(); }
};
} // namespace

TEST (ProcessorNotes, LastNoteWinsAndEarlierKeysReturn)
{
    NotesRig rig;
    rig.send ({ noteOn (60, 0.5f) });
    EXPECT_EQ (rig.sounding(), 60);
    rig.send ({ juce::MidiMessage::noteOn (7, 64, 1.0f) }); // any channel plays
    EXPECT_EQ (rig.sounding(), 64);
    // Note 64 lies five semitones below A4, which is note 69 at 440 Hz.
    EXPECT_DOUBLE_EQ (rig.engine().targetFrequency, 440.0 * std::pow (2.0, -5.0 / 12.0));
    EXPECT_NEAR (rig.engine().velocity, 1.0, 1e-6);

    rig.send ({ noteOff (64) });
    // Key 60 was held all along, so it returns without a new note-on. Its 0.5 had become MIDI
    // velocity 64 (63.5 rounded), hence 64/127.
    EXPECT_EQ (rig.sounding(), 60);
    EXPECT_NEAR (rig.engine().velocity, 64.0 / 127.0, 1e-6); // its own velocity again

    rig.send ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) }); // velocity 0 is a note-off
    EXPECT_EQ (rig.sounding(), -1);
    EXPECT_FALSE (rig.engine().gate);
}

TEST (ProcessorNotes, PitchBendAndModulation)
{
    NotesRig rig;
    struct Case
    {
        int value;
        double ratio;
    };
    // The bend range is two semitones each way around 0x2000. The top value is 8,191 steps above
    // the centre, not 8,192, so it stays just short of two semitones, while the bottom reaches
    // them in full.
    const Case bends[] = {
        { 0x3fff, std::pow (2.0, (8191.0 / 8192.0 * 2.0) / 12.0) },
        { 0x0000, std::pow (2.0, -2.0 / 12.0) },
        { 0x2000, 1.0 },
    };
    for (const auto& c : bends)
    {
        rig.send ({ juce::MidiMessage::pitchWheel (3, c.value) });
        EXPECT_DOUBLE_EQ (rig.engine().pitchBend, c.ratio) << c.value;
    }
    // The full wheel gives a modulation of 0.25, not 1.
    rig.send ({ cc (1, 127) });
    EXPECT_DOUBLE_EQ (rig.engine().modulation, 0.25);
    rig.send ({ cc (1, 0) });
    EXPECT_DOUBLE_EQ (rig.engine().modulation, 0.0);
}

TEST (ProcessorNotes, SustainPedalKeepsReleasedKeys)
{
    NotesRig rig;
    // The pedal goes down before the key is released, all in one block, so the note-off has to
    // find the pedal already held.
    rig.send ({ cc (64, 127), noteOn (60), noteOff (60) });
    EXPECT_EQ (rig.sounding(), 60);
    rig.send ({ cc (64, 0) });
    EXPECT_EQ (rig.sounding(), -1);

    // Reset all controllers with the pedal down releases the sustained keys too.
    rig.send ({ juce::MidiMessage::pitchWheel (1, 0), cc (1, 100), cc (64, 100), noteOn (62), noteOff (62) });
    EXPECT_EQ (rig.sounding(), 62);
    rig.send ({ cc (121, 0) });
    EXPECT_EQ (rig.sounding(), -1);
    EXPECT_DOUBLE_EQ (rig.engine().pitchBend, 1.0);
    EXPECT_DOUBLE_EQ (rig.engine().modulation, 0.0);
}

TEST (ProcessorNotes, AllSoundOffCutsAndAllNotesOffReleases)
{
    NotesRig rig;
    rig.send ({ noteOn (60) });
    // Gives the voices 100 ms to sound, so that the cut has something to silence.
    rig.block (4800);
    rig.send ({ cc (120, 0) });
    EXPECT_EQ (rig.sounding(), -1);
    rig.block (48 * 8); // 8 ms later every cell voice is quiet
    for (const auto& v : rig.engine().cellVoices)
        EXPECT_FALSE (v.isSounding());

    rig.send ({ noteOn (60), noteOn (64) });
    // Both keys must go at once: letting go of 64 alone would bring 60 back.
    rig.send ({ cc (123, 0) });
    EXPECT_EQ (rig.sounding(), -1);
    EXPECT_FALSE (rig->getNoteStack().currentNote().has_value());
}

TEST (ProcessorNotes, PageNoteWinsOverMidiAndIsClamped)
{
    NotesRig rig;
    rig.send ({ noteOn (50) });
    // 200 is clamped to 127, and a page note plays at full velocity.
    rig->uiNoteOn (200);
    EXPECT_EQ (rig.sounding(), 127);
    EXPECT_DOUBLE_EQ (rig.engine().velocity, 1.0);

    rig.send ({ noteOn (55) }); // recorded, but the page keeps the voice
    EXPECT_EQ (rig.sounding(), 127);
    // The held MIDI keys 50 and 55 are forgotten all the same, which shows when the page lets go
    // below.
    rig.send ({ cc (120, 0), cc (123, 0) }); // neither silences the page's note
    EXPECT_EQ (rig.sounding(), 127);

    rig->uiNoteOn (-5);
    EXPECT_EQ (rig.sounding(), 0);
    rig->uiNoteOff();
    EXPECT_EQ (rig.sounding(), -1); // the MIDI keys were cleared by all-notes-off

    rig.send ({ noteOn (57) });
    rig->uiNoteOn (70);
    // The page gives up the voice and the MIDI key still held, 57, takes it back.
    rig->releasePageHolds();
    EXPECT_EQ (rig.sounding(), 57);
}

TEST (ProcessorNotes, AFirstPageKeyStartsWithoutGlideASecondGlides)
{
    NotesRig rig;
    rig->uiNoteOn (60);
    // Nothing sounded before, so there is no pitch to glide from and the frequency is at its
    // target at once: note 60, nine semitones below A4.
    EXPECT_DOUBLE_EQ (rig.engine().glideRemaining, 0.0);
    EXPECT_DOUBLE_EQ (rig.engine().currentFrequency, 440.0 * std::pow (2.0, -9.0 / 12.0));
    // The first key is still down, so the pitch now travels from note 60 to the new target, three
    // semitones above A4.
    rig->uiNoteOn (72);
    EXPECT_GT (rig.engine().glideRemaining, 0.0);
    EXPECT_DOUBLE_EQ (rig.engine().targetFrequency, 440.0 * std::pow (2.0, 3.0 / 12.0));
}

TEST (ProcessorNotes, BypassIgnoresNoteOnsOnly)
{
    NotesRig rig;
    // The note-on is not even recorded; otherwise the key could start to sound once the bypass
    // ends.
    rig.block (32, { { 0, noteOn (60) } }, true);
    EXPECT_EQ (rig.sounding(), -1);
    EXPECT_FALSE (rig->getNoteStack().currentNote().has_value());

    rig.send ({ noteOn (60), cc (64, 127) });
    // The release is still taken in during bypass. If it were lost, the note would hang after the
    // pedal goes up.
    rig.block (32, { { 0, noteOff (60) } }, true);
    EXPECT_EQ (rig.sounding(), 60);              // the pedal holds it
    rig.block (32, { { 0, cc (64, 0) } }, true); // the pedal acts while bypassed
    EXPECT_EQ (rig.sounding(), -1);
}

TEST (ProcessorNotes, UnpreparedNotesChangeTheStackButStartNothing)
{
    SolvaneAudioProcessor processor;
    // Without a preparation the key is remembered in the stack but no voice starts.
    processor.uiNoteOn (64);
    EXPECT_EQ (processor.getSoundingNote(), -1);
    ASSERT_TRUE (processor.getNoteStack().currentNote().has_value());
    EXPECT_EQ (processor.getNoteStack().currentNote()->note, 64);
}
