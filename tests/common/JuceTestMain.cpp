// main() for test executables that need JUCE's message manager (processors, hosted plug-ins).

#include "common/TempDataHome.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const solvane::test::TempDataHome dataHome;
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
