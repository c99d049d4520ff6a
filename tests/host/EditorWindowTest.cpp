// The editor as a workstation shows it: the built bundle in a VST3 host, the editor in a window of its
// own on the X server, and grabs of what the screen shows (written to editor-grabs/ as PNG files).

#include "HostKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

namespace
{
using namespace solvane::host;

// WebKit keeps caches and settings of its own; they go below the test's data folder, never the user's.
void keepBrowserFilesInTheTestFolder()
{
    const juce::File data (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}));
    ASSERT_TRUE (data.isDirectory());
    ::setenv ("XDG_CACHE_HOME", data.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", data.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
}

struct ScopedVariable
{
    ScopedVariable (const char* nameToUse, const juce::String& value)
        : name (nameToUse)
    {
        if (const char* old = std::getenv (name))
            previous = juce::String (old);
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedVariable()
    {
        if (previous)
            ::setenv (name, previous->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }
    const char* name;
    std::optional<juce::String> previous;
};

// The size the editor must open at on this test's screen ("415x646" unless the test is told otherwise).
juce::Point<int> expectedEditorSize()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("SOLVANE_EXPECTED_EDITOR_SIZE", "415x646");
    return {text.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
            text.fromFirstOccurrenceOf ("x", false, false).getIntValue()};
}

juce::File grabFile (const juce::String& name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("editor-grabs").getChildFile (name + ".png");
}

// A playing host: real-time blocks with the message loop pumped between them.
void play (juce::AudioPluginInstance& instance, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        render (instance, {}, {}, 512, 512);
        pumpMessages (8);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

// A host that stopped calling the audio callback but still runs its user interface.
void idle (int milliseconds)
{
    pumpMessages (milliseconds);
}

// Grabs taken over a while, each after the host played for `gapMs`.
std::vector<juce::Image>
grabsWhilePlaying (juce::AudioPluginInstance& instance, EditorWindow& window, int count, int gapMs)
{
    std::vector<juce::Image> images;
    for (int i = 0; i < count; ++i)
    {
        play (instance, gapMs);
        images.push_back (grabScreen (window.screenBounds()));
    }
    return images;
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                      std::abs (a.getBlue() - b.getBlue())});
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < std::min (a.getHeight(), b.getHeight()); ++y)
        for (int x = 0; x < std::min (a.getWidth(), b.getWidth()); ++x)
            n += channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 8 ? 1 : 0;
    return n;
}

int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int)colours.size();
}

// Pixels of the storage line's colour along the bottom edge of the editor.
int storageTextPixels (const juce::Image& image)
{
    const juce::Colour text (0xffb04a4a);
    int n = 0;
    for (int y = image.getHeight() - 22; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            n += (channelDistance (c, text) < 40 && c.getRed() > c.getGreen() + 40) ? 1 : 0;
        }
    return n;
}

struct Editor : testing::Test
{
    void SetUp() override { keepBrowserFilesInTheTestFolder(); }

    // An instance whose deferred start (and with it the shared store's opening) has already run.
    LoadedPlugin startInstance()
    {
        auto plugin = loadVst3 (bundleFromEnvironment ({}), 48000.0, 512);
        EXPECT_TRUE (plugin) << plugin.error;
        if (plugin)
        {
            plugin.instance->prepareToPlay (48000.0, 512);
            play (*plugin.instance, 300);
        }
        return plugin;
    }
};
} // namespace

TEST_F (Editor, OpensAtItsFittedSizeWithinItsLimits)
{
    auto plugin = startInstance();
    ASSERT_TRUE (plugin);
    EditorWindow window (*plugin.instance, {20, 10});
    ASSERT_TRUE (window);
    play (*plugin.instance, 1500);

    const auto fitted = expectedEditorSize();
    EXPECT_EQ (window.screenBounds().getWidth(), fitted.x);
    EXPECT_EQ (window.screenBounds().getHeight(), fitted.y);
    writePng (grabFile ("opened-" + juce::String (fitted.x) + "x" + juce::String (fitted.y)),
              grabScreen (window.screenBounds()));

    struct Request
    {
        int width, height, expectedWidth, expectedHeight;
    };
    const Request requests[] = {
        {300, 400, fitted.x, fitted.y}, // never smaller than fitted
        {fitted.x + 85, fitted.y + 54, fitted.x + 85, fitted.y + 54},
        {2000, 3000, 1600, 2200}, // never larger than 1600 x 2200
        {fitted.x - 1, fitted.y + 10, fitted.x, fitted.y + 10},
    };
    for (const auto& r : requests)
    {
        window.requestSize (r.width, r.height);
        play (*plugin.instance, 150);
        EXPECT_EQ (window.getEditor().getWidth(), r.expectedWidth) << r.width << " x " << r.height;
        EXPECT_EQ (window.getEditor().getHeight(), r.expectedHeight) << r.width << " x " << r.height;
    }
}

TEST_F (Editor, ShowsThePageWithItsLivingDish)
{
    auto plugin = startInstance();
    ASSERT_TRUE (plugin);
    EditorWindow window (*plugin.instance, {40, 30});
    ASSERT_TRUE (window);
    play (*plugin.instance, 3000);

    const auto shots = grabsWhilePlaying (*plugin.instance, window, 3, 400);
    for (std::size_t i = 0; i < shots.size(); ++i)
    {
        ASSERT_TRUE (shots[i].isValid());
        writePng (grabFile ("living-dish-" + juce::String ((int)i)), shots[i]);
        // The page itself, not an empty or one-colour window.
        EXPECT_GT (distinctColours (shots[i]), 200) << i;
    }
    // The cells move: the picture changes from grab to grab.
    EXPECT_GT (differingPixels (shots[0], shots[1]), 300);
    EXPECT_GT (differingPixels (shots[1], shots[2]), 300);
}

TEST_F (Editor, PausedBadgeComesWhenTheHostStopsAndGoesWhenItPlays)
{
    auto plugin = startInstance();
    ASSERT_TRUE (plugin);
    auto& instance = *plugin.instance;
    EditorWindow window (instance, {40, 30});
    ASSERT_TRUE (window);
    play (instance, 3000);

    // The host stops and plays again, three times: a grab after a second of playing, one a second after
    // it stopped (too early for the badge) and one 2.2 s after it stopped (the badge stands). An early
    // grab that a busy machine finished closer to the badge's 1.5 s than 1.4 s proves nothing, so it
    // is left out.
    std::vector<juce::Image> playing, early, paused;
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        play (instance, 1000);
        playing.push_back (grabScreen (window.screenBounds()));
        const double stopped = juce::Time::getMillisecondCounterHiRes();
        idle (1000);
        auto grab = grabScreen (window.screenBounds());
        if (juce::Time::getMillisecondCounterHiRes() - stopped < 1400.0)
            early.push_back (std::move (grab));
        idle (1200);
        paused.push_back (grabScreen (window.screenBounds()));
    }
    ASSERT_FALSE (early.empty()) << "no grab came within 1.4 s of the host stopping";
    play (instance, 500);
    writePng (grabFile ("paused-playing"), playing.back());
    writePng (grabFile ("paused-badge"), paused.back());

    // The badge: pixels that show the same every time the host has been stopped for 2.2 s and something
    // else every time it has played for a second. The living dish moves on and never keeps that beat.
    const auto& reference = paused.front();
    std::vector<juce::Point<int>> badge;
    for (int y = 0; y < reference.getHeight(); ++y)
        for (int x = 0; x < reference.getWidth(); ++x)
        {
            const auto c = reference.getPixelAt (x, y);
            bool keepsTheBeat = true;
            for (const auto& image : paused)
                keepsTheBeat = keepsTheBeat && channelDistance (image.getPixelAt (x, y), c) <= 6;
            for (const auto& image : playing)
                keepsTheBeat = keepsTheBeat && channelDistance (image.getPixelAt (x, y), c) > 24;
            if (keepsTheBeat)
                badge.emplace_back (x, y);
        }
    EXPECT_GT ((int)badge.size(), 200);

    // A second after stopping, it is not there yet.
    int tooEarly = 0;
    for (const auto p : badge)
    {
        bool showing = false;
        for (const auto& image : early)
            showing = showing || channelDistance (image.getPixelAt (p.x, p.y), reference.getPixelAt (p.x, p.y)) <= 6;
        tooEarly += showing ? 1 : 0;
    }
    EXPECT_LT (tooEarly, (int)badge.size() / 8) << "of " << badge.size();
}

TEST_F (Editor, StorageTextWhenTheStoreCannotOpen)
{
    // A store that opens: no storage line.
    {
        auto plugin = startInstance();
        ASSERT_TRUE (plugin);
        EditorWindow window (*plugin.instance, {40, 30});
        ASSERT_TRUE (window);
        play (*plugin.instance, 3000);
        const auto shot = grabScreen (window.screenBounds());
        writePng (grabFile ("storage-fine"), shot);
        EXPECT_LT (storageTextPixels (shot), 10);
    }

    // The data folder lies below a plain file: the store tried to open before the editor existed and
    // failed. By the time the page listens, only the answer to its "ready" can still say so.
    const auto blocker =
        juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {})).getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    const ScopedVariable unusable ("XDG_DATA_HOME", blocker.getChildFile ("data").getFullPathName());

    auto plugin = startInstance();
    ASSERT_TRUE (plugin);
    EditorWindow window (*plugin.instance, {40, 30});
    ASSERT_TRUE (window);
    play (*plugin.instance, 3000);
    const auto shot = grabScreen (window.screenBounds());
    writePng (grabFile ("storage-unavailable"), shot);
    EXPECT_GT (storageTextPixels (shot), 40);
}
