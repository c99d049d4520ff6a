// Figures for the sound engine: cost of 24 live voices, table build time per rate, memory.
#include "dish/CellDish.h"
#include "engine/voices/SynthEngine.h"
#include "engine/wavetables/WaveTableBundle.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace solvane
{
namespace
{
    // 24 live cells of every recipe kind, spread over the dish, some of them folding.
    CellDish mixedDish()
    {
        CellDish dish;
        const Motif motifs[] = { normalMotif, motifSpade, motifClover, motifDiamond, motifGear, motifHeart,
                                 motifBell,   motifLeaf,  motifStar,   motifPuzzle,  motifRibbon, motifMoon };
        for (int i = 0; i < dishSlotCount; ++i)
        {
            auto& c = dish.cells[static_cast<std::size_t> (i)];
            c.id = static_cast<std::uint32_t> (1000 + i);
            c.alive = true;
            c.motif = motifs[i % 12];
            c.colourFamily = static_cast<std::uint32_t> ((i / 2) % 4);
            c.colourShade = static_cast<std::uint32_t> (i % 2);
            c.mass = 1.0 + (i % 10);
            c.x = -0.8 + 0.07 * i;
            c.y = 0.6 - 0.05 * i;
            c.proximity = (i % 4) * 0.3;
        }
        return dish;
    }

    std::size_t vectorBytes (const std::vector<double>& v) { return v.capacity() * sizeof (double); }

    // Everything one engine owns beyond the shared tables.
    std::size_t engineBytes (const SynthEngine& engine)
    {
        std::size_t bytes = sizeof (SynthEngine) + vectorBytes (engine.noise[0]) + vectorBytes (engine.noise[1]);
        auto voiceBytes = [&] (const CellVoice& v) {
            bytes += vectorBytes (v.vibrato.buffer);
            for (const auto& line : v.string.lines)
                bytes += vectorBytes (line.buffer);
        };
        for (const auto& v : engine.cellVoices)
            voiceBytes (v);
        for (const auto& v : engine.previewVoices)
            voiceBytes (v);
        return bytes;
    }
} // namespace

// One second of 48 kHz audio from 24 live voices with a dish tick every 800 samples, rendered the way
// block rendering renders them (SynthEngine::renderCellVoices over each tick's samples); ten seconds
// per run. "core_percent" is the share of one core that real time needs.
static void BM_Engine24Voices48k (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    auto engine = std::make_unique<SynthEngine>();
    engine->prepare (rate);
    auto dish = mixedDish();
    const std::array<double, 12> controls { 0.2, 0.1, 0.3, 0.2, 0.0, 0.1, 0.0, 0.4, 0.5, 0.0, 0.0, 0.0 };
    engine->setControls (controls);
    engine->updateFromDish (dish, true);
    engine->noteOn (dish, 220.0, 0.9, false);
    engine->setModulation (0.1);

    std::vector<double> left (800), right (800);
    double sink = 0.0;
    for (auto _ : state)
    {
        for (int tick = 0; tick < 60; ++tick)
        {
            engine->renderCellVoices (left.data(), right.data(), 800);
            sink += left[799] + right[0];
            engine->updateFromDish (dish, false);
        }
        benchmark::DoNotOptimize (sink);
    }
    // Each iteration renders one second: CPU seconds per iteration x 100 is the share of one core.
    state.counters["core_percent"] = benchmark::Counter (static_cast<double> (state.iterations()) / 100.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_Engine24Voices48k)->Iterations (10)->Unit (benchmark::kMillisecond);

// Building every table of every recipe for one rate (what the first engine at a rate pays).
static void BM_BundleBuild (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        auto bundle = std::make_unique<WaveTableBundle>();
        bundle->build (rate);
        bytes = bundle->memoryBytes();
        benchmark::DoNotOptimize (bundle.get());
    }
    state.counters["bundle_MiB"] = static_cast<double> (bytes) / (1024.0 * 1024.0);
}
BENCHMARK (BM_BundleBuild)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (benchmark::kMillisecond)->Iterations (3);

// Memory of one plug-in instance's two engines (live and preset preview), tables excluded.
static void BM_InstanceMemory (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        auto live = std::make_unique<SynthEngine>();
        auto preview = std::make_unique<SynthEngine>();
        live->prepare (rate);
        preview->prepare (rate);
        bytes = engineBytes (*live) + engineBytes (*preview);
    }
    state.counters["instance_MiB"] = static_cast<double> (bytes) / (1024.0 * 1024.0);
}
BENCHMARK (BM_InstanceMemory)->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace solvane

BENCHMARK_MAIN();
