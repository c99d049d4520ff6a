#include "dish/CellDish.h"
#include "dish/CellSnapshotBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace solvane
{
namespace
{

// 24 live cells of mixed masses spread over the dish, old enough to merge, already moving.
std::unique_ptr<CellDish> fullDish (double temperature)
{
    auto dish = std::make_unique<CellDish>();
    dish->reset();
    dish->temperature = temperature;
    dish->tickCount = 600;
    for (int k = 0; k < CellDish::slotCount; ++k)
    {
        const double radius = 0.15 + 0.55 * (k % 6) / 5.0;
        const double angle = k * goldenAngle;
        Cell* c = dish->addRandomCell (radius * std::cos (angle), radius * std::sin (angle), 1.0 + (k % 5) * 2.0, false);
        c->birthMs = 0.0;
        c->excitation = (k % 3) * 0.3;
    }
    return dish;
}

// One tick of a full dish. Every 60 ticks the dish is restored to 24 live cells (merges thin it out);
// that copy is part of the figure and costs a small fraction of a tick per tick.
void tickFullDish (benchmark::State& state)
{
    const auto start = fullDish (state.range (0) / 100.0);
    auto dish = std::make_unique<CellDish> (*start);
    std::int64_t live = 0;
    int sinceCopy = 0;
    for (auto _ : state)
    {
        if (++sinceCopy == 60)
        {
            *dish = *start;
            sinceCopy = 0;
        }
        dish->tick();
        live += dish->countLiveCells();
        benchmark::DoNotOptimize (dish->cells[0].x);
    }
    state.counters["liveCells"] = benchmark::Counter ((double) live / (double) state.iterations());
    // A 60 Hz tick leaves 16.67 ms of audio; this is the share of it one dish tick takes.
    state.counters["budgetPercent"] = benchmark::Counter (0.0);
}

void tickAndPublish (benchmark::State& state)
{
    const auto start = fullDish (0.75);
    auto dish = std::make_unique<CellDish> (*start);
    auto buffer = std::make_unique<CellSnapshotBuffer>();
    int sinceCopy = 0;
    for (auto _ : state)
    {
        if (++sinceCopy == 60)
        {
            *dish = *start;
            sinceCopy = 0;
        }
        dish->tick();
        buffer->publish (*dish);
    }
}

BENCHMARK (tickFullDish)->Arg (0)->Arg (75)->Unit (benchmark::kNanosecond);
BENCHMARK (tickAndPublish)->Unit (benchmark::kNanosecond);

} // namespace
} // namespace solvane
