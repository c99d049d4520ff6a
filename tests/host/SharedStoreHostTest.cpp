// The built bundle in the VST3 host: once the host has prepared it and pumps messages, the plug-in
// opens the shared file in the user's data folder (a temporary one here) and its 1 s timer records the
// plain colours of the cells it holds.

#include "HostKit.h"
#include "dish/CellDish.h"

#include <gtest/gtest.h>

#include <set>

TEST (SharedStoreInTheHost, TheFileHoldsTheLivePlainColoursTwoSecondsAfterTheFirstPrepare)
{
    constexpr double rate = 48000.0;
    auto plugin = solvane::host::loadVst3 (solvane::host::bundleFromEnvironment ({}), rate, 512);
    ASSERT_TRUE (plugin) << plugin.error;
    auto& instance = *plugin.instance;
    instance.prepareToPlay (rate, 512);
    solvane::host::render (instance, {}, {}, static_cast<int> (rate), 512); // one second: 60 dish ticks
    solvane::host::pumpMessages (2000);

    // The dish replays exactly: the same seeding and ticks give the cells the plug-in holds now.
    solvane::DiscoveryState discovery;
    solvane::CellDish dish;
    dish.reset (&discovery);
    dish.seedInitialCells();
    for (int i = 0; i < 60; ++i)
        dish.tick();
    std::set<juce::String> expected;
    for (const auto& cell : dish.cells)
        if (cell.alive && cell.motif < 0)
            expected.insert (juce::String (std::string (solvane::colourHexTexts[(std::size_t) cell.colour()])));
    ASSERT_FALSE (expected.empty());

    const auto file = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}))
                          .getChildFile ("Solvane")
                          .getChildFile ("solvane.shared.v1.json");
    const auto json = juce::JSON::parse (file.loadFileAsString());
    std::set<juce::String> recorded;
    if (const auto* discovered = json["discovered"].getDynamicObject())
        for (const auto& entry : discovered->getProperties())
            if (entry.name.toString().startsWith ("normal|"))
                recorded.insert (entry.name.toString().fromFirstOccurrenceOf ("|", false, false));
    EXPECT_EQ (recorded, expected);

    instance.releaseResources();
}
