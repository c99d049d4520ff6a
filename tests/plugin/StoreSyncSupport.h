#pragma once

#include "ProcessorFixture.h"
#include "common/ProcessorTestAccess.h"
#include "store/SharedData.h"
#include "store/SharedStore.h"
#include "store/StoreTestSupport.h"

#include <memory>
#include <optional>

namespace solvane::test
{
// The store's file system in processor tests: the POSIX one with faults on demand, and the reads of
// the main file counted so that a test can fail one of them (an I/O error) or all of them.
struct StoreFiles : FaultyFileSystem
{
    int mainReads = 0;
    int failMainReadNumber = -1; // counted from 1 since failMainRead; -1 for none
    bool failAllReads = false;
    std::function<void()> onMainRead; // runs before every read of the main file

    StoreFiles()
    {
        readOverride = [this] (const std::string& path) -> std::optional<platform::ReadOutcome>
        {
            if (! path.ends_with (".json"))
                return std::nullopt;
            ++mainReads;
            if (onMainRead)
                onMainRead();
            if (failAllReads || mainReads == failMainReadNumber)
                return platform::ReadOutcome::ioError;
            return std::nullopt;
        };
    }

    void failMainRead (int number)
    {
        mainReads = 0;
        failMainReadNumber = number;
    }

    // The next call of the write sequence fails, so the transaction reports a failed write.
    void failNextWrite()
    {
        fault = Fault::fail;
        faultAt = static_cast<int> (calls.size());
    }
};

// A prepared processor whose store lives in a fresh folder on StoreFiles, ticked on demand.
struct StoreRig
{
    TempFolder folder;
    StoreFiles files;
    ProcessorRig rig { 48000.0, 512 };

    explicit StoreRig (bool start = true)
    {
        if (start)
            startStore();
    }

    void startStore() { ProcessorTestAccess::startStore (*rig, files, folder.file().getFullPathName()); }

    SolvaneAudioProcessor& p() { return *rig; }
    SolvaneAudioProcessor* operator->() { return rig.processor.get(); }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            ProcessorTestAccess::runStoreTick (*rig);
    }

    // Empties the live dish and stills it: nothing drifts, merges, splits or waits to be born.
    void stillDish()
    {
        const juce::ScopedLock sl (rig->getCallbackLock());
        auto& dish = ProcessorTestAccess::liveDish (*rig);
        dish.reset (&rig->getDiscoveryState());
        dish.temperature = 0.0;
        rig->getSnapshotBuffer().publish (dish);
    }

    // A cell at rest; the picture the timer reads is published at once.
    void addCell (double x, double y, Motif motif, CellColour colour)
    {
        const juce::ScopedLock sl (rig->getCallbackLock());
        auto& dish = ProcessorTestAccess::liveDish (*rig);
        dish.addCell (x, y, 3.0, motif, colour);
        rig->getSnapshotBuffer().publish (dish);
    }

    // Renders a stretch so that the dish ticks and DishStats move.
    void render (int samples = 4800) { rig.render (samples, 512); }

    // The shared file as another reader sees it (the defaults when it does not parse).
    SharedData file() const
    {
        SharedData data;
        parseSharedData (juce::String::fromUTF8 (readBytes (mainFile()).c_str()), data);
        return data;
    }

    juce::File mainFile() const { return folder.child (SharedStore::mainFileName); }

    // Another instance's handle on the same folder.
    std::unique_ptr<SharedStore> otherStore() const
    {
        auto other = std::make_unique<SharedStore>();
        other->open (folder.file());
        return other;
    }
};

inline juce::String text (const SpeciesKey& key)
{
    return juce::String (key);
}
} // namespace solvane::test
