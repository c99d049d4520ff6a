#include "plugin/Processor.h"

#include <cmath>

namespace solvane
{
double SolvaneAudioProcessor::sanitiseSampleRate (double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate) || sampleRate < 1000.0 || sampleRate > 384000.0)
        return 44100.0;
    return sampleRate;
}

int SolvaneAudioProcessor::sanitiseBlockSize (int blockSize) noexcept
{
    return std::clamp (blockSize, 1, 65536);
}

void SolvaneAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const double rate = sanitiseSampleRate (sampleRate);
    const double theme = getThemeValue(); // its own lock, never held with the callback lock
    {
        const juce::ScopedLock sl (getCallbackLock());
        prepared.exchange (false);
        preparedBlockSize = 0;

        const int blockSize = sanitiseBlockSize (maximumExpectedSamplesPerBlock);
        try
        {
            liveEngine.prepare (rate);
            previewEngine.prepare (rate);
            presetPreview.clearRequestAndPlayState();
            fxChain.prepare (rate);

            scopeBuffer.scopeSampleRate.store (rate, std::memory_order_relaxed);
            scopeBuffer.clearRing();
            scopeBuffer.scopeGeneration.fetch_add (1);

            for (auto* buffer : { &renderBuffer, &auxBuffer })
                if (buffer->getNumChannels() != 2 || buffer->getNumSamples() != blockSize)
                {
                    buffer->setSize (2, blockSize, false, true, false);
                    buffer->clear();
                }
        }
        catch (...)
        {
            // Out of memory, or any other failure of the engines' set-up: stay silent and unprepared
            // until a later preparation succeeds. Nothing may reach the host.
            preparedBlockSize = 0;
            return;
        }

        preparedBlockSize = blockSize;
        tickClock.retime (rate);

        if (! dishSeeded.load())
        {
            liveDish.reset (&discoveryState);
            liveDish.seedInitialCells();
            // A theme the page chose before the first preparation holds for the dish seeded now, not the
            // reset's default warmth. (A restored project brings its theme with its dish, already seeded.)
            liveDish.setThemeValue (theme);
            dishSeeded.store (true);
        }

        liveEngine.updateFromDish (liveDish, false);
        snapshotBuffer.publish (liveDish);
        prepared.store (true);

        liveEngine.releaseNote();
        forgetNotes();
    }

    postDeferredStart();
}

void SolvaneAudioProcessor::postDeferredStart() noexcept
{
    if (deferredInitPosted.exchange (true))
        return;

    // Posting allocates; a failure here must neither reach the host nor keep the next preparation
    // from posting again.
    bool posted = false;
    try
    {
        auto owner = asyncOwner;
        posted = juce::MessageManager::callAsync ([owner, folder = juce::String()] {
            const juce::ScopedLock sl (owner->lock);
            if (owner->owner != nullptr)
                owner->owner->deferredInit (folder);
        });
    }
    catch (...)
    {
        posted = false;
    }
    if (! posted)
        deferredInitPosted.store (false);
}

void SolvaneAudioProcessor::silenceEngines() noexcept
{
    fxChain.reset();
    liveEngine.reset();
    previewEngine.reset();
    presetPreview.clearRequestAndPlayState();
}

void SolvaneAudioProcessor::forgetNotes() noexcept
{
    liveDish.setStirring (false);
    noteStack.reset();
    soundingNote.exchange (-1);
}

void SolvaneAudioProcessor::releaseResources()
{
    const juce::ScopedLock sl (getCallbackLock());
    if (! prepared.load())
        return;
    silenceEngines();
    forgetNotes();
    scopeBuffer.scopeOn.store (false, std::memory_order_relaxed);
    prepared.store (false);
    preparedBlockSize = 0;
}

void SolvaneAudioProcessor::reset()
{
    const juce::ScopedLock sl (getCallbackLock());
    if (prepared.load())
        silenceEngines();
    forgetNotes();
}
} // namespace solvane
