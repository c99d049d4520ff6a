// The whole processor at 48 kHz: at full load (24 live cells, every control at 1, a held note) and as
// an idle instance (no note, the dish settled, every control at 0). Each row renders a fixed span of
// audio after a warm-up, timing every block, so that a faster build renders the same audio as a slower
// one.
//
// Counters: core_percent (the span's work as a share of its audio time), block_median_us, and as shares
// of the block's deadline the blocks' 99.9th percentile and the worst block; the same three for the
// blocks that end a 4,096-frame partition of the reverb (where its two large transforms fall).

#include "dish/Species.h"
#include "plugin/Processor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
using solvane::SolvaneAudioProcessor;

constexpr double rate = 48000.0;
constexpr std::int64_t partitionFrames = 4096;

// Pipette drops at fixed places until the dish holds 24 cells.
void fillDish (SolvaneAudioProcessor& processor)
{
    for (int i = 0; i < 13; ++i)
    {
        const int motif = (i * 4) % 16 - 1;
        const auto shape =
            motif < 0 ? juce::String ("normal") : juce::String (solvane::motifNames[(std::size_t)motif].data());
        const double angle = i * 2.399963229728653 + 0.5;
        const double radius = 0.2 + 0.05 * i;
        processor.dropPipetteCell (shape, juce::String (solvane::colourHexTexts[(std::size_t) ((i * 5) % 8)].data()),
                                   radius * std::cos (angle), radius * std::sin (angle), 0.0, 0.0);
    }
}

double percentile (std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto at = static_cast<std::size_t> (std::ceil (p * static_cast<double> (v.size()))) - 1;
    return v[std::min (at, v.size() - 1)];
}

struct BlockTimes
{
    std::vector<double> all, atBoundary;

    void report (benchmark::State& state, double deadline) const
    {
        double total = 0.0;
        for (double s : all)
            total += s;
        state.counters["core_percent"] = 100.0 * total / (static_cast<double> (all.size()) * deadline);
        state.counters["block_median_us"] = percentile (all, 0.5) * 1e6;
        state.counters["block_p999_of_deadline_percent"] = 100.0 * percentile (all, 0.999) / deadline;
        state.counters["worst_of_deadline_percent"] = 100.0 * percentile (all, 1.0) / deadline;
        state.counters["boundary_median_us"] = percentile (atBoundary, 0.5) * 1e6;
        state.counters["boundary_p999_of_deadline_percent"] = 100.0 * percentile (atBoundary, 0.999) / deadline;
        state.counters["boundary_worst_of_deadline_percent"] = 100.0 * percentile (atBoundary, 1.0) / deadline;
    }
};

// Renders `warmSeconds`, then times every block of `spanSeconds`.
void run (benchmark::State& state, SolvaneAudioProcessor& processor, int blockSize, double warmSeconds,
          double spanSeconds, juce::MidiBuffer firstMidi)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer noMidi;
    std::int64_t frames = 0; // since prepare, where the reverb's partitions start
    auto render = [&] (juce::MidiBuffer& midi)
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        processor.processBlock (buffer, midi);
        frames += blockSize;
    };

    render (firstMidi);
    const auto warmBlocks = static_cast<std::int64_t> (warmSeconds * rate) / blockSize;
    for (std::int64_t i = 0; i < warmBlocks; ++i)
        render (noMidi);

    const auto spanBlocks = static_cast<std::int64_t> (spanSeconds * rate) / blockSize;
    BlockTimes times;
    times.all.reserve (static_cast<std::size_t> (spanBlocks));
    for (auto _ : state)
    {
        for (std::int64_t i = 0; i < spanBlocks; ++i)
        {
            const std::int64_t start = frames;
            const auto t0 = std::chrono::steady_clock::now();
            render (noMidi);
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            times.all.push_back (seconds);
            if (start / partitionFrames != frames / partitionFrames)
                times.atBoundary.push_back (seconds);
        }
    }
    times.report (state, blockSize / rate);
}

void processorAtFullLoad (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    SolvaneAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.setThemeValue (0.0); // a still dish keeps all 24 cells alive for the measurement
    for (auto* parameter : processor.getParameters().processor.getParameters())
        parameter->setValueNotifyingHost (1.0f);
    fillDish (processor);

    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 57, 0.9f), 0);
    // Two seconds wake every stage; the note is held throughout.
    run (state, processor, blockSize, 2.0, 20.0, noteOn);
    const juce::ScopedLock sl (processor.getCallbackLock());
    state.counters["live_cells"] = processor.getLiveDish().countLiveCells();
}

void idleInstance (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    juce::ScopedJuceInitialiser_GUI juce;
    SolvaneAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    for (auto* parameter : processor.getParameters().processor.getParameters())
        parameter->setValueNotifyingHost (0.0f);

    // Twelve seconds: the first cells are born and settle, the births' pings and the reverb die away,
    // and the effects chain falls asleep.
    run (state, processor, blockSize, 12.0, 20.0, {});
    const juce::ScopedLock sl (processor.getCallbackLock());
    state.counters["live_cells"] = processor.getLiveDish().countLiveCells();
}
} // namespace

BENCHMARK (processorAtFullLoad)->Arg (64)->Arg (256)->Arg (1024)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (idleInstance)->Arg (64)->Arg (512)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
