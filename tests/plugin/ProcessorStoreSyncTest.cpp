// The processor's side of the shared file, ticked directly: the order of the timer's steps and where a
// tick ends, the storage health and text by status, busy and faulty stores, the statistics cadence,
// grants, seen keys, what is read when, recorded times, a restore during a statistics write, failures
// that must stay inside, and what the destructor writes.

#include "AllocationGuard.h"
#include "StoreSyncSupport.h"
#include "common/MessagePump.h"

#include <cmath>
#include <limits>
#include <thread>

using namespace solvane;
using namespace solvane::test;

namespace
{
const juce::String starKey = "star|#FCDA6F";     // motif 6, colour 4
const juce::String heartKey = "heart|#A1F2BF";   // motif 2, colour 6
const juce::String plainKey0 = "normal|#A9D1FD"; // colour 0

bool hasKey (const SharedData& data, const juce::String& key)
{
    return data.discovered.count (key) > 0;
}

// Everything the timer writes, waiting at once: a slot save and a seen key (both left pending by a
// failing store), a motif birth, a new plain colour, a discovery request, statistics due at this tick,
// and another instance's write, so that the tick starts with a reload.
void arrangeOneOfEachStep (StoreRig& s)
{
    s.stillDish();
    s.addCell (-0.3, 0.0, normalMotif, 0);
    s.render (1600);
    s.tick (29); // the first records colour 0; the 30th will write statistics

    s.files.failAllReads = true;
    s->savePreset (2);
    s->markPipetteSeen ({ plainKey0 });
    s.files.failAllReads = false;

    s.addCell (0.3, 0.0, motifStar, 4);
    s.addCell (0.0, 0.3, normalMotif, 5);
    s.render (1600);
    s->getDiscoveryState().postRequest (discoveryIndex (motifMoon, 2));
    s.otherStore()->recordDiscovery (heartKey, 1000);
}

struct StepsDone
{
    bool reload, slot, seen, motif, colour, grant, stats, finalReload;
    bool operator== (const StepsDone&) const = default;
};

StepsDone stepsDone (StoreRig& s)
{
    auto& d = s->getDiscoveryState();
    return { s->getDiscoveredKeys().contains (heartKey),
             s->getPendingSlotOp (2).op == PendingSlotOp::none && s->getPresetSlots()[2].isObject(),
             s->getSeenKeys().contains (plainKey0),
             d.found[0].load() == 0 && d.found[1].load() == 0 && d.isDiscovered (discoveryIndex (motifStar, 4)),
             (s->getDiscoveredBaseColours() & (1u << 5)) != 0,
             d.grantPending.load(),
             s->getFlushedDishStats().incubationTime.load() == s->getDishStats().incubationTime.load(),
             s->getDiscoveredKeys().contains (starKey) };
}
} // namespace

TEST (ProcessorStoreSync, TickRunsItsStepsInOrderAndEndsAtTheFirstFailure)
{
    // Reads of the main file in the tick: 1 reload, 2 slot, 3 seen keys, 4 motif, 5 plain colour,
    // (the grant reads nothing), 6 statistics, 7 the final reload.
    struct Case
    {
        int failingRead;
        StepsDone expected;
    };
    const Case cases[] = {
        { 1, { false, false, false, false, false, false, false, false } },
        { 2, { true, false, false, false, false, false, false, false } },
        { 3, { true, true, false, false, false, false, false, false } },
        { 4, { true, true, true, false, false, false, false, false } },
        { 5, { true, true, true, true, false, false, false, false } },
        { 6, { true, true, true, true, true, true, false, false } },
        { 7, { true, true, true, true, true, true, true, false } },
        { -1, { true, true, true, true, true, true, true, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.failingRead);
        StoreRig s;
        arrangeOneOfEachStep (s);
        s.files.failMainRead (c.failingRead);
        s.tick();
        EXPECT_EQ (stepsDone (s), c.expected);
        EXPECT_EQ (s->getStorageHealth(), c.failingRead < 0 ? StorageHealth::ok : StorageHealth::retrying);

        // A failure ends only its own tick: the next one starts again at the top and finishes the work.
        s.files.failMainRead (-1);
        s.tick();
        const StepsDone all { true, true, true, true, true, true, true, true };
        EXPECT_EQ (stepsDone (s), all);
        EXPECT_EQ (s->getStorageHealth(), StorageHealth::ok);
        EXPECT_FALSE (s->hasPendingStoreWork());
    }
}

TEST (ProcessorStoreSync, HealthAndStorageTextFollowEachStepsStatus)
{
    struct Case
    {
        const char* name;
        std::function<void (StoreRig&)> arrange; // then one tick
        StorageHealth health;
        const char* text;
        std::function<void (StoreRig&)> check = nullptr;
    };
    const auto newFile = [] (StoreRig& s) { s.otherStore()->recordDiscovery (heartKey, 1000); };
    const auto motifBirth = [] (StoreRig& s) { s.addCell (0.2, 0.2, motifStar, 4); };
    const Case cases[] = {
        { "all written", motifBirth, StorageHealth::ok, "" },
        { "reload: the main file cannot be read (4)",
          [&] (StoreRig& s)
          {
              newFile (s);
              s.files.failAllReads = true;
          },
          StorageHealth::retrying, "Shared storage busy; retrying" },
        { "reload: a file of a newer version (6)",
          [] (StoreRig& s) { writeBytes (s.mainFile(), R"({"version": 3, "revision": 9})"); },
          StorageHealth::writeFailed, "Shared storage write failed" },
        { "reload: the file and its backup unreadable (5), and so after every later success",
          [] (StoreRig& s)
          {
              writeBytes (s.mainFile(), "{broken");
              writeBytes (s.folder.child (juce::String (SharedStore::mainFileName) + ".bak"), "{broken too");
          },
          StorageHealth::wasReset, "Shared storage was unreadable and has been reset",
          [&] (StoreRig& s)
          {
              motifBirth (s);
              s.tick();
              EXPECT_TRUE (hasKey (s.file(), starKey));
              EXPECT_EQ (s->getStorageHealth(), StorageHealth::wasReset);
          } },
        { "reload: the file was deleted (2)",
          [&] (StoreRig& s)
          {
              s.otherStore()->recordDiscovery (starKey, 1000);
              s.otherStore()->savePresetSlot (4, s->buildPresetVar());
              s.tick();
              ASSERT_TRUE (s->getPresetSlots()[4].isObject());
              s.mainFile().deleteFile();
              s.folder.child (juce::String (SharedStore::mainFileName) + ".bak").deleteFile();
          },
          StorageHealth::ok, "",
          [] (StoreRig& s)
          {
              // The lists and slots follow the file, where the live plain colour is recorded again; a
              // motif species once known stays known.
              EXPECT_EQ (s->getDiscoveredKeys(), juce::StringArray (plainKey0));
              EXPECT_TRUE (s->getPresetSlots()[4].isVoid());
              EXPECT_TRUE (s->getDiscoveryState().isDiscovered (discoveryIndex (motifStar, 4)));
          } },
        { "motif record: the write fails (7)",
          [&] (StoreRig& s)
          {
              motifBirth (s);
              s.files.failNextWrite();
          },
          StorageHealth::retrying, "Shared storage busy; retrying",
          [] (StoreRig& s) { EXPECT_NE (s->getDiscoveryState().found[0].load(), 0u); } },
        { "statistics: a non-finite delta (6), nothing written",
          [] (StoreRig& s)
          {
              DishStats restored;
              restored.incubationTime = std::numeric_limits<double>::quiet_NaN();
              s->restoreStatsBaseline (restored);
              s.render();
              s.tick (28); // the 30th tick writes statistics
          },
          StorageHealth::writeFailed, "Shared storage write failed",
          [] (StoreRig& s) { EXPECT_EQ (s.file().spawnCount, 0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StoreRig s;
        s.stillDish();
        s.addCell (0.0, 0.0, normalMotif, 0);
        s.tick(); // the plain colour is written and read back: a file and a clean start
        ASSERT_EQ (s->getStorageHealth(), StorageHealth::ok);

        c.arrange (s);
        s.tick();
        EXPECT_EQ (s->getStorageHealth(), c.health);
        EXPECT_EQ (s->getStorageText(), juce::String (c.text));
        if (c.check)
            c.check (s);
    }
}

TEST (ProcessorStoreSync, AStoreThatCannotOpenSaysUnavailableFromItsFirstTryOn)
{
    StoreRig s (false);
    EXPECT_EQ (s->getStorageText(), "");

    // The folder would have to be made inside a plain file.
    writeBytes (s.folder.child ("plain"), "x");
    ProcessorTestAccess::startStore (s.p(), s.files, s.folder.child ("plain").getChildFile ("Solvane").getFullPathName());
    EXPECT_EQ (s->getStorageHealth(), StorageHealth::ok); // nothing to read, so the reload succeeds
    EXPECT_EQ (s->getStorageText(), "Shared storage unavailable");

    s.stillDish();
    s.addCell (0.0, 0.0, motifStar, 4);
    s.tick();
    EXPECT_EQ (s->getStorageHealth(), StorageHealth::retrying); // at the first failed write
    EXPECT_EQ (s->getStorageText(), "Shared storage unavailable");
}

TEST (ProcessorStoreSync, WorkWaitsWhileAnotherProcessHoldsTheLockAndIsWrittenOnceFree)
{
    StoreRig s;
    s.stillDish();
    s.addCell (0.0, 0.0, normalMotif, 0);
    s.tick();

    ChildProcess holder (
        { "hold-lock", s.folder.child (SharedStore::lockFileName).getFullPathName().toStdString(), "60000" });
    ASSERT_EQ (holder.readLine(), "locked");

    s.addCell (0.3, 0.0, normalMotif, 1);
    s->savePreset (5); // written at once: busy
    EXPECT_EQ (s->getPendingSlotOp (5).op, PendingSlotOp::save);
    EXPECT_EQ (s->getStorageHealth(), StorageHealth::retrying);
    s->markPipetteSeen ({ plainKey0 }); // the slot ends the tick before the seen keys
    s.tick (2);
    EXPECT_EQ (s->getPendingSlotOp (5).op, PendingSlotOp::save);
    EXPECT_EQ (s->getStorageHealth(), StorageHealth::retrying);
    EXPECT_FALSE (s.file().presets[5].data.isObject());

    holder.kill();
    s.tick();
    EXPECT_EQ (s->getPendingSlotOp (5).op, PendingSlotOp::none);
    EXPECT_FALSE (s->hasPendingStoreWork());
    EXPECT_EQ (s->getStorageHealth(), StorageHealth::ok);
    const auto file = s.file();
    EXPECT_TRUE (file.presets[5].data.isObject());
    EXPECT_EQ (file.pipetteSeen.count (plainKey0), 1u);
    EXPECT_TRUE (hasKey (file, "normal|#B8A1FB"));
}

TEST (ProcessorStoreSync, StatisticsGoOutEveryThirtiethCompleteTickAndARetryOnEveryTick)
{
    StoreRig s;
    s.stillDish();
    s.addCell (0.0, 0.0, normalMotif, 0);
    s.render();
    const auto statsNow = [&] { return s->getDishStats().incubationTime.load(); };

    s.tick (29);
    EXPECT_EQ (s.file().incubationTime, 0.0);
    s.tick();
    EXPECT_DOUBLE_EQ (s.file().incubationTime, statsNow());
    EXPECT_EQ (s.file().spawnCount, 1);

    // A tick that ends early does not count.
    s.render();
    s.tick (14);
    s.otherStore()->recordDiscovery (heartKey, 1000);
    s.files.failAllReads = true;
    s.tick();
    s.files.failAllReads = false;
    s.tick (15);
    EXPECT_LT (s.file().incubationTime, statsNow());
    s.tick();
    EXPECT_DOUBLE_EQ (s.file().incubationTime, statsNow());

    // A failed write is tried again on every tick until it goes through.
    s.render();
    s.tick (29);
    const double before = s.file().incubationTime;
    for (int i = 0; i < 2; ++i)
    {
        s.files.failNextWrite();
        s.tick();
        EXPECT_EQ (s.file().incubationTime, before);
        EXPECT_EQ (s->getStorageHealth(), StorageHealth::retrying);
    }
    s.tick();
    EXPECT_DOUBLE_EQ (s.file().incubationTime, statsNow());
    EXPECT_EQ (s->getStorageHealth(), StorageHealth::ok);
    EXPECT_DOUBLE_EQ (s->getFlushedDishStats().incubationTime.load(), statsNow());
}

TEST (ProcessorStoreSync, ARequestedSpeciesIsGrantedAtTheNextTickOneGrantAtATime)
{
    StoreRig s;
    auto& d = s->getDiscoveryState();
    d.postRequest (discoveryIndex (motifBell, 3));
    d.mergeSignal = true;
    s.tick();
    EXPECT_TRUE (d.grantPending.load());
    EXPECT_EQ (d.grantedSpecies.load(), (Species { motifBell, 3 }));
    EXPECT_EQ (d.requestedSpecies.load(), 0u);
    EXPECT_FALSE (d.mergeSignal.load());

    // While a grant waits for a cell the next request waits too.
    d.postRequest (discoveryIndex (motifLeaf, 1));
    s.tick();
    EXPECT_EQ (d.grantedSpecies.load(), (Species { motifBell, 3 }));
    EXPECT_NE (d.requestedSpecies.load(), 0u);

    EXPECT_TRUE (d.takeGrant().has_value());
    s.tick();
    EXPECT_EQ (d.grantedSpecies.load(), (Species { motifLeaf, 1 }));
    EXPECT_TRUE (d.grantPending.load());
}

TEST (ProcessorStoreSync, SeenKeysMustBeDiscoveredUnseenAndFewEnough)
{
    StoreRig s;
    s.stillDish();
    s.otherStore()->recordDiscovery (starKey, 1000);
    s.otherStore()->recordDiscovery (plainKey0, 1000);
    s.tick();
    ASSERT_EQ (s->getDiscoveredKeys().size(), 2);

    const auto many = [] (const juce::String& key, int n)
    {
        juce::StringArray keys;
        for (int i = 0; i < n; ++i)
            keys.add (key);
        return keys;
    };
    struct Case
    {
        const char* name;
        juce::StringArray keys;
        std::vector<juce::String> seenAfter; // the file's seen keys after the call
        bool writes;
    };
    const Case cases[] = {
        { "129 keys, all valid: nothing", many (starKey, 129), {}, false },
        { "another case or not discovered: skipped", { "Star|#FCDA6F", "star|#fcda6f", "moon|#AFB5BE" }, {}, false },
        { "128 keys: taken", many (starKey, 128), { starKey }, true },
        { "already seen: skipped, nothing written", { starKey }, { starKey }, false },
        { "a second one", { plainKey0 }, { plainKey0, starKey }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto revision = s.file().revision;
        s->markPipetteSeen (c.keys);
        const auto file = s.file();
        EXPECT_EQ (std::vector<juce::String> (file.pipetteSeen.begin(), file.pipetteSeen.end()), c.seenAfter);
        EXPECT_EQ (file.revision, revision + (c.writes ? 1 : 0));
    }

    // This instance appends what it wrote; the next reload takes the file's order and says so.
    EXPECT_EQ (s->getSeenKeys(), juce::StringArray (starKey, plainKey0));
    const auto version = s->getDiscoveryListVersion();
    s.tick();
    EXPECT_EQ (s->getSeenKeys(), juce::StringArray (plainKey0, starKey));
    EXPECT_EQ (s->getDiscoveryListVersion(), version + 1);
}

TEST (ProcessorStoreSync, ReadsTheFileOnlyWhenItChanged)
{
    StoreRig s (false);
    s.stillDish();
    s.startStore();
    EXPECT_EQ (s.files.mainReads, 0); // no file yet: nothing to read
    EXPECT_EQ (s->getStorageHealth(), StorageHealth::ok);
    EXPECT_TRUE (s->getDiscoveredKeys().isEmpty());

    // The first write creates the file; the same tick's last step loads it.
    s.addCell (0.0, 0.0, normalMotif, 0);
    s.tick();
    EXPECT_EQ (s->getDiscoveredKeys(), juce::StringArray (plainKey0));

    const int reads = s.files.mainReads;
    s.tick (2);
    EXPECT_EQ (s.files.mainReads, reads);

    // A slot whose revision did not move keeps what this instance holds, even if its data differ.
    s.addCell (0.4, 0.0, normalMotif, 0);
    s->savePreset (0);
    const auto version = s->getPresetsVersion();
    const auto mirror = juce::JSON::toString (s->getPresetSlots()[0]);
    auto bytes = readBytes (s.mainFile());
    const auto at = bytes.find ("\"x\": 0.4");
    ASSERT_NE (at, std::string::npos);
    bytes.replace (at, 8, "\"x\": 0.1");
    writeBytes (s.mainFile(), bytes);
    s.tick();
    EXPECT_GT (s.files.mainReads, reads);
    EXPECT_EQ (s->getPresetsVersion(), version);
    EXPECT_EQ (juce::JSON::toString (s->getPresetSlots()[0]), mirror);
}

TEST (ProcessorStoreSync, EachSpeciesIsRecordedOnceWithItsEarliestTimeAndNeverBefore1970)
{
    StoreRig s;
    s.stillDish();
    ProcessorTestAccess::setWallClock (s.p(), [] { return juce::int64 { 5000 }; });
    s.otherStore()->recordDiscovery (heartKey, 1000);
    s.tick();

    // Born twice before the tick: one record. Known with an earlier time: the time stays.
    s.addCell (0.3, 0.0, motifStar, 4);
    s.addCell (-0.3, 0.0, motifStar, 4);
    s.addCell (0.0, 0.3, motifHeart, 6);
    s.addCell (0.0, -0.3, normalMotif, 7);
    const auto revision = s.file().revision;
    s.tick();
    auto file = s.file();
    EXPECT_EQ (file.revision, revision + 2); // the star and the plain colour
    EXPECT_EQ (file.discovered[starKey], 5000);
    EXPECT_EQ (file.discovered[heartKey], 1000);
    EXPECT_EQ (file.discovered["normal|#AFB5BE"], 5000);
    EXPECT_TRUE (s->getDiscoveryState().isDiscovered (discoveryIndex (motifHeart, 6)));
    EXPECT_EQ (s->getStorageHealth(), StorageHealth::ok);

    // A clock before 1970 records at 0, and the tick goes on to its later steps.
    ProcessorTestAccess::setWallClock (s.p(), [] { return juce::int64 { -86400000 }; });
    s.addCell (0.5, 0.0, motifMoon, 0);
    s->getDiscoveryState().postRequest (discoveryIndex (motifGear, 1));
    s.tick();
    file = s.file();
    EXPECT_EQ (file.discovered["moon|#A9D1FD"], 0);
    EXPECT_TRUE (s->getDiscoveryState().grantPending.load());
    EXPECT_EQ (s->getStorageHealth(), StorageHealth::ok);
}

TEST (ProcessorStoreSync, ARestoreDuringAStatisticsWriteKeepsTheRestoredBaseline)
{
    StoreRig s;
    s.stillDish();
    s.addCell (0.0, 0.0, normalMotif, 0);
    s.render();
    s.tick (29);
    const auto counted = s->getDishStats().load();

    // The host restores a state on its own thread while the write holds the file.
    DishStats restored;
    restored.store ({ 7, 3, 20, 10.0 });
    bool restoredOnce = false;
    s.files.onMainRead = [&]
    {
        if (std::exchange (restoredOnce, true))
            return;
        std::thread host ([&] { s->restoreStatsBaseline (restored); });
        host.join();
    };
    s.tick();
    s.files.onMainRead = nullptr;
    ASSERT_TRUE (restoredOnce);

    // What was counted before the restore reached the file once; the restored history never does.
    const auto file = s.file();
    EXPECT_DOUBLE_EQ (file.incubationTime, counted.incubationTime);
    EXPECT_EQ (file.spawnCount, (juce::int64) counted.spawnCount);
    const auto baseline = s->getFlushedDishStats().load();
    EXPECT_EQ (baseline.mergeCount, 7u);
    EXPECT_EQ (baseline.splitCount, 3u);
    EXPECT_EQ (baseline.spawnCount, 20u);
    EXPECT_EQ (baseline.incubationTime, 10.0);
}

TEST (ProcessorStoreSync, FailedAllocationsInTicksPageCommandsAndTheDestructorStayInside)
{
    // On the system's own file system: the fault injector's bookkeeping would itself allocate.
    const auto makeRig = []
    {
        auto s = std::make_unique<StoreRig> (false);
        ProcessorTestAccess::startStore (s->p(), platform::systemFileSystem(), s->folder.file().getFullPathName());
        s->stillDish();
        s->addCell (0.0, 0.0, normalMotif, 0);
        s->tick();
        s->otherStore()->savePresetSlot (3, s->p().buildPresetVar());
        s->otherStore()->recordDiscovery (heartKey, 1000);
        s->addCell (0.3, 0.0, motifStar, 4);
        s->render();
        return s;
    };
    const std::function<void (StoreRig&)> calls[] = {
        [] (StoreRig& s) { s.tick(); },
        [] (StoreRig& s) { s->savePreset (1); },
        [] (StoreRig& s) { s->markPipetteSeen ({ plainKey0 }); },
        [] (StoreRig& s) { s->recallPreset (3); },
        [] (StoreRig& s) { s->previewPreset (3, 60, 1); },
        [] (StoreRig& s) { s.rig.processor.reset(); },
    };
    for (std::size_t call = 0; call < std::size (calls); ++call)
    {
        // Count what the call allocates when nothing fails, then fail each of those allocations in turn.
        std::size_t allocations = 0;
        {
            auto s = makeRig();
            if (call == 3 || call == 4)
                s->tick(); // the slot is loaded
            const AllocationGuard guard;
            calls[call](*s);
            allocations = guard.count();
        }
        const std::size_t step = std::max<std::size_t> (1, allocations / 16);
        for (std::size_t k = 0; k < allocations; k += step)
        {
            SCOPED_TRACE ("call " + std::to_string (call) + ", allocation " + std::to_string (k));
            auto s = makeRig();
            if (call == 3 || call == 4)
                s->tick();
            bool failed = false;
            {
                const AllocationGuard guard ((long) k);
                EXPECT_NO_THROW (calls[call](*s));
                failed = guard.failed();
            }
            if (s->rig.processor == nullptr)
                continue;
            if (failed)
            {
                EXPECT_EQ (s->p().getStorageHealth(), StorageHealth::retrying);
            }

            // The next tick with work to do finds everything as usable as before.
            s->addCell (0.0, 0.3, motifMoon, 1);
            s->tick();
            EXPECT_EQ (s->p().getStorageHealth(), StorageHealth::ok);
            EXPECT_TRUE (hasKey (s->file(), starKey));
            EXPECT_TRUE (hasKey (s->file(), "moon|#B8A1FB"));
        }
    }
}

TEST (ProcessorStoreSync, AFailedPostOfTheDeferredStartIsPostedAgainByTheNextPreparation)
{
    // With a message already waiting, the queue has room and posting allocates only the call itself:
    // the last allocations of a first preparation.
    const auto postNothing = [] { juce::MessageManager::callAsync ([] {}); };
    SolvaneAudioProcessor warm;
    warm.prepareToPlay (48000.0, 512); // holds the wave tables, so no preparation below builds them
    std::size_t total = 0;
    {
        SolvaneAudioProcessor counted;
        postNothing();
        const AllocationGuard guard;
        counted.prepareToPlay (48000.0, 512);
        total = guard.count();
    }
    deliverPendingMessages();
    ASSERT_GT (total, 3u);

    int postFailures = 0;
    for (std::size_t k = total - 3; k < total; ++k)
    {
        SCOPED_TRACE (k);
        SolvaneAudioProcessor processor;
        postNothing();
        bool failed = false;
        {
            const AllocationGuard guard ((long) k);
            EXPECT_NO_THROW (processor.prepareToPlay (48000.0, 512));
            failed = guard.failed();
        }
        ASSERT_TRUE (failed);
        deliverPendingMessages();
        if (! processor.isPrepared() || processor.isStoreStarted())
            continue; // this allocation was not the post's
        ++postFailures;

        processor.prepareToPlay (48000.0, 512);
        deliverPendingMessages();
        EXPECT_TRUE (processor.isStoreStarted());
    }
    EXPECT_GT (postFailures, 0);
}

TEST (ProcessorStoreSync, TheDestructorWritesWhatIsPendingInOrderUntilAStepFails)
{
    // Reads of the main file while closing: 1 the slot, 2 seen keys, 3 the motif species, 4 statistics.
    struct Case
    {
        const char* name;
        int failingRead; // -1 for none
        bool everyReadFails;
        int stepsWritten;
    };
    const Case cases[] = {
        { "all written", -1, false, 4 },
        { "the store fails throughout", -1, true, 0 },
        { "only the slot fails: nothing after it is tried", 1, false, 0 },
        { "the seen keys fail", 2, false, 1 },
        { "the motif species fails", 3, false, 2 },
        { "the statistics fail", 4, false, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StoreRig s;
        s.stillDish();
        s.addCell (0.0, 0.0, normalMotif, 0);
        s.tick();
        s.render();
        const auto counted = s->getDishStats().load();

        s.files.failAllReads = true;
        s->savePreset (7);
        s->markPipetteSeen ({ plainKey0 });
        s.addCell (0.3, 0.0, motifStar, 4);
        s.files.failAllReads = c.everyReadFails;
        s.files.failMainRead (c.failingRead);
        s.rig.processor.reset();

        const auto file = s.file();
        EXPECT_EQ (file.presets[7].data.isObject(), c.stepsWritten >= 1);
        EXPECT_EQ (file.pipetteSeen.count (plainKey0), c.stepsWritten >= 2 ? 1u : 0u);
        EXPECT_EQ (hasKey (file, starKey), c.stepsWritten >= 3);
        EXPECT_EQ (file.spawnCount, c.stepsWritten >= 4 ? (juce::int64) counted.spawnCount : 0);
    }
}
