// The editor as a workstation shows it: the built bundle in a VST3 host, the editor in a window of its
// own on the X server, grabs of what the screen shows.

#include "HostKit.h"

#include <gtest/gtest.h>

namespace
{
using namespace solvane::host;

juce::File grabFolder()
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("editor-grabs");
}

// Renders in real time for a while, pumping the message loop between blocks, as a playing host does.
void play (juce::AudioPluginInstance& instance, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        render (instance, {}, {}, 512, 512);
        pumpMessages (8);
    }
}
} // namespace

TEST (EditorWindow, OpensAtItsSizeAndShowsThePage)
{
    auto plugin = loadVst3 (bundleFromEnvironment ({}), 48000.0, 512);
    ASSERT_TRUE (plugin) << plugin.error;
    auto& instance = *plugin.instance;
    instance.prepareToPlay (48000.0, 512);

    EditorWindow window (instance, {100, 100});
    ASSERT_TRUE (window);
    play (instance, 3000);
    EXPECT_EQ (window.screenBounds().getWidth(), 415);
    EXPECT_EQ (window.screenBounds().getHeight(), 646);

    const auto image = grabScreen (window.screenBounds());
    ASSERT_TRUE (image.isValid());
    EXPECT_TRUE (writePng (grabFolder().getChildFile ("editor.png"), image));
}
