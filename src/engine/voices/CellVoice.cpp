/*
 * Carries one voice from binding to fade-out. startFromCell picks a recipe from the cell's species
 * and tunes the generator it names, trigger starts the envelope, and the render methods add to the
 * caller's sums until the release ends. The recipe's kind selects one generator in every switch,
 * so the others sit idle. Rendering works in runs of at most 64 samples, each passing envelope,
 * generator, folder, vibrato, low-pass and panned sum in that order. The active flag ties the
 * stages together: trigger sets it and the envelope stage clears it when the sound is over.
 */
#include "engine/voices/CellVoice.h"

#include "dish/Cell.h"
#include "dish/Hash01.h"
#include "engine/wavetables/SpeciesTables.h"
#include "engine/wavetables/WaveTableBundle.h"

#include <numbers>

namespace solvane
{
namespace
{
    constexpr double twoPi = 2.0 * std::numbers::pi;

    // Derives the phase, in radians, from the id alone, so a cell begins at the same point on each
    // clean trigger.
    double startPhaseFor (std::int32_t cellId) noexcept
    {
        return twoPi * hash01 (static_cast<std::uint32_t> (cellId) * 31u + 13u);
    }
} // namespace

void CellVoice::prepare (double rate, const WaveTableBundle* tables, const NoiseBuffers* noise)
{
    sampleRate = rate;
    envelope.sampleRate = rate;
    bundle = tables;

    // Nothing may keep pointing into the tables of an earlier rate.
    for (auto& osc : unison.oscillators)
        osc.tables = nullptr;
    partialsOsc.tables = nullptr;
    pulse.oscA.tables = nullptr;
    pulse.oscB.tables = nullptr;
    fm.carrierTables = nullptr;
    fm.modulatorTables = nullptr;

    kernels = &voiceKernels();
    math = &mathKernels();
    vibrato.prepare (rate);
    // The corner stays below half the rate: 44100 Hz gives 19845 Hz, while 48000 Hz would give
    // 21600 and is capped at 20000.
    outputFilter.setLowpass (std::min (0.45 * rate, 20000.0), 0.7, rate);
    outputFilter.clearState();
    string.prepare (rate, 0.15, noise);

    recipe = nullptr;
    cellId = -1;
    active = false;
    panLeft = panRight = 0.70710678;
}

void CellVoice::startFromCell (const Cell& cell, double frequency)
{
    cellId = static_cast<std::int32_t> (cell.id);
    motif = cell.motif;
    colourFamily = static_cast<std::int32_t> (cell.colourFamily);
    colourShade = static_cast<std::int32_t> (cell.colourShade);
    recipe = &recipeForSpecies (motif, colourFamily, colourShade);

    const int family = std::clamp (colourFamily, 0, 3);
    const int shade = std::clamp (colourShade, 0, 1);
    // Two shades per family form one index from 0 to 7: family 2 with shade 1 gives 1 + 2 * 2 = 5.
    // The clamps above keep odd values inside that span.
    attackFactor = motifAttackFactor (motif) * colourAttackFactor (shade + 2 * family);
    // Must be set before configureForRecipe, which hands it to the string to choose where in the
    // noise its burst begins.
    noiseHash = hash01 (cell.id * 23u + 7u);

    const int species = clampedSpeciesIndex (motif, colourFamily, colourShade);
    folder.configure (foldReferencePeak (species), recipe->kind == RecipeKind::string ? 2.0 : 1.15,
                      foldCompensationDb (species));

    vibrato.rate = recipe->vibratoRateHz;
    vibrato.depth = recipe->vibratoDepth;
    vibrato.clear();

    configureForRecipe (frequency);
    // Comes after the configuration because FmPair::configure keeps the old phases, which may stem
    // from an earlier cell.
    setPhase (startPhaseFor (cellId));
}

void CellVoice::configureForRecipe (double frequency)
{
    if (recipe == nullptr)
        return;

    // Without a bundle both sets stay null and the table generators yield zeros; the string kind
    // reads no tables.
    WaveTableBundle::SetPair sets { nullptr, nullptr };
    if (bundle != nullptr)
        sets = bundle->recipeSets[static_cast<std::size_t> (recipeRow (*recipe))];
    const double trim = recipe->levelTrimDb;
    // Only partials takes this linear gain; the other kinds get decibels. A trim of -6 dB becomes
    // about 0.5.
    const double trimGain = std::pow (10.0, trim / 20.0);

    switch (recipe->kind)
    {
        case RecipeKind::unison:
            unison.configure (sets.first, recipe->unisonCount, recipe->unisonSpreadCents, frequency, trim, sampleRate);
            break;
        case RecipeKind::fm:
            fm.configure (sets.first, sets.second, recipe->fmRatio, recipe->fmIndex, frequency, trim, sampleRate);
            break;
        case RecipeKind::pulse: pulse.configure (sets.first, recipe->pulseWidth, frequency, trim, sampleRate); break;
        case RecipeKind::partials: partialsOsc.configure (sets.first, 0.0, frequency, trimGain, sampleRate); break;
        case RecipeKind::string:
            string.configure (recipe->stringExciteCutoffHz, recipe->stringFeedback, recipe->stringExcitePeriods,
                              frequency, trim, noiseHash);
            break;
    }
}

void CellVoice::setFrequency (double frequency)
{
    if (recipe == nullptr)
        return;
    switch (recipe->kind)
    {
        case RecipeKind::unison: unison.setFrequency (frequency); break;
        case RecipeKind::fm: fm.setFrequency (frequency); break;
        case RecipeKind::pulse: pulse.setFrequency (frequency); break;
        case RecipeKind::partials:
            partialsOsc.frequency = frequency;
            partialsOsc.chooseSlot();
            break;
        // Changes only the delay, so whatever rings in the lines is kept; configure would clear
        // them.
        case RecipeKind::string: string.setFrequency (frequency); break;
    }
}

void CellVoice::setPhase (double phase)
{
    if (recipe == nullptr)
        return;
    switch (recipe->kind)
    {
        case RecipeKind::unison: unison.setPhase (phase); break;
        case RecipeKind::fm: fm.setPhase (phase); break;
        case RecipeKind::pulse: pulse.setPhase (phase); break;
        case RecipeKind::partials: partialsOsc.phase = phase; break;
        case RecipeKind::string: break;
    }
}

void CellVoice::trigger (const EnvelopeParams& params, double levelDb, double jitter, bool legato)
{
    if (recipe == nullptr)
        return;

    // A fresh note on a quiet voice starts clean; a legato note or one over a ringing voice keeps
    // its phases and buffers so it joins without a click.
    if (! legato && isSilent())
    {
        setPhase (startPhaseFor (cellId));
        string.clear();
        vibrato.clear();
        outputFilter.clearState();
    }

    if (recipe->kind == RecipeKind::string)
    {
        // Strings pluck: a fast fixed attack and no sustain drop; the lines' feedback is the decay.
        const EnvelopeParams pluck { 0.006, params.releaseTime, params.decayTime, 0.0 };
        envelope.trigger (pluck, levelDb, 1.0, 0.0, false);
        // A legato pluck renews the envelope but adds no noise, so it plays on what the lines
        // still hold. After the clear above, this call is what lets the burst run at all.
        if (! legato)
            string.restartBurst();
    }
    else
    {
        envelope.trigger (params, levelDb, attackFactor, jitter, legato);
    }
    active = true;
}

void CellVoice::releaseQuick() noexcept
{
    // The level is read before the envelope is put into its release, so the fade starts from the
    // present loudness.
    envelope.releaseLevel = envelope.currentLevel();
    // A release still waiting for the attack would make the render loop call noteOff in the middle
    // of this fade.
    envelope.releaseAfterAttack = false;
    envelope.gated = false;
    envelope.releaseStart = envelope.time;
    // 8 ms is 384 samples at 48000 Hz; the one-sample minimum takes over only at rates below 125
    // Hz.
    envelope.release = std::max (0.008, 1.0 / sampleRate);
}

void CellVoice::resetState (double modulation)
{
    envelope = VoiceEnvelope {};
    // Replacing the envelope drops the rate set by prepare, and rendering takes its time step from
    // this field.
    envelope.sampleRate = sampleRate;
    active = false;
    setPhase (0.0);
    string.clear();
    vibrato.clear();
    outputFilter.clearState();
    folder.foldAmount = 0.0;
    folder.foldGain = 1.0;
    peak = 0.0;
    setVibrato (modulation);
}

void CellVoice::reset (double frequency, double modulation)
{
    resetState (modulation);
    setFrequency (frequency);
}

void CellVoice::resetKeepingTuning (double modulation)
{
    resetState (modulation);
}

void CellVoice::setVibrato (double modulation) noexcept
{
    if (recipe == nullptr)
        return;
    vibrato.rate = recipe->vibratoRateHz;
    // The sum is capped at 1: 0.2 plus 0.5 gives 0.7, while 0.2 plus 0.9 gives 1.
    vibrato.depth = std::min (recipe->vibratoDepth + modulation, 1.0);
}

void CellVoice::renderBlock (double* left, double* right, int numSamples) noexcept
{
    alignas (32) double level[chunkSamples];
    alignas (32) double x[chunkSamples];
    const auto n = static_cast<std::size_t> (std::max (numSamples, 0));
    // 150 samples run as 64, 64 and 22. A run that ends the voice clears active, which stops the
    // loop and leaves the rest of the output as it was.
    for (std::size_t start = 0; start < n && active && recipe != nullptr; start += chunkSamples)
    {
        const std::size_t m = renderChunkUntilFilter (level, x, std::min (chunkSamples, n - start));
        for (std::size_t j = 0; j < m; ++j)
            x[j] = outputFilter.process (x[j]);
        addChunk (left + start, right + start, level, x, m);
    }
}

std::size_t CellVoice::renderChunkUntilFilter (double* level, double* x, std::size_t n) noexcept
{
    if (recipe == nullptr || ! active)
        return 0;

    // The envelope first: it does not depend on the sound, and it says how many samples the voice
    // still sounds (none of its stages may run past the sample at which its release has ended).
    const double dt = 1.0 / envelope.sampleRate;
    std::size_t m = 0;
    for (; m < n; ++m)
    {
        // Tested before each sample: a release that ends at sample 40 of a run makes m 40. If it
        // ends exactly with the run, active stays true and the next call returns 0.
        if (envelope.releaseFinished())
        {
            active = false;
            break;
        }
        level[m] = envelope.currentLevel();
        envelope.time += dt;
        // A release asked for during the attack waits here until the clock reaches the attack's
        // end. It affects the next sample, as this one's level is already stored.
        if (envelope.releaseAfterAttack && envelope.attack <= envelope.time)
        {
            envelope.releaseAfterAttack = false;
            envelope.noteOff();
        }
    }
    if (m == 0)
        return 0;

    alignas (32) double scratch[chunkSamples];
    generate (x, m);
    if (folder.foldAmount > 0.0)
        kernels->fold (x, m, folder.foldAmount * folder.driveRange + folder.driveMin, folder.outputScale, folder.foldGain);
    vibrato.processBlock (x, m, scratch, *kernels, *math);
    return m;
}

void CellVoice::addChunk (double* left, double* right, const double* level, const double* x, std::size_t m) noexcept
{
    peak = kernels->accumulate (left, right, level, x, m, panLeft, panRight, peak);
}

void CellVoice::generate (double* x, std::size_t n) noexcept
{
    alignas (32) double phases[chunkSamples];
    alignas (32) double other[chunkSamples];

    // One oscillator's samples into out (or added to it): gain times the table read, 0 without tables.
    auto oscillator = [&] (WaveOscillator& osc, double* out, bool accumulate) {
        osc.advancePhases (phases, n);
        if (osc.tables != nullptr)
        {
            const WaveTableView view = osc.tables->view (osc.slot);
            kernels->readTable (view.samples, view.length, phases, out, n, osc.gain, accumulate);
        }
        else
        {
            // The zero takes the sign of the gain, as a per-sample product would, which keeps the
            // bits equal.
            for (std::size_t j = 0; j < n; ++j)
                out[j] = accumulate ? out[j] + 0.0 * osc.gain : 0.0 * osc.gain;
        }
    };

    switch (recipe->kind)
    {
        case RecipeKind::unison:
            // The oscillators add onto x, so it must start at zero; a count of 0 then gives
            // silence.
            std::fill (x, x + n, 0.0);
            for (int i = 0; i < unison.count; ++i)
                oscillator (unison.oscillators[static_cast<std::size_t> (i)], x, true);
            break;
        case RecipeKind::partials: oscillator (partialsOsc, x, false); break;
        case RecipeKind::pulse:
            oscillator (pulse.oscB, x, false);
            oscillator (pulse.oscA, other, false);
            for (std::size_t j = 0; j < n; ++j)
                x[j] = (x[j] - other[j]) * pulse.gain;
            break;
        case RecipeKind::fm: fm.renderBlock (x, n, phases, other, *kernels); break;
        case RecipeKind::string:
            // Ticked one by one, since each line's output is fed back into samples it reads later.
            for (std::size_t j = 0; j < n; ++j)
                x[j] = string.tick();
            break;
    }
}
} // namespace solvane
