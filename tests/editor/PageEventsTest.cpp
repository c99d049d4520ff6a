// The page's events on the real processor: how each payload is read, what drops an event, and what the
// processor and the host see afterwards.

#include "EditorTestSupport.h"

#include "common/ProcessorTestAccess.h"
#include "editor/PageValues.h"

#include <cmath>

using namespace solvane;
using namespace solvane::test;

namespace
{
using H = PageEventHandlers;

// What the host sees of the parameters: gestures and values, as an AudioProcessorListener.
struct HostView final : juce::AudioProcessorListener
{
    std::vector<juce::String> gestures; // "begin 2", "end 2", ...
    // Parameter index and new value for each notification, in order of arrival; repeated values
    // stay, so the size counts notifications rather than distinct changes.
    std::vector<std::pair<int, float>> changes;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.emplace_back (index, value);
    }
    // JUCE declares this callback pure virtual, so it needs a body even though the tests have no
    // use for it.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        gestures.push_back ("begin " + juce::String (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        gestures.push_back ("end " + juce::String (index));
    }
};

// Each piece is decoded as UTF-8 before it is appended, so a multi-byte piece adds one code point
// per repetition: "\xc3\xa9" times 128 is 128 characters but 256 bytes. Zero times gives an empty
// string.
juce::String repeated (const char* piece, int times)
{
    juce::String s;
    for (int i = 0; i < times; ++i)
        s << juce::String::fromUTF8 (piece);
    return s;
}

// Builds an object with a single field for payloads that are awkward to write as JSON text. The
// Ptr holds the new object until the returned var takes its own reference; after that the var
// keeps it alive.
juce::var withProperty (const char* name, const juce::var& value)
{
    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    o->setProperty (name, value);
    return juce::var (o.get());
}
} // namespace

TEST (PageValues, NumbersAreNeverBoolsOrText)
{
    struct Case
    {
        const char* payload;
        int asInt; // varToIntOr with default 7
        std::optional<double> finite;
    };
    // The two readers part ways on large numbers: 2147483648 and 3e9 are finite doubles, but they
    // don't fit an int, so the int reader falls back to 7. Fractions truncate toward zero, hence
    // -61.9 gives -61. The smallest int is spelled -2147483647 - 1 because 2147483648 is too large
    // for an int literal before the minus applies.
    const Case cases[] = {
        {R"({"v": 61.9})", 61, 61.9},
        {R"({"v": -61.9})", -61, -61.9},
        {R"({"v": 5})", 5, 5.0},
        {R"({"v": 2147483647})", 2147483647, 2147483647.0},
        {R"({"v": -2147483648})", -2147483647 - 1, -2147483648.0},
        {R"({"v": 2147483648})", 7, 2147483648.0}, // a 64-bit int outside 32 bits
        {R"({"v": 3e9})", 7, 3e9},
        {R"({"v": 1e400})", 7, std::nullopt}, // infinite
        {R"({"v": "5"})", 7, std::nullopt},
        {R"({"v": true})", 7, std::nullopt},
        {R"({"v": null})", 7, std::nullopt},
        {R"({"v": [5]})", 7, std::nullopt},
        {R"({"v": {"x": 5}})", 7, std::nullopt},
        {R"({})", 7, std::nullopt},
        {R"(5)", 7, std::nullopt}, // not an object: every field reads as absent
    };
    for (const auto& c : cases)
    {
        // A missing field and a payload that isn't an object both come out as a void var here, so
        // "{}" and "5" take the same path as an absent value.
        const auto v = json (c.payload).getProperty ("v", {});
        EXPECT_EQ (varToIntOr (v, 7), c.asInt) << c.payload;
        EXPECT_EQ (varToFiniteDouble (v), c.finite) << c.payload;
    }
    // JSON has no way to write NaN, so it is handed to the readers directly instead of through a
    // payload.
    EXPECT_EQ (varToFiniteDouble (std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ (varToIntOr (std::numeric_limits<double>::quiet_NaN(), 7), 7);
}

TEST (PageValues, ShortStringsCountCodePoints)
{
    struct Case
    {
        juce::var value;
        bool shortString;
    };
    // The limit is 128 code points, inclusive. The rows of 256 and 512 bytes would fail if bytes
    // were counted, and the mixed row has 127 one-byte characters plus one of two bytes. An empty
    // string counts as short; a number, a bool and a void var are not strings at all.
    const Case cases[] = {
        {repeated ("a", 128), true},
        {repeated ("a", 129), false},
        {repeated ("\xc3\xa9", 128), true},         // 256 bytes
        {repeated ("\xf0\x9d\x84\x9e", 128), true}, // 512 bytes
        {repeated ("\xf0\x9d\x84\x9e", 129), false},
        {repeated ("a", 127) + juce::String::fromUTF8 ("\xc3\xa9"), true},
        {juce::String(), true},
        {5, false},
        {true, false},
        {juce::var(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (isShortString (c.value), c.shortString) << c.value.toString().length();
}

TEST (PageValues, PipetteValidators)
{
    // One list per rule: full sits on both limits at once, with 128 keys of 128 code points; many
    // has one key too many; longKey has one key that is a character too long; numberKey has its
    // wrong entry second, so checking just the first key would miss it.
    juce::Array<juce::var> full, many, longKey, numberKey;
    for (int i = 0; i < 128; ++i)
        full.add (repeated ("\xc3\xa9", 128));
    // juce::Array copies by value, so the 129th key added to many leaves full at 128.
    many = full;
    many.add ("moon|#A9D1FD");
    longKey.add (repeated ("a", 129));
    numberKey.add ("moon|#A9D1FD");
    numberKey.add (5);

    struct Case
    {
        juce::var payload;
        bool valid;
    };
    const Case cases[] = {
        {withProperty ("keys", full), true},
        {withProperty ("keys", juce::Array<juce::var>()), true},
        {withProperty ("keys", many), false},
        {withProperty ("keys", longKey), false},
        {withProperty ("keys", numberKey), false},
        {withProperty ("keys", "moon|#A9D1FD"), false},
        {json ("{}"), false},
        {json (R"(["moon|#A9D1FD"])"), false},
        {juce::var ("keys"), false},
    };
    // The payload is cut to 60 characters in the failure message because the full list runs to
    // more than 16,000.
    for (const auto& c : cases)
        EXPECT_EQ (validatePipetteSeen (c.payload), c.valid) << text (c.payload).substring (0, 60);

    EXPECT_TRUE (validateShapeColor (json (R"({"shape": "moon", "color": "#A9D1FD"})")));
    EXPECT_TRUE (
        validateShapeColor (json (R"({"shape": "no such shape", "color": ""})"))); // names are the command's business
    EXPECT_FALSE (validateShapeColor (json (R"({"shape": "moon"})")));
    EXPECT_FALSE (validateShapeColor (json (R"({"shape": 3, "color": "#A9D1FD"})")));
    auto longShape = json (R"({"color": "#A9D1FD"})");
    // The pointer refers to the object that longShape already holds, so the property lands in the
    // payload itself. The colour is valid, which leaves the shape's 129 characters as the sole
    // reason for refusal.
    longShape.getDynamicObject()->setProperty ("shape", repeated ("a", 129));
    EXPECT_FALSE (validateShapeColor (longShape));
    EXPECT_FALSE (validateShapeColor (json ("7")));
}

TEST (PageEvents, NoteOnReadsItsNote)
{
    PageRig rig;
    struct Case
    {
        const char* payload;
        int note;
    };
    // A usable number is truncated and then clamped to 0..127: 61.9 gives 61, -5 gives 0 and 200
    // gives 127. Whatever can't be read as an int, 3e9 included, plays the default 60 instead of
    // dropping the event.
    const Case cases[] = {
        {"{}", 60},
        {R"({"note": 61.9})", 61},
        {R"({"note": -5})", 0},
        {R"({"note": 200})", 127},
        {R"({"note": 3e9})", 60},
        {R"({"note": "62"})", 60},
        {R"({"note": true})", 60},
        {"62", 60},
        {R"("62")", 60},
    };
    for (const auto& c : cases)
    {
        rig.send (&H::onNoteOn, c.payload);
        EXPECT_EQ (rig.processor->getSoundingNote(), c.note) << c.payload;
        // Letting go after each case matters: -1 means nothing sounds, so the next case can't pass
        // on a note left over from this one.
        rig.send (&H::onNoteOff, "{}");
        EXPECT_EQ (rig.processor->getSoundingNote(), -1);
    }

    // A second key glides; after the page lets go, the key held on the keyboard sounds again.
    rig.processor.block (64, {{0, noteOn (50)}});
    rig.send (&H::onNoteOn, R"({"note": 64})");
    EXPECT_EQ (rig.processor->getSoundingNote(), 64);
    EXPECT_GT (rig.processor->getLiveEngine().glideRemaining, 0.0);
    // Note-off needs nothing from its payload, so even "null" releases the page's note.
    rig.send (&H::onNoteOff, "null");
    EXPECT_EQ (rig.processor->getSoundingNote(), 50);
}

TEST (PageEvents, FxSetsClampedControlsThroughTheHost)
{
    PageRig rig;
    HostView host;
    // The processor is handed a pointer to a local object, so the listener has to be removed
    // before the test returns.
    rig.processor->addListener (&host);
    rig.tick(); // the first publication sends all twelve controls
    auto* chorus = rig.processor->getParameters().getParameter ("chorus");

    struct Case
    {
        const char* payload;
        std::optional<float> chorus; // the new value, or nothing changed
    };
    const Case cases[] = {
        {R"({"index": 2, "value": 0.5})", 0.5f},
        {R"({"index": 2, "value": 1.5})", 1.0f},
        {R"({"index": 2, "value": -0.2})", 0.0f},
        {R"({"index": 2.7, "value": 0.25})", 0.25f}, // the index truncates
        {R"({"index": 12, "value": 0.5})", std::nullopt},
        {R"({"index": -1, "value": 0.5})", std::nullopt},
        {R"({"index": "2", "value": 0.5})", std::nullopt},
        {R"({"value": 0.5})", std::nullopt},
        {R"({"index": 2, "value": "0.5"})", std::nullopt},
        {R"({"index": 2, "value": 1e400})", std::nullopt},
        {R"({"index": 2})", std::nullopt},
    };
    for (const auto& c : cases)
    {
        // Read again for each case, because a refused event must leave the value of the case
        // before it. After the fourth row that is 0.25, which the seven refused rows then have to
        // keep.
        const float before = chorus->getValue();
        host.changes.clear();
        rig.send (&H::onFx, c.payload);
        EXPECT_FLOAT_EQ (chorus->getValue(), c.chorus.value_or (before)) << c.payload;
        EXPECT_EQ (host.changes.size(), c.chorus ? 1u : 0u) << c.payload; // the host was told

        // The page's own change is not echoed back to it.
        rig.sink.clear();
        rig.tick();
        // No "fx" at all passes as well; what must not appear is "chorus" among the controls sent.
        const auto fx = rig.sink.last ("fx");
        EXPECT_FALSE (fx && fx->hasProperty ("chorus")) << c.payload;
    }

    // A change from the host (automation, a preset) reaches the page on the next tick, alone.
    rig.processor->getParameters().getParameter ("delay")->setValueNotifyingHost (0.75f);
    rig.sink.clear();
    rig.tick();
    const auto fx = rig.sink.last ("fx");
    ASSERT_TRUE (fx.has_value());
    // Comparing the whole text also shows that none of the other eleven controls came along.
    EXPECT_EQ (text (*fx), R"({"delay": 0.75})");
    rig.processor->removeListener (&host);
}

TEST (PageEvents, ControlGesturesArePairedAndNeverLeftOpen)
{
    PageRig rig;
    HostView host;
    rig.processor->addListener (&host);

    // The steps share one state. Control 2 opens, ignores a second begin, closes on the missing
    // "on", and then has nothing left to close. The indices 12, -1 and "3" are dropped. Finally 3
    // and 5 both open, so two gestures are left open at the same time for "ready" to end.
    const char* const steps[] = {
        R"({"index": 2, "on": true})",
        R"({"index": 2, "on": true})", // a second begin inside the gesture
        R"({"index": 2})",
        R"({"index": 2, "on": 0})", // "on" absent ends; then nothing open
        R"({"index": 12, "on": true})",
        R"({"index": -1, "on": true})",
        R"({"index": "3", "on": true})",
        R"({"index": 3, "on": 1})",
        R"({"index": 5, "on": true})",
    };
    for (const auto* step : steps)
        rig.send (&H::onFxGesture, step);
    EXPECT_EQ (host.gestures, (std::vector<juce::String>{"begin 2", "end 2", "begin 3", "begin 5"}));

    // A page that reloads mid-drag never sends the ends: "ready" ends what it left open.
    host.gestures.clear();
    rig.send (&H::onReady, "{}");
    EXPECT_EQ (host.gestures, (std::vector<juce::String>{"end 3", "end 5"}));

    // So does closing the editor.
    host.gestures.clear();
    rig.send (&H::onFxGesture, R"({"index": 11, "on": true})");
    rig.handlers.endOpenGestures();
    // The second call must find nothing open: a repeated end would reach the host without a
    // matching begin.
    rig.handlers.endOpenGestures();
    EXPECT_EQ (host.gestures, (std::vector<juce::String>{"begin 11", "end 11"}));
    rig.processor->removeListener (&host);
}

TEST (PageEvents, PageThemeAndScopeSwitch)
{
    PageRig rig;
    struct PageCase
    {
        const char* payload;
        int page;
    };
    // Pages clamp to 0..2, so 7 gives 2 and -3 gives 0. An unreadable page means 0, and the second
    // {"page": 1} comes before the text "2" so that this fallback shows as a change.
    for (const auto& c : {PageCase{R"({"page": 1})", 1}, PageCase{R"({"page": 7})", 2}, PageCase{R"({"page": -3})", 0},
                          PageCase{R"({"page": 1})", 1}, PageCase{R"({"page": "2"})", 0}, PageCase{"{}", 0}})
    {
        rig.send (&H::onUiPage, c.payload);
        EXPECT_EQ (rig.processor->getUiPage(), c.page) << c.payload;
    }

    struct ThemeCase
    {
        const char* payload;
        double theme, temperature;
    };
    // Unlike the page number, an unreadable theme keeps the current one: "0.5" as text leaves 1.0,
    // and "{}" leaves 0.0. Numbers clamp, so 2 becomes 1.0. The dish temperature follows the theme
    // but not in proportion: 0.25 gives 0.375, which is half of the 0.75 reached at 1.0.
    for (const auto& c : {ThemeCase{R"({"value": 0.25})", 0.25, 0.375}, ThemeCase{R"({"value": 2})", 1.0, 0.75},
                          ThemeCase{R"({"value": "0.5"})", 1.0, 0.75}, ThemeCase{R"({"value": 0})", 0.0, 0.0},
                          ThemeCase{"{}", 0.0, 0.0}})
    {
        rig.send (&H::onTheme, c.payload);
        EXPECT_DOUBLE_EQ (rig.processor->getThemeValue(), c.theme) << c.payload;
        EXPECT_DOUBLE_EQ (rig.processor->getLiveDish().temperature, c.temperature) << c.payload;
    }

    struct SwitchCase
    {
        const char* payload;
        bool on;
    };
    // The order makes the absent field visible: "{}" follows a switch that is on, so it has to
    // turn all three off rather than leave them alone.
    for (const auto& c : {SwitchCase{R"({"on": 1})", true}, SwitchCase{"{}", false},
                          SwitchCase{R"({"on": true})", true}, SwitchCase{R"({"on": 0})", false}})
    {
        rig.send (&H::onScopeOn, c.payload);
        EXPECT_EQ (rig.processor->getScopeBuffer().scopeOn.load(), c.on) << c.payload;
        rig.send (&H::onStirring, c.payload);
        EXPECT_EQ (rig.processor->getLiveDish().stirring, c.on) << c.payload;
        rig.send (&H::onPipetteMode, c.payload);
        EXPECT_EQ (rig.processor->isPipettePaused(), c.on) << c.payload;
    }
}

TEST (PageEvents, StirAndDropNeedEveryNumber)
{
    PageRig rig;
    rig.processor.render (48000, 512); // the first cells are out
    auto& dish = ProcessorTestAccess::liveDish (*rig.processor);
    // One number per cell, vx plus vy, is enough to notice a push. Nothing is rendered between the
    // snapshots, so the cells don't move on their own and the lists can be compared exactly.
    const auto velocities = [&dish]
    {
        std::vector<double> v;
        for (const auto& c : dish.cells)
            v.push_back (c.vx + c.vy);
        return v;
    };
    const auto live = [&dish] { return dish.countLiveCells(); };

    const auto before = velocities();
    // One number is absent, null or text, or the payload is an array; each time the whole event is
    // dropped, with no default put in for the bad number.
    for (const auto* payload : {R"({"x": 0, "y": 0, "dx": 0.3})", R"({"x": 0, "y": 0, "dx": 0.3, "dy": null})",
                                R"({"x": "0", "y": 0, "dx": 0.3, "dy": 0.3})", "[0, 0, 0.3, 0.3]"})
    {
        rig.send (&H::onStir, payload);
        EXPECT_EQ (velocities(), before) << payload;
    }
    rig.send (&H::onStir, R"({"x": 0, "y": 0, "dx": 0.3, "dy": 0.3})");
    EXPECT_NE (velocities(), before);

    // Counted with no rendering from here to the last comparison, so a difference can come from
    // the drops alone.
    const int cells = live();
    auto longShape = json (R"({"color": "#A9D1FD", "x": 0.1, "y": 0.1, "vx": 0, "vy": 0})");
    longShape.getDynamicObject()->setProperty ("shape", repeated ("a", 129));
    (rig.handlers.*(&H::onPipetteDrop)) (longShape);
    for (const auto* payload : {R"({"shape": "normal", "color": "#A9D1FD", "x": 0.1, "y": 0.1, "vx": 0})",
                                R"({"shape": "normal", "x": 0.1, "y": 0.1, "vx": 0, "vy": 0})", R"("normal")"})
        rig.send (&H::onPipetteDrop, payload);
    EXPECT_EQ (live(), cells);
    rig.send (&H::onPipetteDrop, R"({"shape": "normal", "color": "#A9D1FD", "x": 0.1, "y": 0.1, "vx": 0, "vy": 0})");
    EXPECT_EQ (live(), cells + 1);

    rig.processor.render (96000, 512); // the drop's ping dies away
    // An ASSERT, because a ping still sounding would make both checks below meaningless.
    ASSERT_FALSE (rig.processor->getLiveEngine().hasActivePreviewsOrPings());
    // Without "pan" the preview is refused, not played in the centre.
    rig.send (&H::onPipettePreview, R"({"shape": "normal", "color": "#A9D1FD"})");
    EXPECT_FALSE (rig.processor->getLiveEngine().hasActivePreviewsOrPings());
    rig.send (&H::onPipettePreview, R"({"shape": "normal", "color": "#A9D1FD", "pan": -0.5})");
    EXPECT_TRUE (rig.processor->getLiveEngine().hasActivePreviewsOrPings());
}

TEST (PageEvents, ReadyReleasesWhatThePageHeld)
{
    PageRig rig;
    rig.processor.block (64, {{0, noteOn (48)}});
    // The page's note goes on top of the keyboard's 48, so there are two holders and "ready" must
    // release just one of them.
    rig.send (&H::onNoteOn, R"({"note": 72})");
    EXPECT_EQ (rig.processor->getSoundingNote(), 72);
    rig.send (&H::onReady, "{}");
    EXPECT_EQ (rig.processor->getSoundingNote(), 48); // the key held on the keyboard sounds on
    // The page's note has its own place in the stack, apart from the keyboard's keys; -1 there
    // means the page holds nothing.
    EXPECT_EQ (rig.processor->getNoteStack().uiNote, -1);
}
