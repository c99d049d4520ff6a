// Preparing, resetting and releasing: sanitised numbers, the dish clock across rate changes, the
// one-time seeding and deferred start, and running out of memory half way.

#include "AllocationGuard.h"
#include "ProcessorFixture.h"
#include "common/MessagePump.h"

#include <limits>

using namespace solvane;
using namespace solvane::test;

TEST (ProcessorPrepare, SanitisesRateAndBlockSize)
{
    struct Case
    {
        double rate;
        int block;
        double expectedSamplesPerTick;
        int expectedBlock;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A rate outside 1,000 to 384,000 Hz is replaced by 44,100 and not moved to the nearest limit:
    // 735 samples per tick is 44,100 / 60, for 500 Hz as for 400,000. The block size is clamped
    // instead, to 1..65,536, so -1 becomes 1 and 1,000,000 becomes 65,536. The rows at 1,000 and
    // 384,000 show that both limits themselves are accepted.
    const Case cases[] = {
        { 0.0, 0, 735.0, 1 },          { -48000.0, -1, 735.0, 1 },        { nan, 512, 735.0, 512 },
        { 500.0, 1000000, 735.0, 65536 }, { 400000.0, 64, 735.0, 64 },   { 1000.0, 65536, 1000.0 / 60.0, 65536 },
        { 384000.0, 1, 6400.0, 1 },    { std::numeric_limits<double>::infinity(), 7, 735.0, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.block));
        SolvaneAudioProcessor processor;
        processor.prepareToPlay (c.rate, c.block);
        EXPECT_TRUE (processor.isPrepared());
        EXPECT_EQ (processor.getPreparedBlockSize(), c.expectedBlock);
        EXPECT_DOUBLE_EQ (processor.getTickClock().samplesPerTick, c.expectedSamplesPerTick);
        // The scope must be told the rate actually used, not the one the host asked for.
        EXPECT_DOUBLE_EQ (processor.getScopeBuffer().scopeSampleRate.load(), c.expectedSamplesPerTick * 60.0);
    }
}

TEST (ProcessorPrepare, TickPhaseKeepsItsFractionAcrossARateChange)
{
    ProcessorRig rig (44100.0, 512);
    // 367 samples are less than one tick of 735, so they stay as phase. At twice the rate a tick
    // has 1,470 samples and the same fraction is 734.
    rig.block (367);
    const auto ticksBefore = rig->getTickClock().tickCount;
    EXPECT_DOUBLE_EQ (rig->getTickClock().phase, 367.0);

    rig->prepareToPlay (88200.0, 512);
    EXPECT_DOUBLE_EQ (rig->getTickClock().samplesPerTick, 1470.0);
    EXPECT_DOUBLE_EQ (rig->getTickClock().phase, 734.0);
    EXPECT_EQ (rig->getTickClock().tickCount, ticksBefore);
}

TEST (ProcessorPrepare, SeedsTheDishOnceAndPostsTheDeferredStartOnce)
{
    SolvaneAudioProcessor processor;
    // Construction alone leaves the dish empty; the first preparation fills it.
    EXPECT_FALSE (processor.isDishSeeded());
    EXPECT_EQ (processor.getLiveDish().countLiveCells(), 0);

    processor.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (processor.isDishSeeded());
    EXPECT_EQ (processor.getLiveDish().countLiveCells(), 1); // the first cell at the centre, the rest queued
    // The preparation merely posts the start of the store, which happens when the message queue is
    // run further down.
    EXPECT_FALSE (processor.isStoreStarted());

    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const juce::ScopedLock sl (processor.getCallbackLock());
        // 200 blocks of 256 samples are 64 ticks at 48 kHz, so the dish has moved on and a second
        // seeding would show in the tick count or the first cell's id.
        for (int i = 0; i < 200; ++i)
            processor.processBlock (buffer, midi);
    }
    const auto dishTicks = processor.getLiveDish().tickCount;
    const auto firstId = processor.getLiveDish().cell (0).id;
    const int live = processor.getLiveDish().countLiveCells();

    processor.prepareToPlay (44100.0, 512);
    processor.releaseResources();
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.getLiveDish().tickCount, dishTicks);
    EXPECT_EQ (processor.getLiveDish().cell (0).id, firstId);
    EXPECT_EQ (processor.getLiveDish().countLiveCells(), live);

    // Three preparations, one deferred start.
    deliverPendingMessages();
    EXPECT_TRUE (processor.isStoreStarted());
}

TEST (ProcessorPrepare, DeferredStartQueuedBeforeDestructionDoesNothing)
{
    auto processor = std::make_unique<SolvaneAudioProcessor>();
    processor->prepareToPlay (48000.0, 256);
    processor.reset(); // the posted start is still queued

    // Runs the queued call; it finds its owner gone.
    deliverPendingMessages();
    SUCCEED();
}

TEST (ProcessorPrepare, RunningOutOfMemoryLeavesTheInstanceSilentUntilALaterPreparation)
{
    // The failure moves deeper into the preparation from round to round, beginning with its very
    // first allocation.
    for (const long failAfter : { 0L, 3L, 40L, 400L })
    {
        SCOPED_TRACE (failAfter);
        SolvaneAudioProcessor processor;
        bool failed = false;
        {
            // The guard covers the preparation alone. The result is copied out before it ends,
            // because the checks and buffers below allocate too and would otherwise run into the
            // same failure.
            AllocationGuard guard (failAfter);
            processor.prepareToPlay (48000.0, 512);
            failed = guard.failed();
        }
        if (! failed)
            continue; // the preparation needed fewer allocations than that

        // The exception stays inside prepareToPlay, and what was half built counts as not
        // prepared. The dish is still unseeded, so the later preparation can seed it.
        EXPECT_FALSE (processor.isPrepared());
        EXPECT_EQ (processor.getPreparedBlockSize(), 0);
        EXPECT_FALSE (processor.isDishSeeded());

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // The note-on would be heard from a prepared instance, which gives the silence below its
        // meaning.
        midi.addEvent (noteOn (60), 0);
        {
            const juce::ScopedLock sl (processor.getCallbackLock());
            processor.processBlock (buffer, midi);
        }
        EXPECT_EQ (peak (buffer), 0.0);
        EXPECT_EQ (processor.getSoundingNote(), -1);

        // With memory available again the same instance recovers completely.
        processor.prepareToPlay (48000.0, 512);
        EXPECT_TRUE (processor.isPrepared());
        EXPECT_TRUE (processor.isDishSeeded());
    }
}

TEST (ProcessorPrepare, ResetAndReleaseDropTheNoteButKeepTheDish)
{
    ProcessorRig rig (48000.0, 512);
    rig.block (512, { { 0, noteOn (60) } });
    EXPECT_EQ (rig->getSoundingNote(), 60);
    const auto ticks = rig->getLiveDish().tickCount;

    // A reset drops the note and the held keys but leaves the instance prepared; releasing ends
    // that as well.
    rig->reset();
    EXPECT_EQ (rig->getSoundingNote(), -1);
    EXPECT_FALSE (rig->getNoteStack().currentNote().has_value());
    EXPECT_TRUE (rig->isPrepared());

    // Switched on first so that the release has something to switch off.
    rig->getScopeBuffer().scopeOn = true;
    rig->releaseResources();
    EXPECT_FALSE (rig->isPrepared());
    EXPECT_EQ (rig->getPreparedBlockSize(), 0);
    EXPECT_FALSE (rig->getScopeBuffer().scopeOn.load());
    EXPECT_EQ (rig->getLiveDish().tickCount, ticks);

    // Unprepared: silent, and MIDI is dropped.
    auto out = rig.block (512, { { 0, noteOn (64) } });
    EXPECT_EQ (peak (out), 0.0);
    EXPECT_EQ (rig->getSoundingNote(), -1);
}
