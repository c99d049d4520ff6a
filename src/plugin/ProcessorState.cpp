#include "plugin/Processor.h"

#include "plugin/Parameters.h"
#include "plugin/ProcessorStateBlob.h"
#include "plugin/ProcessorStateGuards.h"

#include <cmath>

namespace solvane
{
namespace
{
    // A crafted or damaged project may carry any text as a parameter's value, and JUCE hands it to the
    // parameter as it stands: a value that is not finite takes the parameter's default, others are
    // held to the range.
    void legaliseParameterValues (juce::ValueTree& tree,
                                  const std::array<juce::AudioParameterFloat*, numFxControls>& refs)
    {
        for (auto child : tree)
        {
            if (! child.hasType ("PARAM") || ! child.hasProperty ("value"))
                continue;
            const auto id = child.getProperty ("id").toString();
            for (std::size_t i = 0; i < numFxControls; ++i)
            {
                if (id != parameterInfos[i].id)
                    continue;
                const double v = child.getProperty ("value");
                const juce::AudioProcessorParameter& parameter = *refs[i];
                if (! std::isfinite (v))
                    child.setProperty ("value", refs[i]->convertFrom0to1 (parameter.getDefaultValue()), nullptr);
                else if (v < 0.0 || v > 1.0)
                    child.setProperty ("value", std::clamp (v, 0.0, 1.0), nullptr);
            }
        }
    }
} // namespace

void SolvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    try
    {
        buildStateBlob (destData);
    }
    catch (...)
    {
        // Out of memory while saving: the host keeps what it had; nothing may reach it.
    }
}

void SolvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isValidStateSize (data, sizeInBytes))
        return;
    try
    {
        applyStateBlob (data, sizeInBytes);
    }
    catch (...)
    {
        // Out of memory while reading: what was not yet applied stays as it was.
    }
}

void SolvaneAudioProcessor::buildStateBlob (juce::MemoryBlock& destination)
{
    auto dish = std::make_unique<CellDish>(); // allocated before the lock, written out after it
    TickClock clock;
    {
        const juce::ScopedLock sl (getCallbackLock());
        clock = tickClock;
        *dish = liveDish;
    }

    std::int32_t page = uiPageScope;
    double theme = 1.0;
    {
        const juce::ScopedLock sl (themePageLock);
        page = currentPage;
        theme = themeValue;
    }

    writeStateBlob (parameters.copyState(), clock, *dish, page, theme, destination);
}

void SolvaneAudioProcessor::applyStateBlob (const void* data, int size)
{
    if (! isValidStateSize (data, size))
        return;

    TickClock clock;
    {
        const juce::ScopedLock sl (getCallbackLock());
        clock = tickClock;
    }

    auto parsed = parseStateBlob (data, size, clock, &discoveryState);
    if (! parsed.tree.isValid() || ! parsed.tree.hasType (parameters.state.getType()))
        return;

    legaliseParameterValues (parsed.tree, parameterRefs);
    parameters.replaceState (parsed.tree);

    if (! parsed.hadDishText || parsed.dish == nullptr)
        return;

    {
        const juce::ScopedLock sl (themePageLock);
        currentPage = std::clamp (parsed.record.page, static_cast<std::int32_t> (uiPageScope),
                                  static_cast<std::int32_t> (uiPageGround));
        themeValue = std::clamp (parsed.record.theme, 0.0, 1.0);
    }

    const juce::ScopedLock sl (getCallbackLock());
    // The clock as it is now: a preparation since the copy above has set samples per tick for the
    // instance's rate, and the saved phase is measured against that.
    tickClock.phase = restoredTickPhase (parsed.record.phase, tickClock.samplesPerTick);
    tickClock.tickCount = parsed.record.tickCount;
    liveDish = *parsed.dish;
    dishSeeded.exchange (true);
    dishStats.store ({ liveDish.mergeCount, liveDish.splitCount, liveDish.spawnCount,
                       static_cast<double> (tickClock.tickCount) / 60.0 });
    // The restored history is already in the shared totals (or belongs to another machine's): only
    // what happens from here on is added to them.
    restoreStatsBaseline (dishStats);
    if (prepared.load())
        liveEngine.updateFromDish (liveDish, false);
    snapshotBuffer.publish (liveDish);
}
} // namespace solvane
