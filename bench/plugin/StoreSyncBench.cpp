// What the processor's 1 s store timer costs the host's message thread (this thread, with JUCE's
// message manager): a tick with nothing to do, a tick that reloads a full file another instance has
// just written (12 slots of 24 cells, every species known and seen), and a tick that records 12
// species, one transaction each.

#include "common/ProcessorTestAccess.h"
#include "dish/Species.h"
#include "platform/FileSystem.h"
#include "plugin/Processor.h"
#include "store/PresetRecord.h"
#include "store/SharedStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{
using namespace solvane;

struct BenchFolder
{
    BenchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "solvane-sync-bench-XXXXXX").string();
        if (::mkdtemp (pattern.data()) != nullptr)
            path = pattern;
    }

    ~BenchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    juce::String name() const { return juce::String (path); }

    std::string path;
};

// 12 slots of 24 cells and, unless told otherwise, every species discovered and seen.
void fillFile (SharedStore& store, bool allSpecies)
{
    store.update (
        [allSpecies] (SharedData& data)
        {
            if (allSpecies)
                for (int motif = 0; motif < motifCount; ++motif)
                    for (int colour = 0; colour < colourCount; ++colour)
                    {
                        const juce::String key (makeSpeciesKey (motif, colour));
                        data.discovered[key] = 1700000000000 + motif * 8 + colour;
                        data.pipetteSeen.insert (key);
                    }
            for (int colour = 0; colour < colourCount; ++colour)
                data.discovered[juce::String (makeNormalSpeciesKey (colour))] = 1700000000000;

            std::array<Cell, 24> cells {};
            for (int i = 0; i < 24; ++i)
            {
                auto& cell = cells[(std::size_t) i];
                cell.alive = true;
                cell.id = (std::uint32_t) (1000 + i);
                cell.x = 0.0371 * i - 0.4;
                cell.y = 0.5 - 0.0413 * i;
                cell.mass = 1.0 + 0.37 * i;
                cell.motif = i % 16 - 1;
                cell.colourFamily = (std::uint32_t) (i % 4);
            }
            std::array<double, presetControlCount> controls {};
            controls.fill (0.4321);
            for (auto& slot : data.presets)
                slot.data = presetVarFromCells (cells, controls);
            return true;
        });
}

// A prepared instance on its own store in a fresh folder, loaded, with nothing left to write.
struct SyncRig
{
    juce::ScopedJuceInitialiser_GUI juce;
    BenchFolder folder;
    SolvaneAudioProcessor processor;
    SharedStore other;

    explicit SyncRig (bool allSpecies)
    {
        other.open (juce::File (folder.name()));
        fillFile (other, allSpecies);
        processor.prepareToPlay (48000.0, 512);
        ProcessorTestAccess::startStore (processor, platform::systemFileSystem(), folder.name());
        for (int i = 0; i < 3; ++i)
            ProcessorTestAccess::runStoreTick (processor);
    }

    double fileBytes() const
    {
        return (double) juce::File (folder.name()).getChildFile (SharedStore::mainFileName).getSize();
    }
};

void idleTick (benchmark::State& state)
{
    SyncRig rig (true);
    for (auto _ : state)
        ProcessorTestAccess::runStoreTick (rig.processor);
    state.counters["file_bytes"] = rig.fileBytes();
}

void tickReloadingAFullFile (benchmark::State& state)
{
    SyncRig rig (true);
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.other.addStats (1.0, 0, 0, 1); // another instance writes: the file's identity changes
        state.ResumeTiming();
        ProcessorTestAccess::runStoreTick (rig.processor);
    }
    state.counters["file_bytes"] = rig.fileBytes();
    state.counters["slots_loaded"] =
        (double) std::count_if (rig.processor.getPresetSlots().begin(), rig.processor.getPresetSlots().end(),
                                [] (const juce::var& slot) { return slot.isObject(); });
}

void tickRecordingTwelveSpecies (benchmark::State& state)
{
    SyncRig rig (false);
    // Every round records the same 12 species at an earlier time, so each is a real write.
    juce::int64 clock = 1800000000000;
    ProcessorTestAccess::setWallClock (rig.processor, [&clock] { return clock; });
    auto& discovery = rig.processor.getDiscoveryState();
    for (auto _ : state)
    {
        state.PauseTiming();
        clock -= 1000;
        for (int k = 0; k < 12; ++k)
            discovery.markFound (k * 10);
        state.ResumeTiming();
        ProcessorTestAccess::runStoreTick (rig.processor);
    }
    if (discovery.found[0].load() != 0 || discovery.found[1].load() != 0)
        state.SkipWithError ("not every species was recorded");
    state.counters["file_bytes"] = rig.fileBytes();
}
} // namespace

BENCHMARK (idleTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (tickReloadingAFullFile)->Unit (benchmark::kMillisecond);
BENCHMARK (tickRecordingTwelveSpecies)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
