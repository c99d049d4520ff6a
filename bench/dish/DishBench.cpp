#include "dish/CellDish.h"
#include "dish/CellSnapshotBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace solvane
{
namespace
{

constexpr int restoreEvery = 10;

// 24 live cells of masses 1 to 3 on three rings, none touching yet, old enough to merge, at rest apart
// from the random drift.
std::unique_ptr<CellDish> fullDish (double temperature)
{
    auto dish = std::make_unique<CellDish>();
    dish->reset();
    dish->temperature = temperature;
    dish->tickCount = 600;
    for (int k = 0; k < CellDish::slotCount; ++k)
    {
        const int ring = k / 8;
        const double radius = 0.25 + 0.24 * ring;
        const double angle = (k % 8) * twoPi / 8.0 + ring * 0.4;
        Cell* c = dish->addRandomCell (radius * std::cos (angle), radius * std::sin (angle), 1.0 + (k % 3), false);
        c->birthMs = 0.0;
        c->excitation = (k % 3) * 0.3;
        c->mergeAccumulator = 0.0;
        c->vx = c->vy = 0.0; // a settled dish: launch speeds have long decayed
    }
    return dish;
}

// One tick of a full dish (argument: temperature in hundredths). Every 10 ticks the dish is restored to
// 24 live cells, since merges thin it out; the copy is part of the figure (see copyDish for its share).
// A 60 Hz tick leaves 16.67 ms of audio, so 1% of it is 166,667 ns.
void tickFullDish (benchmark::State& state)
{
    const auto start = fullDish (state.range (0) / 100.0);
    auto dish = std::make_unique<CellDish> (*start);
    std::int64_t live = 0;
    int sinceCopy = 0;
    for (auto _ : state)
    {
        if (++sinceCopy == restoreEvery)
        {
            *dish = *start;
            sinceCopy = 0;
        }
        dish->tick();
        live += dish->countLiveCells();
        benchmark::DoNotOptimize (dish->cells[0].x);
    }
    state.counters["liveCells"] = benchmark::Counter ((double) live / (double) state.iterations());
}

void tickAndPublish (benchmark::State& state)
{
    const auto start = fullDish (0.75);
    auto dish = std::make_unique<CellDish> (*start);
    auto buffer = std::make_unique<CellSnapshotBuffer>();
    int sinceCopy = 0;
    for (auto _ : state)
    {
        if (++sinceCopy == restoreEvery)
        {
            *dish = *start;
            sinceCopy = 0;
        }
        dish->tick();
        buffer->publish (*dish);
    }
}

// What the periodic restore costs, to be divided by restoreEvery.
void copyDish (benchmark::State& state)
{
    const auto start = fullDish (0.75);
    auto dish = std::make_unique<CellDish> (*start);
    for (auto _ : state)
    {
        *dish = *start;
        benchmark::DoNotOptimize (dish->cells[0].x);
    }
}

BENCHMARK (copyDish)->Unit (benchmark::kNanosecond);
BENCHMARK (tickFullDish)->Arg (0)->Arg (75)->Unit (benchmark::kNanosecond);
BENCHMARK (tickAndPublish)->Unit (benchmark::kNanosecond);

} // namespace
} // namespace solvane
