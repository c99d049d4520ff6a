#pragma once

#include "dish/Cell.h"
#include "dish/CellDish.h"
#include "dish/Species.h"
#include "engine/voices/CellVoice.h"
#include "engine/voices/PinkNoise.h"
#include "engine/voices/SynthEngine.h"
#include "engine/wavetables/WaveTableBundle.h"

#include <cmath>
#include <memory>

namespace solvane::test
{
// Bundles stay alive for the whole run, so each rate is built once.
inline const WaveTableBundle* bundleAt (double rate)
{
    static auto b44 = getWaveTableBundle (44100.0);
    static auto b48 = getWaveTableBundle (48000.0);
    static auto b22 = getWaveTableBundle (22050.0);
    if (rate == 48000.0)
        return b48.get();
    if (rate == 22050.0)
        return b22.get();
    return b44.get();
}

inline Cell makeCell (std::uint32_t id, Motif motif, CellColour colour, double mass = 3.0, double x = 0.0, double y = 0.0)
{
    Cell c;
    c.id = id;
    c.alive = true;
    c.motif = motif;
    c.colourFamily = static_cast<std::uint32_t> (colourFamily (colour));
    c.colourShade = static_cast<std::uint32_t> (colourShade (colour));
    c.mass = mass;
    c.x = x;
    c.y = y;
    return c;
}

// A voice prepared at a rate and bound to a cell of the given species.
struct TestVoice
{
    NoiseBuffers noise;
    CellVoice voice;

    TestVoice (Motif motif, CellColour colour, double frequency = 220.0, double rate = 44100.0, std::uint32_t id = 5)
    {
        std::uint64_t state = 1;
        noise[0] = makePinkNoise (static_cast<std::size_t> (rate), state);
        noise[1] = makePinkNoise (static_cast<std::size_t> (rate), state);
        voice.prepare (rate, bundleAt (rate), &noise);
        voice.startFromCell (makeCell (id, motif, colour), frequency);
    }
};

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

// An engine that shares the run's bundle; preparing builds its noise and voices.
inline std::unique_ptr<SynthEngine> preparedEngine (double rate = 44100.0)
{
    bundleAt (rate);
    auto engine = std::make_unique<SynthEngine>();
    engine->prepare (rate);
    return engine;
}

// Renders the cell voices of an engine for n samples, returns the summed absolute output.
inline double renderCells (SynthEngine& engine, int n)
{
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        double l = 0.0, r = 0.0;
        for (auto& voice : engine.cellVoices)
            voice.renderSample (l, r);
        energy += std::abs (l) + std::abs (r);
    }
    return energy;
}
} // namespace solvane::test
