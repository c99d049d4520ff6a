// The whole processor at 48 kHz with a full dish (24 live cells) and every control up: share of one
// core, and the worst block against its real-time deadline.

#include "plugin/Processor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using solvane::SolvaneAudioProcessor;

void fillDish (SolvaneAudioProcessor& processor)
{
    auto& dish = processor.getLiveDishForTesting();
    const juce::ScopedLock sl (processor.getCallbackLock());
    for (int motif = -1; dish.countLiveCells() < solvane::CellDish::slotCount; motif = (motif + 2) % 15)
    {
        const int n = dish.countLiveCells();
        const double angle = n * 2.399963;
        const double radius = 0.15 + 0.03 * n;
        dish.addCell (radius * std::cos (angle), radius * std::sin (angle), 2.0 + (n % 5), motif, n % 8);
    }
}

void processorAtFullLoad (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    constexpr double rate = 48000.0;

    juce::ScopedJuceInitialiser_GUI juce;
    SolvaneAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.setThemeValue (0.0); // a still dish keeps all 24 cells alive for the measurement
    for (auto* parameter : processor.getParameters().processor.getParameters())
        parameter->setValueNotifyingHost (1.0f);
    fillDish (processor);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer noMidi, noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 57, 0.9f), 0);

    auto render = [&] (juce::MidiBuffer& midi) {
        const juce::ScopedLock sl (processor.getCallbackLock());
        processor.processBlock (buffer, midi);
    };
    render (noteOn);
    for (int i = 0; i < static_cast<int> (rate) / blockSize; ++i) // a second to let every stage wake up
        render (noMidi);

    const double deadline = blockSize / rate;
    double worst = 0.0, total = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        render (noMidi);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        worst = std::max (worst, seconds);
        total += seconds;
        ++blocks;
    }

    state.counters["live_cells"] = processor.getLiveDish().countLiveCells();
    state.counters["core_percent"] = 100.0 * total / (blocks * deadline);
    state.counters["worst_block_us"] = worst * 1e6;
    state.counters["deadline_us"] = deadline * 1e6;
    state.counters["worst_of_deadline_percent"] = 100.0 * worst / deadline;
}
} // namespace

BENCHMARK (processorAtFullLoad)->Arg (64)->Arg (256)->Arg (1024)->MinTime (3.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
