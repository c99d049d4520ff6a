// Two instances in two real processes share one folder: what one discovers the other can use after
// its next tick, a preset saved in one recalls in the other, and once both have closed the file's
// statistics are exactly the sum of theirs.

#include "StoreSyncSupport.h"
#include "plugin/Parameters.h"

#include <map>
#include <set>
#include <sstream>

using namespace solvane;
using namespace solvane::test;

TEST (ProcessorTwoProcesses, ShareDiscoveriesPresetsAndStatistics)
{
    const juce::String ownKey = "crown|#FDC58E", childsKey = "bell|#B8A1FB";
    StoreRig a;
    a.stillDish(); // what is recalled here stays as it was saved: no merges, no splits
    a->dropPipetteCell ("crown", "#FDC58E", -0.2, 0.1, 0.0, 0.0);
    a.render (48000);
    a.tick();
    ASSERT_TRUE (a.file().discovered.count (ownKey));

    const auto goFile = a.folder.child ("go");
    ChildProcess b ({ "instance", a.folder.file().getFullPathName().toStdString(),
                      goFile.getFullPathName().toStdString(), ownKey.toStdString() });
    EXPECT_EQ (b.readLine(), "sees 1");
    ASSERT_EQ (b.readLine(), "ready");

    // The other's species is available here after the next tick, and so is its preset.
    EXPECT_FALSE (a->getDiscoveryState().isDiscovered (discoveryIndex (motifBell, 1)));
    a.tick();
    EXPECT_TRUE (a->getDiscoveredKeys().contains (childsKey));
    const auto available = a->getAvailableSpecies();
    EXPECT_NE (std::find (available.begin(), available.end(), Species { motifBell, 1 }), available.end());
    const auto slot = a->getPresetSlots()[3];
    ASSERT_TRUE (slot.isObject());

    a->recallPreset (3);
    for (std::size_t i = 0; i < numFxControls; ++i)
        EXPECT_FLOAT_EQ (a->getParameters().getParameter (parameterInfos[i].id)->getValue(), 0.05f * (float) (i + 1));
    a.render (14400); // the old cells fade, the recalled ones are born together 150 ms later
    {
        const auto* cells = slot["cells"].getArray();
        ASSERT_NE (cells, nullptr);
        const auto species = [] (const juce::String& colour, const juce::String& motif)
        { return (colour + " " + motif).toStdString(); };
        std::multiset<std::string> stored, live;
        for (const auto& cell : *cells)
            stored.insert (species (cell["color"].toString(), cell["motif"].toString()));
        const juce::ScopedLock sl (a->getCallbackLock());
        for (const auto& cell : a->getLiveDish().cells)
            if (cell.isLive())
                live.insert (species (juce::String (std::string (colourHexTexts[(std::size_t) cell.colour()])),
                                      cell.motif < 0
                                          ? juce::String()
                                          : juce::String (std::string (motifNames[(std::size_t) cell.motif]))));
        EXPECT_EQ (live, stored);
    }

    // Both close; every count each of them made is in the file once.
    goFile.create();
    std::map<std::string, std::string> reported;
    for (std::string line; (line = b.readLine()) != "closed" && ! line.empty();)
    {
        std::istringstream words (line);
        std::string name, value;
        words >> name >> value;
        reported[name] = value;
    }
    EXPECT_EQ (b.wait(), 0);
    const auto own = a->getDishStats().load();
    a.rig.processor.reset();

    const auto file = a.file();
    EXPECT_EQ (file.mergeCount, (juce::int64) own.mergeCount + std::stoll (reported["merges"]));
    EXPECT_EQ (file.splitCount, (juce::int64) own.splitCount + std::stoll (reported["splits"]));
    EXPECT_EQ (file.spawnCount, (juce::int64) own.spawnCount + std::stoll (reported["spawns"]));
    EXPECT_NEAR (file.incubationTime, own.incubationTime + std::stod (reported["incubation"]), 1e-9);
    EXPECT_GT (file.spawnCount, 0);
}
