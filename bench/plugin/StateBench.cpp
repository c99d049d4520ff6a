// Saving and restoring the host state of a full dish (24 live cells, a queue of births): the record
// alone, the whole blob through getStateInformation and setStateInformation, and how long each keeps
// the audio thread from the callback lock, as a thread that takes the lock the way processBlock does
// sees it.

#include "common/ProcessorTestAccess.h"
#include "dish/DishRecord.h"
#include "plugin/Processor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using solvane::CellDish;
using solvane::SolvaneAudioProcessor;
using Clock = std::chrono::steady_clock;

void fillDish (CellDish& dish)
{
    dish.seedInitialCells();
    for (int motif = -1; dish.countLiveCells() < CellDish::slotCount; motif = (motif + 2) % 15)
    {
        const int n = dish.countLiveCells();
        const double angle = n * 2.399963;
        const double radius = 0.15 + 0.03 * n;
        dish.addCell (radius * std::cos (angle), radius * std::sin (angle), 2.0 + (n % 5), motif, n % 8);
    }
}

struct FullProcessor
{
    juce::ScopedJuceInitialiser_GUI juce;
    SolvaneAudioProcessor processor;

    FullProcessor()
    {
        processor.prepareToPlay (48000.0, 512);
        const juce::ScopedLock sl (processor.getCallbackLock());
        fillDish (solvane::ProcessorTestAccess::liveDish (processor));
    }
};

// Takes and leaves the callback lock over and over, as the audio thread does once per block, and
// keeps the waits that found it taken: the longest is about the longest single hold. A wait whose first
// try got the lock is not kept, however long the clock says it took: that time is the watcher's own
// (an interrupt, or another thread on its core), and on a busy machine it alone reaches tens of
// microseconds with nobody else touching the lock.
class LockWatcher
{
public:
    explicit LockWatcher (const juce::CriticalSection& lockToWatch)
        : lock (lockToWatch)
    {
        waits.reserve (1 << 20);
        thread = std::thread ([this] { run(); });
    }

    ~LockWatcher() { stop(); }

    void stop()
    {
        if (thread.joinable())
        {
            running.store (false);
            thread.join();
        }
    }

    void report (benchmark::State& state)
    {
        stop();
        if (waits.empty())
            return;
        std::sort (waits.begin(), waits.end());
        state.counters["lock_wait_median_us"] = waits[waits.size() / 2];
        state.counters["lock_wait_max_us"] = waits.back();
        state.counters["lock_wait_p99_us"] = waits[waits.size() * 99 / 100];
        state.counters["lock_waits"] = (double) waits.size();
    }

private:
    void run()
    {
        while (running.load (std::memory_order_relaxed))
        {
            // Spinning rather than sleeping on the lock, so a wait is the rest of the other side's hold
            // and not the time the system takes to wake a sleeper.
            const auto start = Clock::now();
            const bool foundTaken = ! lock.tryEnter();
            if (foundTaken)
                while (! lock.tryEnter())
                {
                }
            const double us = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
            lock.exit();
            if (foundTaken && waits.size() < waits.capacity())
                waits.push_back (us);
            for (int i = 0; i < 64; ++i)
                std::atomic_signal_fence (std::memory_order_seq_cst);
        }
    }

    const juce::CriticalSection& lock;
    std::vector<double> waits;
    std::atomic<bool> running { true };
    std::thread thread;
};

void writeDishRecordOfAFullDish (benchmark::State& state)
{
    CellDish dish;
    dish.reset();
    fillDish (dish);
    std::vector<std::uint8_t> bytes;
    for (auto _ : state)
    {
        bytes.clear();
        solvane::writeDishRecord (dish, bytes);
        benchmark::DoNotOptimize (bytes.data());
    }
}
BENCHMARK (writeDishRecordOfAFullDish);

void readDishRecordOfAFullDish (benchmark::State& state)
{
    solvane::DiscoveryState discovery;
    CellDish dish;
    dish.reset (&discovery);
    fillDish (dish);
    std::vector<std::uint8_t> bytes;
    solvane::writeDishRecord (dish, bytes);
    auto restored = std::make_unique<CellDish>();
    for (auto _ : state)
    {
        restored->reset (&discovery);
        solvane::RecordReader reader { bytes };
        benchmark::DoNotOptimize (solvane::readDishRecord (*restored, reader));
    }
}
BENCHMARK (readDishRecordOfAFullDish);

// What a save does under the callback lock (and a restore, besides handing the engine the new cells):
// one copy of the whole dish.
void copyAFullDish (benchmark::State& state)
{
    auto dish = std::make_unique<CellDish>();
    dish->reset();
    fillDish (*dish);
    auto copy = std::make_unique<CellDish>();
    for (auto _ : state)
    {
        *copy = *dish;
        benchmark::DoNotOptimize (copy.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (copyAFullDish);

void saveFullDish (benchmark::State& state)
{
    FullProcessor full;
    juce::MemoryBlock blob;
    LockWatcher watcher (full.processor.getCallbackLock());
    for (auto _ : state)
    {
        full.processor.getStateInformation (blob);
        benchmark::DoNotOptimize (blob.getData());
    }
    watcher.report (state);
    state.counters["blob_bytes"] = (double) blob.getSize();
}
BENCHMARK (saveFullDish)->Unit (benchmark::kMicrosecond);

void restoreFullDish (benchmark::State& state)
{
    FullProcessor full;
    juce::MemoryBlock blob;
    full.processor.getStateInformation (blob);
    LockWatcher watcher (full.processor.getCallbackLock());
    for (auto _ : state)
        full.processor.setStateInformation (blob.getData(), (int) blob.getSize());
    watcher.report (state);
    benchmark::DoNotOptimize (full.processor.getLiveDish().countLiveCells());
}
BENCHMARK (restoreFullDish)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
