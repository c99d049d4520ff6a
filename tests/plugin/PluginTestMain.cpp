// main() of the plug-in tests: a data folder of their own, JUCE's message manager, and the child
// roles ("--store-child ROLE ...") that the tests start as real processes. Children inherit the
// parent's data folder.

#include "common/TempDataHome.h"
#include "store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    if (argc >= 2 && std::string (argv[1]) == "--store-child")
    {
        juce::ScopedJuceInitialiser_GUI juce;
        return solvane::test::runStoreChild (std::vector<std::string> (argv + 2, argv + argc));
    }

    const solvane::test::TempDataHome dataHome;
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
