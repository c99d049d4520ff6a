// The editor's whole life in one host process, many times over: create the instance, open the editor,
// render, close it, delete the instance so the module is let go, and again. Nothing may crash or hang,
// and no browser process may outlive its editor.

#include "HostKit.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <set>

namespace
{
using namespace solvane::host;

// The processes below this one. The test process adopts orphans (a child subreaper), so a browser
// process whose parent went away first still shows up here instead of vanishing under init.
std::vector<std::pair<int, juce::String>> descendants()
{
    std::map<int, int> parentOf;
    std::map<int, juce::String> nameOf;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid <= 0)
            continue;
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        parentOf[pid] = juce::StringArray::fromTokens (afterName, " ", "")[1].getIntValue();
        nameOf[pid] = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false) + " " +
                      afterName.substring (0, 1);
    }

    std::vector<std::pair<int, juce::String>> found;
    std::set<int> ours{(int)getpid()};
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& [pid, parent] : parentOf)
            if (ours.count (parent) != 0 && ours.insert (pid).second)
            {
                found.emplace_back (pid, nameOf[pid]);
                grew = true;
            }
    }
    return found;
}

// Waits (pumping messages, reaping adopted orphans) until no process is left below this one.
std::vector<std::pair<int, juce::String>> waitForNoDescendants (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    for (;;)
    {
        while (waitpid (-1, nullptr, WNOHANG) > 0)
        {
        }
        auto left = descendants();
        if (left.empty() || juce::Time::getMillisecondCounterHiRes() > end)
            return left;
        pumpMessages (20);
    }
}

int threadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

bool javaScriptCoreMapped()
{
    return juce::File ("/proc/self/maps").loadFileAsString().contains ("libjavascriptcoregtk");
}

juce::String describe (const std::vector<std::pair<int, juce::String>>& processes)
{
    juce::String s;
    for (const auto& [pid, name] : processes)
        s << pid << " " << name << "; ";
    return s;
}

void play (juce::AudioPluginInstance& instance, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        render (instance, {}, {}, 512, 512);
        pumpMessages (8);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

struct Lifecycle : testing::Test
{
    void SetUp() override { ASSERT_EQ (prctl (PR_SET_CHILD_SUBREAPER, 1), 0); }

    // One life: instance, editor open for a while, editor closed, instance deleted.
    void live (int editorOpenMs)
    {
        auto plugin = loadVst3 (bundleFromEnvironment ({}), 48000.0, 512);
        ASSERT_TRUE (plugin) << plugin.error;
        auto& instance = *plugin.instance;
        instance.prepareToPlay (48000.0, 512);
        {
            EditorWindow window (instance, {60, 60});
            ASSERT_TRUE (window);
            if (editorOpenMs > 0)
                play (instance, editorOpenMs);
        }
        play (instance, 50);
        instance.releaseResources();
        plugin.instance.reset();
        pumpMessages (20);

        const auto left = waitForNoDescendants (10000);
        EXPECT_TRUE (left.empty()) << describe (left);

        // Loading WebKitGTK into this process started a thread inside JavaScriptCore that never ends:
        // that library must stay mapped after the module is gone, or the thread runs unmapped code.
        // Nor may every load start another such thread.
        if (javaScriptCoreMapped())
            webEngineSeen = true;
        EXPECT_EQ (javaScriptCoreMapped(), webEngineSeen);
        threadsAfter.push_back (threadCount());
    }

    // Threads after each life settle: none is left behind per editor or per load of the module.
    void expectNoThreadsLeftBehind() const
    {
        ASSERT_GE (threadsAfter.size(), 3u);
        for (std::size_t i = 2; i < threadsAfter.size(); ++i)
            EXPECT_LE (threadsAfter[i], threadsAfter[1]) << "after life " << i;
    }

    bool webEngineSeen = false;
    std::vector<int> threadsAfter;
};
} // namespace

TEST_F (Lifecycle, TwentyTimesOverInOneProcess)
{
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        live (700);
        if (HasFatalFailure())
            return;
    }
    EXPECT_TRUE (webEngineSeen);
    expectNoThreadsLeftBehind();
}

TEST_F (Lifecycle, ClosingWhileThePageIsStillLoading)
{
    // From closing at once to closing somewhere in the page's first moments.
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        live (i * 15);
        if (HasFatalFailure())
            return;
    }
    expectNoThreadsLeftBehind();
}
