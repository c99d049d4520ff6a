// Block rendering: the dish clock inside blocks, sample-accurate events, sub-blocks, mono, bypass,
// pings from births, published meters and statistics, no allocation.

#include "AllocationGuard.h"
#include "ProcessorFixture.h"

#include "common/ProcessorTestAccess.h"

using namespace solvane;
using namespace solvane::test;

// Plays notes and blocks through ProcessorRig instances and checks the samples that come out, the
// sounding note, the tick clock and the readings published for the editor. Several tests give two
// or three rigs the same history and then divide the same stretch of time differently, so a
// difference in sound can come only from where the blocks were cut. There are 60 ticks a second:
// 735 samples each at 44.1 kHz and 800 at 48 kHz. The block lengths are chosen against those two
// numbers.
TEST (ProcessorRender, TicksFallOnTheirSamples)
{
    ProcessorRig rig (44100.0, 2048);
    rig.block (512);
    EXPECT_EQ (rig->getTickClock().tickCount, 0u);
    EXPECT_EQ (rig->getLiveDish().tickCount, 0u);

    // 1,024 samples pass the first tick at 735 and leave 289 samples counted towards the second.
    // The 512 samples above stop short of it.
    ProcessorRig second (44100.0, 2048);
    second.block (1024);
    EXPECT_EQ (second->getTickClock().tickCount, 1u);
    EXPECT_DOUBLE_EQ (second->getTickClock().phase, 1024.0 - 735.0);
    EXPECT_EQ (second->getLiveDish().tickCount, 1u);

    // 4,000 is exactly five ticks of 800, so a tick that falls on the block's end belongs to this
    // block and leaves phase 0, not 800.
    ProcessorRig at48 (48000.0, 4096);
    at48.block (4000);
    EXPECT_EQ (at48->getTickClock().tickCount, 5u);
    EXPECT_DOUBLE_EQ (at48->getTickClock().phase, 0.0);
}

TEST (ProcessorRender, ATickInsideABlockEqualsABlockThatEndsOnIt)
{
    // Cutting the host block at the tick is invisible: 1,024 samples in one block sound exactly like
    // 735 + 289, so the part after the tick starts with the new picture of the dish.
    ProcessorRig whole (44100.0, 2048), cut (44100.0, 2048);
    const std::vector<TimedMidi> note { { 0, noteOn (57) } };
    // One second is 60 whole ticks of 735, so both rigs stand at phase 0 here and the next tick
    // falls exactly at the end of the 735-sample block below.
    whole.render (44100, 1024, note);
    cut.render (44100, 1024, note);

    auto a = whole.block (1024);
    auto b1 = cut.block (735);
    auto b2 = cut.block (289);
    juce::AudioBuffer<float> b (2, 1024);
    b.copyFrom (0, 0, b1, 0, 0, 735);
    b.copyFrom (1, 0, b1, 1, 0, 735);
    b.copyFrom (0, 735, b2, 0, 0, 289);
    b.copyFrom (1, 735, b2, 1, 0, 289);
    // Two silent buffers would also be identical, so the sound has to be there first.
    EXPECT_GT (peak (a), 0.0);
    EXPECT_TRUE (identical (a, b));
}

TEST (ProcessorRender, ANoteOnAtSample100IsHeardFromSample100)
{
    // The event cuts the block: what comes before it is rendered without the new note, what comes after
    // sounds exactly as if a block had started there with it. All three play a note first, so that
    // the effects chain is awake in each.
    ProcessorRig held (48000.0, 4096), event (48000.0, 4096), split (48000.0, 4096);
    for (auto* rig : { &held, &event, &split })
        rig->render (48000, 4096, { { 0, noteOn (57) } });

    // The rigs differ from here on: held gets no new note, event gets it inside one block, and
    // split gets it at the start of a second block. 100 + 3,996 makes the same 4,096 samples.
    auto unchanged = held.block (4096);
    auto withEvent = event.block (4096, { { 100, noteOn (69) } });
    auto before = split.block (100);
    auto after = split.block (3996, { { 0, noteOn (69) } });

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 100; ++i)
        {
            // The comparison is exact, without a tolerance: even a rounding difference before
            // sample 100 would mean that the later note had reached back.
            ASSERT_EQ (withEvent.getSample (ch, i), unchanged.getSample (ch, i)) << i;
            ASSERT_EQ (withEvent.getSample (ch, i), before.getSample (ch, i)) << i;
        }
        for (int i = 0; i < 3996; ++i)
            ASSERT_EQ (withEvent.getSample (ch, 100 + i), after.getSample (ch, i)) << i;
    }
    // Without this search the test would also pass if the second note were dropped in both event
    // and split.
    bool differs = false;
    for (int i = 100; i < 4096 && ! differs; ++i)
        differs = withEvent.getSample (0, i) != unchanged.getSample (0, i);
    EXPECT_TRUE (differs);
}

TEST (ProcessorRender, EventsAtOnePositionActInBufferOrder)
{
    ProcessorRig rig (48000.0, 512);
    // Both notes start at sample 10 and the one added last is the one that sounds.
    rig.block (64, { { 10, noteOn (60) }, { 10, noteOn (64) } });
    EXPECT_EQ (rig->getSoundingNote(), 64);

    // The note-off has to act before the note-on of the same pitch. Handled the other way round,
    // the release would come last and end the note just started.
    rig.block (64, { { 5, noteOff (64) }, { 5, noteOn (64) } });
    EXPECT_EQ (rig->getSoundingNote(), 64);

    // 67 starts and ends on one sample. Note 64 is still held, so the sound falls back to it and
    // not to -1.
    rig.block (64, { { 7, noteOn (67) }, { 7, noteOff (67) } });
    EXPECT_EQ (rig->getSoundingNote(), 64);

    // Events past the block's end are still handled, after rendering.
    rig.block (64, { { 200, noteOn (72) } });
    EXPECT_EQ (rig->getSoundingNote(), 72);
}

TEST (ProcessorRender, ALargeHostBlockIsRenderedInPreparedSubBlocks)
{
    // Both are prepared for 1,024 samples, yet big is handed 4,096 at a time. The event at 3,000
    // then lies 952 samples into its third sub-block, the same place it has in small's third
    // block.
    ProcessorRig big (48000.0, 1024), small (48000.0, 1024);
    const std::vector<TimedMidi> phrase { { 10, noteOn (60) }, { 3000, noteOn (67) }, { 9000, noteOff (67) } };
    auto a = big.render (48000, 4096, phrase);
    auto b = small.render (48000, 1024, phrase);
    EXPECT_GT (peak (a), 0.0);
    EXPECT_TRUE (identical (a, b));
    EXPECT_EQ (big->getAudioHeartbeat(), 12u);   // one per host block
    // 48,000 / 1,024 is 46.9, and the shorter last block counts as one too.
    EXPECT_EQ (small->getAudioHeartbeat(), 47u);
}

TEST (ProcessorRender, MonoCarriesTheMeanOfBothSides)
{
    ProcessorRig stereo (48000.0, 512, 2), mono (48000.0, 512, 1);
    // If the one-channel layout were refused, the comparison below would read a stereo side as the
    // mono output.
    ASSERT_EQ (mono->getTotalNumOutputChannels(), 1);
    const std::vector<TimedMidi> note { { 0, noteOn (60) } };
    stereo->getParameters().getParameter ("width")->setValueNotifyingHost (1.0f);
    mono->getParameters().getParameter ("width")->setValueNotifyingHost (1.0f);
    auto s = stereo.render (24000, 512, note);
    auto m = mono.render (24000, 512, note);
    ASSERT_GT (peak (m), 0.0);
    // The mean is formed in double here, so a small tolerance takes up the rounding that an exact
    // comparison would reject.
    for (int i = 0; i < 24000; ++i)
        ASSERT_NEAR (m.getSample (0, i), 0.5 * (s.getSample (0, i) + s.getSample (1, i)), 1e-6) << i;
}

TEST (ProcessorRender, BypassIsSilentIgnoresNoteOnsAndKeepsTheDishAlive)
{
    ProcessorRig rig (48000.0, 512);
    auto out = rig.block (512, { { 0, noteOn (60) } }, true);
    EXPECT_EQ (peak (out), 0.0);
    EXPECT_EQ (rig->getSoundingNote(), -1);

    // The first unbypassed block accepts notes again at once, and 60, ignored during the bypass,
    // does not come back.
    rig.block (512, { { 0, noteOn (62) } });
    EXPECT_EQ (rig->getSoundingNote(), 62);

    // Ten blocks of 512 are 5,120 samples, room for six ticks of 800, so the dish's count must
    // move although the output is silent.
    const auto ticks = rig->getLiveDish().tickCount;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (peak (rig.block (512, {}, true)), 0.0);
    EXPECT_GT (rig->getLiveDish().tickCount, ticks);

    // A held note is still released while bypassed.
    rig.block (512, { { 0, noteOff (62) } }, true);
    EXPECT_EQ (rig->getSoundingNote(), -1);
}

TEST (ProcessorRender, BirthsInOneTickGiveOnePing)
{
    ProcessorRig rig (48000.0, 512);
    rig.render (48000, 512);
    auto activePings = [&] {
        int n = 0;
        for (const auto& p : rig->getLiveEngine().pings)
            n += p.active ? 1 : 0;
        return n;
    };
    // Wait for the seeding's pings to end.
    for (int i = 0; i < 400 && activePings() > 0; ++i)
        rig.block (512);
    // The wait above is bounded at 400 blocks, so pings that do not end stop the test here instead
    // of looping forever.
    ASSERT_EQ (activePings(), 0);

    ProcessorTestAccess::liveDish (*rig).announcedBirths += 5;
    // A block exactly one tick long contains one tick whatever the phase is, so all five births
    // are found together and must share a single ping.
    rig.block (800);
    EXPECT_EQ (activePings(), 1);
}

TEST (ProcessorRender, MetersAndStatisticsArePublished)
{
    ProcessorRig rig (48000.0, 512);
    rig.render (48000 * 3, 512, { { 0, noteOn (60) } });

    const auto stats = rig->getDishStats().load();
    // 144,000 samples are 180 ticks, so the time is 3.0 seconds, derived from the tick count and
    // not from a separate timer.
    EXPECT_DOUBLE_EQ (stats.incubationTime, static_cast<double> (rig->getTickClock().tickCount) / 60.0);
    EXPECT_EQ (stats.spawnCount, rig->getLiveDish().spawnCount);
    EXPECT_GT (stats.spawnCount, 0u);

    float loudest = 0.0f;
    for (int i = 0; i < voiceMeterCount; ++i)
    {
        const auto& voice = rig->getLiveEngine().cellVoices[static_cast<std::size_t> (i)];
        EXPECT_EQ (rig->getVoiceMeters().id (i), static_cast<std::uint32_t> (voice.cellId));
        // take returns the level and clears it, so it is called once into loudest and the second
        // call must find 0.
        loudest = std::max (loudest, rig->getVoiceMeters().take (i));
        EXPECT_EQ (rig->getVoiceMeters().take (i), 0.0f);
    }
    EXPECT_GT (loudest, 0.0f);
}

TEST (ProcessorRender, ScopeRingFollowsTheMonoSum)
{
    ProcessorRig rig (48000.0, 512);
    rig->setScopeOn (true);
    auto out = rig.render (1000, 500, { { 0, noteOn (60) } });
    auto& scope = rig->getScopeBuffer();
    // The write index counts samples from the start, two blocks of 500 here, so index i in the
    // ring is sample i of the output.
    EXPECT_EQ (scope.writeIndex(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ (scope.sample (static_cast<std::uint64_t> (i)), 0.5f * (out.getSample (0, i) + out.getSample (1, i)));
}

TEST (ProcessorRender, RenderingDoesNotAllocate)
{
    ProcessorRig rig (48000.0, 256);
    rig->setScopeOn (true);
    for (const char* id : { "reverb", "delay", "chorus", "shimmer", "sub", "phaser", "sat", "formant" })
        rig->getParameters().getParameter (id)->setValueNotifyingHost (0.7f);
    // A second of sound with the effects turned up comes before the guard, so work done on first
    // use is not counted.
    rig.render (48000, 256, { { 0, noteOn (60) } });

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (64), 10);
    midi.addEvent (cc (1, 90), 20);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 30);
    midi.addEvent (noteOff (64), 200);
    // The audio buffer and the MIDI events are built before this line because filling them may
    // allocate. Counting starts here, and 400 blocks of 256 samples then cover 128 ticks as well
    // as the note, controller and pitch wheel events.
    AllocationGuard guard;
    {
        const juce::ScopedLock sl (rig->getCallbackLock());
        for (int i = 0; i < 400; ++i)
            rig->processBlock (buffer, midi);
    }
    EXPECT_EQ (guard.count(), 0u);
}
