#pragma once

#include "engine/voices/Biquad.h"
#include "engine/voices/FmPair.h"
#include "engine/voices/NoiseBuffers.h"
#include "engine/voices/PluckedString.h"
#include "engine/voices/PulsePair.h"
#include "engine/voices/UnisonStack.h"
#include "engine/voices/VibratoDelay.h"
#include "engine/voices/VoiceKernels.h"
#include "engine/voices/VoiceEnvelope.h"
#include "engine/voices/WaveFolder.h"
#include "engine/wavetables/SpeciesRecipe.h"
#include "engine/wavetables/WaveOscillator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace solvane
{
struct Cell;
struct WaveTableBundle;

// The voice of one dish slot: the generator of its cell's species, then fold, vibrato and a
// brightness low-pass, shaped by a linear envelope and panned by the cell's position.
//
// Free: no recipe, cellId -1. Bound: a recipe from startFromCell. Sounding: active and gated after a
// trigger. Released: fading over the release time. Ended: renderSample clears `active`; the voice
// stays bound until the engine frees or retriggers it.
struct CellVoice
{
    double sampleRate = 44100.0;
    const WaveTableBundle* bundle = nullptr; // the engine holds the shared reference
    const SpeciesRecipe* recipe = nullptr;   // null while the voice is free
    std::int32_t cellId = -1;
    std::int32_t motif = 0, colourFamily = 0, colourShade = 0; // the species it was started with
    UnisonStack unison;
    WaveOscillator partialsOsc;
    PulsePair pulse;
    FmPair fm;
    PluckedString string;
    VibratoDelay vibrato;
    Biquad outputFilter;
    VoiceEnvelope envelope;
    double noiseHash = 0.0; // 0..1, from the cell id
    double attackFactor = 1.0;
    WaveFolder folder;
    double panLeft = 0.70710678, panRight = 0.70710678;
    bool active = false;
    double peak = 0.0; // largest absolute output since the meters last took it

    // Sizes every buffer of the voice; the only call that allocates. Leaves the voice free.
    void prepare (double rate, const WaveTableBundle* tables, const NoiseBuffers* noise);

    // Binds the voice to a cell (its id and species) and sets up its generator at `frequency`.
    void startFromCell (const Cell& cell, double frequency);

    void configureForRecipe (double frequency);
    void setFrequency (double frequency);
    void setPhase (double phase);

    // At or below -60 dB.
    bool isSilent() const noexcept { return envelope.currentLevel() <= 1e-3; }

    // Active and either held or still inside its release.
    bool isSounding() const noexcept
    {
        return active && (envelope.gated || envelope.time - envelope.releaseStart < envelope.release);
    }

    // Starts the envelope; jitter is the cell's mass. Does nothing without a recipe.
    void trigger (const EnvelopeParams& params, double levelDb, double jitter, bool legato);

    void release() noexcept { envelope.noteOff(); }

    // Stops within 8 ms without a click.
    void releaseQuick() noexcept;

    // Back to rest, keeping the binding; retunes to `frequency` when bound.
    void reset (double frequency, double modulation);

    // As reset, without retuning (preview voices keep their fixed pitch).
    void resetKeepingTuning (double modulation);

    // The recipe's vibrato, deepened by the modulation wheel.
    void setVibrato (double modulation) noexcept;

    // Forgets the cell: no recipe, no id, inactive.
    void unbind() noexcept
    {
        recipe = nullptr;
        cellId = -1;
        active = false;
    }

    // The next raw sample, before envelope and pan.
    double nextSample() noexcept
    {
        if (recipe == nullptr)
            return 0.0;
        double x = 0.0;
        switch (recipe->kind)
        {
            case RecipeKind::unison: x = unison.tick(); break;
            case RecipeKind::fm: x = fm.tick(); break;
            case RecipeKind::pulse: x = pulse.tick(); break;
            case RecipeKind::partials: x = partialsOsc.tick(); break;
            case RecipeKind::string: x = string.tick(); break;
        }
        x = folder.process (x);
        x = vibrato.process (x);
        return outputFilter.process (x);
    }

    // Adds one enveloped, panned sample to the sums. Ends the voice once its release is over.
    void renderSample (double& left, double& right) noexcept
    {
        if (recipe == nullptr || ! active)
            return;
        if (envelope.releaseFinished())
        {
            active = false;
            return;
        }

        const double x = nextSample();
        // The level is taken before the clock moves, so the first sample plays at the start level.
        const double e = envelope.currentLevel();
        envelope.time += 1.0 / envelope.sampleRate;

        if (envelope.releaseAfterAttack && envelope.attack <= envelope.time)
        {
            envelope.releaseAfterAttack = false;
            envelope.noteOff();
        }

        const double v = e * x;
        left += v * panLeft;
        right += v * panRight;
        peak = std::max (peak, std::abs (v));
    }

    // renderSample for n samples in a row, adding into left[i] and right[i], stage by stage over runs
    // of up to `chunkSamples`: the envelope, the generator, the folder, the vibrato, the filter, then the
    // sums. Every stage does per sample what nextSample and renderSample do, so the bits are the same;
    // rendering the voices one after another over a block still adds them in voice order at every
    // sample.
    void renderBlock (double* left, double* right, int numSamples) noexcept;

    static constexpr std::size_t chunkSamples = 64;

    // The stages of renderBlock for one run of n <= chunkSamples, for callers that filter several
    // voices side by side. renderChunkUntilFilter writes the envelope's levels and the signal before the
    // output filter and returns how many samples the voice still sounds (it ends the voice when its
    // release ends); addChunk adds the filtered samples, enveloped and panned.
    std::size_t renderChunkUntilFilter (double* level, double* x, std::size_t n) noexcept;
    void addChunk (double* left, double* right, const double* level, const double* x, std::size_t m) noexcept;

    const VoiceKernels& vectorKernels() const noexcept { return *kernels; }

private:
    void resetState (double modulation);
    void generate (double* x, std::size_t n) noexcept;

    const VoiceKernels* kernels = &sse2VoiceKernels; // the process's vector path once prepared
    const MathKernels* math = &sse2MathKernels;
};
} // namespace solvane
