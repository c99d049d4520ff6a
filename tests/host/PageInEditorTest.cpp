// The page as a user meets it: the built bundle in a VST3 host, the editor on the X server with its
// WebKitGTK browser, and real pointer input from xdotool. A page key sounds at its pitch in the audio
// the host renders, a fader drag reaches the host as one gesture, closing the editor lets go of what
// the page held, and every page and mode is grabbed in both themes.

#include "HostKit.h"
#include "PagePointer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
using namespace solvane::host;
using namespace solvane::host::page;

constexpr double rate = 48000.0;
constexpr int block = 512;

juce::File grabFolder()
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("page-grabs");
}

// Renders in real time, pumping the message loop between blocks as a playing host does, and keeps
// what came out. MIDI events go into the first block.
struct Player
{
    juce::AudioPluginInstance& instance;
    juce::AudioBuffer<float> out{2, 0};

    void play (int milliseconds, std::vector<TimedMidi> midi = {})
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            auto part = render (instance, std::move (midi), {}, block, block);
            midi.clear();
            const int at = out.getNumSamples();
            out.setSize (2, at + block, true);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, at, part, c, 0, block);
            pumpMessages (4);
        }
    }

    int mark() const { return out.getNumSamples(); }
};

// Magnitude of one frequency in the mono sum of a stretch of the output.
double toneLevel (const juce::AudioBuffer<float>& b, int from, int to, double hz)
{
    const double k = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double x = 0.5 * (b.getSample (0, i) + b.getSample (1, i));
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / std::max (1, to - from);
}

double noteHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

struct PitchLevels
{
    double fundamental, above, below;

    PitchLevels (const juce::AudioBuffer<float>& b, int from, int to, int note)
        : fundamental (toneLevel (b, from, to, noteHz (note)))
        , above (toneLevel (b, from, to, noteHz (note + 1)))
        , below (toneLevel (b, from, to, noteHz (note - 1)))
    {
    }

    bool clear() const { return fundamental > 1e-3 && fundamental > 4.0 * above && fundamental > 4.0 * below; }
};

// The note dominates its neighbouring semitones in that stretch.
void expectPitch (const juce::AudioBuffer<float>& b, int from, int to, int note)
{
    SCOPED_TRACE (note);
    const PitchLevels levels (b, from, to, note);
    EXPECT_GT (levels.fundamental, 1e-3);
    EXPECT_GT (levels.fundamental, 4.0 * levels.above);
    EXPECT_GT (levels.fundamental, 4.0 * levels.below);
}

// Renders in short steps until, over the last 300 ms, `note` sounds louder than `previous` and clear of
// its neighbours: the press has crossed the page, the bridge and the glide between them (which sweeps
// through the semitones in between), however long a busy machine made that. Gives up after 5 s and
// leaves the judging to the measurement that follows.
template <typename Play>
void playUntilNoteTakesOver (const juce::AudioBuffer<float>& out, Play&& play, int note, int previous)
{
    const int window = (int) (0.3 * rate);
    for (int step = 0; step < 50; ++step)
    {
        play (100);
        const int to = out.getNumSamples();
        if (to > window && toneLevel (out, to - window, to, noteHz (note)) > toneLevel (out, to - window, to, noteHz (previous))
            && PitchLevels (out, to - window, to, note).clear())
            return;
    }
}

// Records what the host sees of one parameter: value changes and gesture edges, in order.
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    struct Entry
    {
        char kind; // 'b' begin, 'e' end, 'v' value
        float value;
    };
    std::vector<Entry> entries;

    void parameterValueChanged (int, float v) override { entries.push_back ({'v', v}); }
    void parameterGestureChanged (int, bool starting) override { entries.push_back ({starting ? 'b' : 'e', 0.0f}); }

    int count (char kind) const
    {
        int n = 0;
        for (const auto& e : entries)
            n += e.kind == kind ? 1 : 0;
        return n;
    }
};

// One instance for the whole run. The browser engine the editor loads into this process leaves
// threads behind that outlive its module, so the module is loaded once and never unloaded: the
// process ends without tearing it down (see main).
struct Session
{
    LoadedPlugin plugin;
    std::unique_ptr<Player> player;

    static Session& get()
    {
        static Session* s = new Session();
        return *s;
    }

private:
    Session()
        : plugin (loadVst3 (bundleFromEnvironment ({}), rate, block))
    {
        if (plugin)
        {
            plugin.instance->prepareToPlay (rate, block);
            player = std::make_unique<Player> (Player{*plugin.instance});
        }
    }
};

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    const int i = findParameter (instance, name);
    return i >= 0 ? instance.getParameters()[i] : nullptr;
}
} // namespace

TEST (PageInEditor, APageKeySoundsAtItsPitchAndStopsAfterRelease)
{
    auto& s = Session::get();
    ASSERT_TRUE (s.plugin) << s.plugin.error;
    auto window = std::make_unique<EditorWindow> (*s.plugin.instance, juce::Point<int>{100, 100});
    ASSERT_TRUE (*window);
    ASSERT_TRUE (waitForPage (*window, [&] (int ms) { s.player->play (ms); }));

    // E4 is the third white key.
    ASSERT_TRUE (pointerTo (*window, whiteKey (2)));
    ASSERT_TRUE (buttonDown());
    playUntilNoteTakesOver (s.player->out, [&] (int ms) { s.player->play (ms); }, 64, 63);
    s.player->play (400);
    const int from = s.player->mark();
    s.player->play (800);
    const int to = s.player->mark();
    expectPitch (s.player->out, from, to, 64);
    ASSERT_TRUE (buttonUp());
    s.player->play (1500);
    const int tail = s.player->mark();
    s.player->play (500);
    EXPECT_LT (toneLevel (s.player->out, tail, s.player->mark(), 329.63),
               0.25 * toneLevel (s.player->out, from, to, 329.63));
}

TEST (PageInEditor, AFaderDragMovesTheHostParameterInsideOneGesture)
{
    auto& s = Session::get();
    ASSERT_TRUE (s.plugin) << s.plugin.error;
    auto* filter = parameterNamed (*s.plugin.instance, "Filter");
    ASSERT_NE (filter, nullptr);
    ParameterLog log;
    filter->addListener (&log);

    auto window = std::make_unique<EditorWindow> (*s.plugin.instance, juce::Point<int>{100, 100});
    ASSERT_TRUE (*window);
    ASSERT_TRUE (waitForPage (*window, [&] (int ms) { s.player->play (ms); }));
    ASSERT_TRUE (pointerTo (*window, beakerButton));
    ASSERT_TRUE (buttonDown());
    ASSERT_TRUE (buttonUp());
    s.player->play (500);

    ASSERT_TRUE (pointerTo (*window, {faderX (0), faderTop}));
    ASSERT_TRUE (buttonDown());
    s.player->play (100);
    for (float y = faderTop; y <= faderBottom + 30.0f; y += 10.0f)
    {
        ASSERT_TRUE (pointerTo (*window, {faderX (0), y}));
        s.player->play (30);
    }
    ASSERT_TRUE (buttonUp());
    s.player->play (300);
    filter->removeListener (&log);
    // The page is the processor's: leave it on the scope for the next editor.
    ASSERT_TRUE (pointerTo (*window, beakerButton));
    ASSERT_TRUE (buttonDown());
    ASSERT_TRUE (buttonUp());
    s.player->play (300);

    ASSERT_GE (log.entries.size(), 3u);
    EXPECT_EQ (log.entries.front().kind, 'b');
    EXPECT_EQ (log.entries.back().kind, 'e');
    EXPECT_EQ (log.count ('b'), 1);
    EXPECT_EQ (log.count ('e'), 1);
    EXPECT_GE (log.count ('v'), 3);
    float top = 0.0f;
    for (const auto& e : log.entries)
        if (e.kind == 'v')
            top = std::max (top, e.value);
    EXPECT_NEAR (top, 1.0f, 0.02f);
    EXPECT_NEAR (filter->getValue(), 0.0f, 1e-6f);
}

TEST (PageInEditor, ClosingTheEditorMidDragEndsTheGestureAndMidNoteLeavesTheHeldMidiNote)
{
    auto& s = Session::get();
    ASSERT_TRUE (s.plugin) << s.plugin.error;
    auto* reverb = parameterNamed (*s.plugin.instance, "Reverb");
    ASSERT_NE (reverb, nullptr);
    const float reverbBefore = reverb->getValue();
    ParameterLog log;
    reverb->addListener (&log);

    auto window = std::make_unique<EditorWindow> (*s.plugin.instance, juce::Point<int>{100, 100});
    ASSERT_TRUE (*window);
    ASSERT_TRUE (waitForPage (*window, [&] (int ms) { s.player->play (ms); }));
    ASSERT_TRUE (pointerTo (*window, beakerButton));
    ASSERT_TRUE (buttonDown());
    ASSERT_TRUE (buttonUp());
    s.player->play (500);
    ASSERT_TRUE (pointerTo (*window, {faderX (3), faderBottom - 20.0f}));
    ASSERT_TRUE (buttonDown());
    s.player->play (200);
    ASSERT_TRUE (pointerTo (*window, {faderX (3), faderTop + 20.0f}));
    s.player->play (300);
    ASSERT_EQ (log.count ('b'), 1);
    ASSERT_EQ (log.count ('e'), 0);
    window.reset();
    ASSERT_TRUE (buttonUp());
    s.player->play (200);
    EXPECT_EQ (log.count ('e'), 1);
    EXPECT_EQ (log.entries.back().kind, 'e');
    reverb->removeListener (&log);
    // The drag left the reverb at its top, whose shimmer shifters smear energy into the neighbouring
    // semitones; the pitches below are judged with it where it was.
    reverb->setValueNotifyingHost (reverbBefore);
    s.player->play (1500);

    // A MIDI key held (A3) under a page note (C4): the page's note wins while it is held; closing
    // the editor mid-note gives the held MIDI key back its voice.
    window = std::make_unique<EditorWindow> (*s.plugin.instance, juce::Point<int>{100, 100});
    ASSERT_TRUE (*window);
    s.player->play (200, {{0, juce::MidiMessage::noteOn (1, 57, 0.9f)}});
    ASSERT_TRUE (waitForPage (*window, [&] (int ms) { s.player->play (ms); }));
    ASSERT_TRUE (pointerTo (*window, whiteKey (0)));
    ASSERT_TRUE (buttonDown());
    const auto play = [&] (int ms) { s.player->play (ms); };
    playUntilNoteTakesOver (s.player->out, play, 60, 57);
    s.player->play (400);
    int from = s.player->mark();
    s.player->play (700);
    expectPitch (s.player->out, from, s.player->mark(), 60);
    window.reset();
    ASSERT_TRUE (buttonUp());
    playUntilNoteTakesOver (s.player->out, play, 57, 60);
    s.player->play (400);
    from = s.player->mark();
    s.player->play (700);
    expectPitch (s.player->out, from, s.player->mark(), 57);
    s.player->play (100, {{0, juce::MidiMessage::noteOff (1, 57)}});

    // The page came back on the beaker page; leave it on the scope for the next editor.
    window = std::make_unique<EditorWindow> (*s.plugin.instance, juce::Point<int>{100, 100});
    ASSERT_TRUE (waitForPage (*window, [&] (int ms) { s.player->play (ms); }));
    ASSERT_TRUE (pointerTo (*window, beakerButton));
    ASSERT_TRUE (buttonDown());
    ASSERT_TRUE (buttonUp());
    s.player->play (300);
}

TEST (PageInEditor, GrabsOfEveryPageAndModeInBothThemes)
{
    auto& s = Session::get();
    ASSERT_TRUE (s.plugin) << s.plugin.error;
    auto window = std::make_unique<EditorWindow> (*s.plugin.instance, juce::Point<int>{100, 100});
    ASSERT_TRUE (*window);
    ASSERT_TRUE (waitForPage (*window, [&] (int ms) { s.player->play (ms); }));
    s.player->play (1000);
    ASSERT_TRUE (grabFolder().createDirectory());

    auto click = [&] (juce::Point<float> p)
    {
        ASSERT_TRUE (pointerTo (*window, p));
        s.player->play (100);
        ASSERT_TRUE (buttonDown());
        s.player->play (60);
        ASSERT_TRUE (buttonUp());
        // Out of the way, so no hover shows in the grab; then past every fade.
        ASSERT_TRUE (xdotool ({"mousemove", "5", "5"}));
        s.player->play (700);
    };
    struct Step
    {
        const char* name;
        juce::Point<float> button;
    };
    // Each step's button leads to that view; the last one (culture again) returns to the scope.
    const Step steps[] = {{"beaker", beakerButton}, {"flask", flaskButton},     {"pipette", pipetteButton},
                          {"chart", chartButton},   {"culture", cultureButton}, {"scope", cultureButton}};
    float meanLight = 0.0f, meanDark = 0.0f;
    for (const char* theme : {"light", "dark"})
    {
        juce::Image previous;
        for (const auto& step : steps)
        {
            click (step.button);
            const auto image = grabScreen (window->screenBounds());
            ASSERT_TRUE (image.isValid());
            EXPECT_TRUE (writePng (grabFolder().getChildFile (juce::String (theme) + "-" + step.name + ".png"), image));
            // The panel under the dish changed with every step.
            if (previous.isValid())
            {
                int differing = 0;
                for (int y = 330; y < 620; y += 4)
                    for (int x = 60; x < 360; x += 4)
                        differing += previous.getPixelAt (x, y) != image.getPixelAt (x, y) ? 1 : 0;
                EXPECT_GT (differing, 200) << step.name;
            }
            previous = image;
            float sum = 0.0f;
            for (int y = 0; y < image.getHeight(); y += 8)
                for (int x = 0; x < image.getWidth(); x += 8)
                    sum += luminance (image, {x, y});
            (std::strcmp (theme, "light") == 0 ? meanLight : meanDark) += sum;
        }
        click (themeGroove);
        s.player->play (500);
    }
    EXPECT_LT (meanDark, 0.7f * meanLight);
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    std::fflush (nullptr);
    std::_Exit (result);
}
