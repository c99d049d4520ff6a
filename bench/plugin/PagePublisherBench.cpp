// One tick of the page publisher with every part of the frame changed: 24 moving cells, 24 sounding
// voices, the scope on, a control, the note, the window and its light. Time per tick, and the bytes of
// JSON it hands to the browser as juce::JSON::toString writes them (on Linux every event then blocks
// on a pipe to the browser's process, which this leaves out).

#include "common/ProcessorTestAccess.h"
#include "editor/PagePublisher.h"
#include "plugin/Processor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
using namespace solvane;

struct CountingSink final : PageEventSink
{
    std::size_t bytes = 0, events = 0, frameParts = 0;

    void emitToPage (const juce::Identifier& event, const juce::var& payload) override
    {
        bytes += juce::JSON::toString (payload, true).getNumBytesAsUTF8() + (std::size_t)event.toString().length();
        ++events;
        if (event.toString() == "frame")
            if (auto* parts = payload.getDynamicObject())
                frameParts = (std::size_t)parts->getProperties().size();
    }
};

struct Clock final : PublisherClock
{
    double now = 1000.0;
    double nowMs() override { return now; }
};

struct Screen final : EditorScreen
{
    juce::Point<int> position{200, 100};
    juce::Point<int> screenPosition() override { return position; }
    juce::Rectangle<int> screenArea() override { return {position.x, position.y, 415, 646}; }
    bool isShowing() override { return true; }
    std::optional<juce::Rectangle<int>> displayTotalArea (juce::Rectangle<int>) override
    {
        return juce::Rectangle<int> (0, 0, 1920, 1080);
    }
};

// 24 cells on a spiral, each on its way somewhere, in a dark dish (no merging or splitting), so that
// all of them live and move for the whole run.
void fillMovingDish (SolvaneAudioProcessor& processor)
{
    processor.setThemeValue (0.0);
    const juce::ScopedLock sl (processor.getCallbackLock());
    auto& dish = ProcessorTestAccess::liveDish (processor);
    for (int motif = -1; dish.countLiveCells() < CellDish::slotCount; motif = (motif + 2) % 15)
    {
        const int n = dish.countLiveCells();
        const double angle = n * 2.399963;
        const double radius = 0.15 + 0.03 * n;
        dish.addCell (radius * std::cos (angle), radius * std::sin (angle), 2.0 + (n % 5), motif, n % 8);
    }
    for (int i = 0; i < CellDish::slotCount; ++i)
    {
        auto& c = dish.cells[(std::size_t)i];
        c.vx = 0.002 * std::cos (i * 0.7);
        c.vy = 0.002 * std::sin (i * 0.7);
    }
}

void tickWithEveryPartChanged (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    SolvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 768);
    fillMovingDish (processor);
    processor.setScopeOn (true);

    juce::AudioBuffer<float> buffer (2, 768); // 16 ms at 48 kHz: one tick's worth
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, 0.9f), 0);
    const auto render = [&]
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        processor.processBlock (buffer, midi);
        midi.clear();
    };

    CountingSink sink;
    Clock clock;
    Screen screen;
    PagePublisher publisher (processor, sink, clock, screen);
    auto* control = processor.getParameters().getParameter ("reverb");

    const auto tick = [&]
    {
        clock.now += 16.0;
        publisher.tick();
    };
    for (int i = 0; i < 61; ++i) // a second of ticks: the first full picture is behind us, the next tick
                                 // carries no cells
    {
        render();
        tick();
    }

    std::size_t bytes = 0, events = 0, ticks = 0, framePartsSeen = 7; // the fewest parts a timed frame had
    int step = 0;
    for (auto _ : state)
    {
        render();
        tick(); // cells and scope go every second tick: this one goes without them
        ++step;
        processor.uiNoteOn (60 + (step & 1));
        control->setValueNotifyingHost ((float)(step % 100) / 100.0f);
        screen.position.x += (step & 1) ? 3 : -3;
        render();
        sink.bytes = sink.events = sink.frameParts = 0;

        const auto start = std::chrono::steady_clock::now();
        tick();
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

        bytes += sink.bytes;
        framePartsSeen = std::min (framePartsSeen, sink.frameParts);
        events += sink.events;
        ++ticks;
    }

    state.counters["json_bytes_per_tick"] = (double)bytes / (double)ticks;
    state.counters["events_per_tick"] = (double)events / (double)ticks;
    state.counters["live_cells"] = processor.getLiveDish().countLiveCells();
    state.counters["frame_parts"] = (double) framePartsSeen;
}
} // namespace

BENCHMARK (tickWithEveryPartChanged)->UseManualTime()->MinTime (2.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
