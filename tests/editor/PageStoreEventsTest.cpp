// What the page is told about the shared store: the pipette lists, the statistics, the preset slots and
// the storage line, on the real processor with its store in a test folder; and the page's preset and
// pipette events that reach the store.

#include "EditorTestSupport.h"

#include "plugin/StoreSyncSupport.h"

#include <limits>

using namespace solvane;
using namespace solvane::test;

namespace
{
using H = PageEventHandlers;

const char* const heartKey = "heart|#FCD9EC";

// The page's side of an editor on a processor whose store lives in a test folder; the store's timer
// runs only when the test ticks it.
struct StorePageRig
{
    StoreRig store;
    RecordingSink sink;
    ManualClock clock;
    FakeScreen screen;
    PagePublisher publisher{store.p(), sink, clock, screen};
    PageEventHandlers handlers{store.p(), publisher};

    explicit StorePageRig (bool startStore = true)
        : store (startStore)
    {
        store->setNonRealtime (true);
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            clock.now += 16.0;
            publisher.tick();
        }
    }

    void send (H::Handler handler, const char* payload) { (handlers.*handler) (json (payload)); }
};
} // namespace

TEST (PageStoreEvents, PipetteListsGoOutWhenAReloadReplacesThem)
{
    StorePageRig rig;
    rig.store.stillDish(); // no plain colours of its own to record
    rig.tick();
    EXPECT_EQ (rig.sink.lastText ("pipette"), R"({"discovered": [], "seen": []})");

    rig.sink.clear();
    rig.tick (5);
    EXPECT_FALSE (rig.sink.last ("pipette").has_value());

    // Another instance discovers a species; this one's next store tick reads it.
    rig.store.otherStore()->recordDiscovery (heartKey, 1000);
    rig.store.tick();
    rig.tick();
    EXPECT_EQ (rig.sink.lastText ("pipette"), R"({"discovered": ["heart|#FCD9EC"], "seen": []})");

    // The page saw it (and a key never discovered): the one reaches the file, and a reloaded page gets
    // it back among the seen.
    rig.sink.clear();
    rig.send (&H::onPipetteSeen, R"({"keys": ["heart|#FCD9EC", "moon|#A9D1FD"]})");
    rig.store.tick();
    EXPECT_EQ (rig.store.file().pipetteSeen, (std::set<juce::String> { heartKey }));
    rig.send (&H::onReady, "{}");
    EXPECT_EQ (rig.sink.lastText ("pipette"), R"({"discovered": ["heart|#FCD9EC"], "seen": ["heart|#FCD9EC"]})");
}

TEST (PageStoreEvents, StatisticsAreTheFilesTotalsPlusWhatIsNotYetWritten)
{
    StorePageRig rig;
    rig.store.otherStore()->addStats (100.0, 0, 0, 7);
    rig.store.tick(); // the reload takes the file's totals

    rig.tick (29);
    EXPECT_FALSE (rig.sink.last ("stats").has_value()); // looked at every 30th tick
    rig.tick();
    const auto first = rig.sink.last ("stats");
    ASSERT_TRUE (first.has_value());
    const auto counted = rig.store->getDishStats().load();
    EXPECT_DOUBLE_EQ ((double)(*first)["incubation"], 100.0 + counted.incubationTime);
    EXPECT_EQ ((juce::int64) (*first)["spawn"], 7 + (juce::int64)counted.spawnCount);

    // Under a second more and no new cell: not sent again, not even on the 30th tick.
    rig.store.stillDish();
    rig.store.render (24000);
    rig.sink.clear();
    rig.tick (30);
    EXPECT_FALSE (rig.sink.last ("stats").has_value());

    // A second and more: sent.
    rig.store.render (48000);
    rig.tick (30);
    EXPECT_TRUE (rig.sink.last ("stats").has_value());
}

TEST (PageStoreEvents, StatisticsSaturateAtTheLargestCount)
{
    StorePageRig rig;
    rig.store.otherStore()->addStats (1.0e9, 0, 0, std::numeric_limits<juce::int64>::max());
    rig.store.tick();
    rig.store.render (96000); // the first cells are born: local spawns on top of the largest count
    ASSERT_GT (rig.store->getDishStats().load().spawnCount, 0u);
    rig.tick (30);
    const auto stats = rig.sink.last ("stats");
    ASSERT_TRUE (stats.has_value());
    EXPECT_EQ ((juce::int64) (*stats)["spawn"], std::numeric_limits<juce::int64>::max());
}

TEST (PageStoreEvents, PresetSlotsCarryOnlyTheirCells)
{
    StorePageRig rig;
    rig.store.render (96000); // cells to save
    rig.tick();
    auto presets = rig.sink.last ("presets");
    ASSERT_TRUE (presets.has_value());
    EXPECT_EQ (
        text (*presets),
        R"({"enabled": true, "slots": [null, null, null, null, null, null, null, null, null, null, null, null]})");

    for (const auto* payload : {R"({"slot": "3"})", R"({"slot": 12})", "{}"})
        rig.send (&H::onPresetSave, payload);
    rig.sink.clear();
    rig.tick();
    EXPECT_FALSE (rig.sink.last ("presets").has_value()); // nothing was saved

    rig.send (&H::onPresetSave, R"({"slot": 3})");
    rig.tick();
    presets = rig.sink.last ("presets");
    ASSERT_TRUE (presets.has_value());
    const auto slot = (*presets)["slots"][3];
    ASSERT_TRUE (slot.isObject());
    EXPECT_TRUE (slot["cells"].isArray());
    EXPECT_GT (slot["cells"].size(), 0);
    EXPECT_FALSE (slot.hasProperty ("fxControls")); // a preset's controls stay native
    EXPECT_TRUE ((*presets)["slots"][2].isVoid());

    rig.send (&H::onPresetClear, R"({"slot": 3})");
    rig.tick();
    ASSERT_TRUE (rig.sink.last ("presets").has_value());
    EXPECT_TRUE ((*rig.sink.last ("presets"))["slots"][3].isVoid());
}

TEST (PageStoreEvents, PreviewStopsOnlyByItsToken)
{
    StorePageRig rig;
    rig.store.render (96000);
    rig.send (&H::onPresetSave, R"({"slot": 0})");
    rig.send (&H::onPresetPreview, R"({"slot": 0, "note": 64})"); // no token: no preview
    EXPECT_FALSE (rig.store->getPresetPreview().startRequested);

    rig.send (&H::onPresetPreview, R"({"slot": 0, "note": 64, "token": 5})");
    ASSERT_TRUE (rig.store->getPresetPreview().startRequested);
    rig.send (&H::onPresetPreviewStop, "{}"); // stops only a preview whose token is 0
    rig.send (&H::onPresetPreviewStop, R"({"token": 4})");
    EXPECT_FALSE (rig.store->getPresetPreview().stopRequested);
    rig.send (&H::onPresetPreviewStop, R"({"token": 5})");
    EXPECT_TRUE (rig.store->getPresetPreview().stopRequested);

    // "ready" silences a preview the page left playing.
    rig.send (&H::onPresetPreview, R"({"slot": 0, "note": 64, "token": 6})");
    rig.store.render (4800);
    rig.send (&H::onReady, "{}");
    EXPECT_FALSE (rig.store->getPresetPreview().startRequested);
    EXPECT_FALSE (rig.store->getPresetPreview().playing);
}

TEST (PageStoreEvents, StorageLineOnChangeAndAgainForAReloadedPage)
{
    // Busy, then written: the line comes and goes with the health.
    {
        StorePageRig rig;
        rig.store.stillDish();
        rig.store.addCell (0.0, 0.0, normalMotif, 0);
        rig.store.tick();
        rig.tick();
        EXPECT_FALSE (rig.sink.last ("storageError").has_value()); // nothing to say

        rig.store.addCell (0.2, 0.2, motifStar, 4);
        rig.store.files.failNextWrite();
        rig.store.tick();
        rig.tick();
        EXPECT_EQ (rig.sink.lastText ("storageError"), "\"Shared storage busy; retrying\"");
        rig.store.tick();
        rig.tick();
        EXPECT_EQ (rig.sink.lastText ("storageError"), "\"\"");
    }

    // A text that stands for the instance's life is sent once by the tick, and again to a page that
    // reloaded and announced itself.
    {
        StorePageRig rig (false);
        writeBytes (rig.store.mainFile(), "{broken");
        writeBytes (rig.store.folder.child (juce::String (SharedStore::mainFileName) + ".bak"), "{broken too");
        rig.store.startStore();
        rig.tick (5);
        EXPECT_EQ (rig.sink.count ("storageError"), 1);
        EXPECT_EQ (rig.sink.lastText ("storageError"), "\"Shared storage was unreadable and has been reset\"");

        rig.sink.clear();
        rig.send (&H::onReady, "{}");
        EXPECT_EQ (rig.sink.names().back(), "storageError");
        EXPECT_EQ (rig.sink.lastText ("storageError"), "\"Shared storage was unreadable and has been reset\"");
        rig.sink.clear();
        rig.tick (5);
        EXPECT_EQ (rig.sink.count ("storageError"), 0);
    }

    // A store that could not open: "ready" says so, however often the page reloads.
    {
        StorePageRig rig (false);
        writeBytes (rig.store.folder.child ("plain"), "x");
        ProcessorTestAccess::startStore (rig.store.p(), rig.store.files,
                                        rig.store.folder.child ("plain").getChildFile ("Solvane").getFullPathName());
        rig.tick();
        for (int reload = 0; reload < 2; ++reload)
        {
            rig.sink.clear();
            rig.send (&H::onReady, "{}");
            ASSERT_TRUE (rig.sink.last ("storageError").has_value());
            EXPECT_EQ (rig.sink.lastText ("storageError"), "\"Shared storage unavailable\"");
        }
    }

    // All well: "ready" sends no line at all.
    StorePageRig rig;
    rig.send (&H::onReady, "{}");
    EXPECT_FALSE (rig.sink.last ("storageError").has_value());
    EXPECT_EQ (rig.sink.names(), (std::vector<juce::String>{"fx", "pipette", "stats", "presets", "light", "ui"}));
}
