/*
 * Plays short text scripts into a NoteStack and checks which note sounds, at what velocity, and
 * how many keys stay listed. Each scenario runs on its own stack: its steps are parsed and
 * forwarded one by one, and only the final state is compared. A second test reads the stack's
 * fields directly to tell what allNotesOff keeps from what reset clears, and then fills the stack
 * with every key.
 */
#include "engine/voices/NoteStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace solvane
{
namespace
{
    // A scenario as a list of steps: "on N V", "off N", "pedal 1|0", "ui N", "uioff", "alloff", "reset".
    struct Scenario
    {
        const char* name;
        std::vector<std::string> steps;
        int note;         // -1: nothing sounds
        // Not compared when note is -1, as there is no current note to read it from.
        float velocity;
        // Keys listed in order, held or sustained. The page note is not among them: "on 60", "ui
        // 72" ends with 1.
        int count;
    };

    // Returns void because FAIL() needs that. An unknown verb ends only this step; the scenario's
    // later steps still run.
    void run (NoteStack& stack, const std::string& step)
    {
        char verb[16] {};
        int a = 0;
        float b = 0.0f;
        // The width 15 leaves room for the terminator in verb. The verb itself counts towards
        // read, so "on 60" gives 2 and plays at velocity 1, while "on 60 0.5" gives 3.
        const int read = std::sscanf (step.c_str(), "%15s %d %f", verb, &a, &b);
        const std::string v = verb;
        if (v == "on")
            stack.noteOn (a, read >= 3 ? b : 1.0f);
        else if (v == "off")
            stack.noteOff (a);
        else if (v == "pedal")
            stack.setSustainPedal (a != 0);
        else if (v == "ui")
            stack.setUiNote (a);
        else if (v == "uioff")
            stack.clearUiNote();
        else if (v == "alloff")
            stack.allNotesOff();
        else if (v == "reset")
            stack.reset();
        else
            FAIL() << "unknown step " << step;
    }
} // namespace

TEST (NoteStack, DecidesTheSoundingNote)
{
    // The pedal case after "alloff" presses and releases 62 because a pedal still down would
    // sustain that key, leaving it sounding with a count of 1.
    const Scenario scenarios[] = {
        { "nothing held", {}, -1, 1.0f, 0 },
        { "last note wins", { "on 60 0.5", "on 64 0.8" }, 64, 0.8f, 2 },
        { "back to the earlier key with its own velocity", { "on 60 0.5", "on 64 0.8", "off 64" }, 60, 0.5f, 1 },
        { "a key pressed twice is listed once, at the end", { "on 60", "on 64", "on 60 0.3" }, 60, 0.3f, 2 },
        { "releasing a key that is not on top", { "on 60", "on 64 0.7", "off 60" }, 64, 0.7f, 1 },
        { "pedal keeps a released key", { "pedal 1", "on 60 0.6", "off 60" }, 60, 0.6f, 1 },
        { "pedal up drops sustained keys", { "pedal 1", "on 60", "off 60", "pedal 0" }, -1, 1.0f, 0 },
        { "pedal up falls back to the key still held",
          { "pedal 1", "on 60 0.4", "on 64", "off 64", "pedal 0" }, 60, 0.4f, 1 },
        { "with the pedal down the released top key keeps sounding", { "pedal 1", "on 60", "on 64 0.9", "off 64" }, 64, 0.9f, 2 },
        { "page note wins over MIDI", { "on 60 0.5", "ui 72" }, 72, 1.0f, 1 },
        { "page note released: MIDI takes over", { "on 60 0.5", "ui 72", "uioff" }, 60, 0.5f, 1 },
        { "page note is clamped", { "ui 200" }, 127, 1.0f, 0 },
        { "page note is clamped from below", { "ui -5" }, 0, 1.0f, 0 },
        { "all notes off keeps the page note", { "on 60", "ui 72", "alloff" }, 72, 1.0f, 0 },
        { "all notes off releases the pedal", { "pedal 1", "on 60", "off 60", "alloff", "on 62", "off 62" }, -1, 1.0f, 0 },
        { "notes above 127 count as 127", { "on 300 0.2" }, 127, 0.2f, 1 },
        { "negative notes are ignored", { "on -1 0.2", "on -128", "off -3" }, -1, 1.0f, 0 },
        { "negative note-off leaves the stack alone", { "on 60 0.5", "off -60" }, 60, 0.5f, 1 },
        { "reset forgets everything", { "on 60 0.5", "ui 70", "pedal 1", "reset", "on 61" }, 61, 1.0f, 1 },
    };

    for (const auto& s : scenarios)
    {
        NoteStack stack;
        for (const auto& step : s.steps)
            run (stack, step);
        const auto current = stack.currentNote();
        if (s.note < 0)
        {
            EXPECT_FALSE (current.has_value()) << s.name;
        }
        else
        {
            // Must be fatal, since the next lines dereference current. A failure here also skips
            // the remaining scenarios.
            ASSERT_TRUE (current.has_value()) << s.name;
            EXPECT_EQ (current->note, s.note) << s.name;
            EXPECT_FLOAT_EQ (current->velocity, s.velocity) << s.name;
        }
        EXPECT_EQ (stack.count, s.count) << s.name;
        // The first count entries of order must each be backed by a held or sustained flag, so no
        // dropped key lingers in the list.
        for (int i = 0; i < stack.count; ++i)
        {
            const auto n = static_cast<std::size_t> (stack.order[static_cast<std::size_t> (i)]);
            EXPECT_TRUE (stack.held[n] || stack.sustained[n]) << s.name;
        }
    }
}

TEST (NoteStack, VelocitiesSurviveAllNotesOffButNotReset)
{
    NoteStack stack;
    stack.noteOn (60, 0.25f);
    stack.allNotesOff();
    // The velocity outlives the key's place in the list; only reset puts it back to 1.
    EXPECT_FLOAT_EQ (stack.velocities[60], 0.25f);
    EXPECT_FALSE (stack.sustainDown);
    stack.reset();
    EXPECT_FLOAT_EQ (stack.velocities[60], 1.0f);
    EXPECT_EQ (stack.uiNote, -1);

    // All 128 keys held at once fit.
    for (int n = 0; n < 128; ++n)
        stack.noteOn (n, 1.0f);
    EXPECT_EQ (stack.count, 128);
    // With no page note set, the last key pressed wins even when the list is full.
    EXPECT_EQ (stack.currentNote()->note, 127);
}
} // namespace solvane
