/*
 * Checks what the page asks for and applies it to the live dish, the theme or the current page.
 * Unknown names and non-finite numbers are refused before a lock is taken. Dish changes then run
 * under the callback lock, while theme and page share themePageLock. After cells are put in, the
 * engine is updated if prepared and a snapshot is published under the same lock. Reseeding an
 * empty dish only arms a countdown here, which tickDish runs down.
 */
#include "plugin/Processor.h"

#include <cmath>
#include <optional>

namespace solvane
{
namespace
{
    // The page names species by text; anything that names nothing is refused.
    std::optional<Species> speciesFromTexts (const juce::String& shape, const juce::String& colour)
    {
        const int c = colourIndexFromHex (colour.toStdString());
        if (c < 0)
            return std::nullopt;
        const int motif = shape == "normal" ? normalMotif : motifIndexFromName (shape.toStdString());
        // The word normal is exempt, so normalMotif may be negative without being taken for an
        // unknown name.
        if (motif < 0 && shape != "normal")
            return std::nullopt;
        return Species { motif, c };
    }

    bool allFinite (std::initializer_list<double> values)
    {
        // NaN passes through std::clamp unchanged, so clamping alone would not keep it out of the
        // dish.
        return std::all_of (values.begin(), values.end(), [] (double v) { return std::isfinite (v); });
    }
} // namespace

void SolvaneAudioProcessor::dropPipetteCell (const juce::String& shape, const juce::String& colour,
                                             double x, double y, double vx, double vy)
{
    const auto species = speciesFromTexts (shape, colour);
    if (! species || ! allFinite ({ x, y, vx, vy }))
        return;

    const juce::ScopedLock sl (getCallbackLock());
    // Only the position is held to -1..1; the velocity goes in as given. A null result leaves
    // engine and snapshot as they are.
    if (liveDish.spawnAt (species->motif, species->colour, std::clamp (x, -1.0, 1.0), std::clamp (y, -1.0, 1.0), vx, vy) == nullptr)
        return;
    if (prepared.load())
    {
        liveEngine.updateFromDish (liveDish, false);
        liveEngine.triggerPing();
    }
    snapshotBuffer.publish (liveDish);
}

void SolvaneAudioProcessor::previewPipetteSpecies (const juce::String& shape, const juce::String& colour, double pan)
{
    if (! prepared.load() || ! std::isfinite (pan))
        return;
    const auto species = speciesFromTexts (shape, colour);
    if (! species)
        return;

    const juce::ScopedLock sl (getCallbackLock());
    liveEngine.auditionSpecies (species->motif, species->colour, std::clamp (pan, -1.0, 1.0));
}

void SolvaneAudioProcessor::setThemeValue (double value)
{
    if (! std::isfinite (value))
        return;
    const double t = std::clamp (value, 0.0, 1.0);
    {
        // The inner scope gives up themePageLock before the callback lock is taken, so the two are
        // never held together here and cannot deadlock.
        const juce::ScopedLock sl (themePageLock);
        themeValue = t;
    }
    const juce::ScopedLock sl (getCallbackLock());
    liveDish.temperature = CellDish::temperatureForTheme (t);
}

double SolvaneAudioProcessor::getThemeValue() const
{
    const juce::ScopedLock sl (themePageLock);
    return themeValue;
}

void SolvaneAudioProcessor::setUiPage (int page)
{
    const juce::ScopedLock sl (themePageLock);
    currentPage = std::clamp (page, static_cast<int> (uiPageScope), static_cast<int> (uiPageGround));
}

int SolvaneAudioProcessor::getUiPage() const
{
    const juce::ScopedLock sl (themePageLock);
    return currentPage;
}

std::vector<Species> SolvaneAudioProcessor::getAvailableSpecies() const
{
    std::vector<Species> list;
    list.reserve (speciesCount);
    // Bit c stands for base colour c: a mask of 5 (binary 101) lists colours 0 and 2.
    const auto baseColours = discoveredBaseColours.load (std::memory_order_relaxed);
    for (CellColour c = 0; c < colourCount; ++c)
        if ((baseColours >> c) & 1u)
            list.push_back ({ normalMotif, c });
    for (int k = 0; k < discoverableSpeciesCount; ++k)
        if (discoveryState.isDiscovered (k))
            list.push_back (speciesFromDiscoveryIndex (k));
    return list;
}

void SolvaneAudioProcessor::reroll()
{
    const auto list = getAvailableSpecies();
    if (list.empty())
        return;

    // Every available species once before any repeats.
    thread_local juce::Random random;
    std::vector<std::size_t> pool;
    std::array<Species, CellDish::reseedSpeciesCount> picks {};
    for (auto& pick : picks)
    {
        // The pool holds the indexes still unused. With three species the first three picks
        // differ, and the fourth draws from a refilled pool.
        if (pool.empty())
            for (std::size_t i = 0; i < list.size(); ++i)
                pool.push_back (i);
        const auto j = static_cast<std::size_t> (random.nextInt (static_cast<int> (pool.size())));
        pick = list[pool[j]];
        pool.erase (pool.begin() + static_cast<std::ptrdiff_t> (j));
    }

    const juce::ScopedLock sl (getCallbackLock());
    liveDish.reseed (picks);
    if (prepared.load())
        liveEngine.updateFromDish (liveDish, false);
    snapshotBuffer.publish (liveDish);
}

// Callers hold the callback lock. An earlier countdown is cancelled first, so -1 remains if the
// dish is not empty. Thirty ticks at 60 a second leave half a second before tickDish spawns the
// species.
void SolvaneAudioProcessor::chooseReseedSpecies (const std::vector<Species>& available) noexcept
{
    reseedCountdown = -1;
    if (liveDish.isQueueDone() && liveDish.countLiveCells() == 0 && ! available.empty())
    {
        reseedSpecies = available[liveDish.drawListIndex (available.size())];
        reseedCountdown = 30;
    }
}

void SolvaneAudioProcessor::checkAutoReseed()
{
    if (pipettePaused.load())
        return;
    {
        // This first look spares building the list when nothing is due; the list is then built
        // with the lock free, so its allocation does not hold up the audio thread.
        const juce::ScopedLock sl (getCallbackLock());
        if (reseedCountdown > 0 || ! liveDish.isQueueDone() || liveDish.countLiveCells() > 0)
            return;
    }
    const auto list = getAvailableSpecies();
    if (list.empty())
        return;

    const juce::ScopedLock sl (getCallbackLock());
    // The countdown may have been armed while the lock was free, and arming it again would put the
    // spawn off. Both -1 and a finished 0 count as idle.
    if (reseedCountdown < 1)
        chooseReseedSpecies (list);
}

void SolvaneAudioProcessor::setPipetteMode (bool on)
{
    const auto list = getAvailableSpecies();
    const juce::ScopedLock sl (getCallbackLock());
    pipettePaused.exchange (on);
    reseedCountdown = -1;
    if (! on)
        chooseReseedSpecies (list);
}

void SolvaneAudioProcessor::setStirring (bool on)
{
    const juce::ScopedLock sl (getCallbackLock());
    liveDish.setStirring (on);
}

void SolvaneAudioProcessor::addSloshImpulse (double dx, double dy)
{
    if (! allFinite ({ dx, dy }))
        return;
    const juce::ScopedLock sl (getCallbackLock());
    liveDish.addSloshImpulse (dx, dy);
}

void SolvaneAudioProcessor::stir (double x, double y, double dx, double dy)
{
    if (! allFinite ({ x, y, dx, dy }))
        return;
    const juce::ScopedLock sl (getCallbackLock());
    liveDish.stir (x, y, dx, dy);
}
} // namespace solvane
