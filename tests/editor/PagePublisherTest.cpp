// What the page is sent, tick by tick: the frame and its parts, their cadences and rules, the events of
// their own and the "ready" handshake. A recording sink stands in for the browser.

#include "EditorTestSupport.h"

#include "dish/CellDish.h"

#include <cmath>

using namespace solvane;
using namespace solvane::test;

namespace
{
using H = PageEventHandlers;

// A rig whose dish only changes when the test says so: no rendering, no idle stepping.
struct StillRig : PageRig
{
    StillRig()
    {
        processor->setNonRealtime (true);
        tick (2); // the next tick is one that carries cells
        sink.clear();
    }

    // Publishes a dish picture as the audio thread would.
    void publish (const CellDish& dish)
    {
        const juce::ScopedLock sl (processor->getCallbackLock());
        processor->getSnapshotBuffer().publish (dish);
    }
};

CellDish dishWith (int liveCells)
{
    CellDish dish;
    dish.reset();
    for (int i = 0; i < liveCells; ++i)
    {
        auto& c = dish.cells[(std::size_t)i];
        c.alive = true;
        c.id = (std::uint32_t) (1000 + i);
        c.x = 0.123456789 * (i % 5 - 2);
        c.y = -0.03125; // exactly halfway at four decimals: rounds away from zero
        c.mass = 1.5;
        c.colourFamily = 3;
        c.colourShade = 1;
        c.motif = 14;
        c.phase = 2.5;
        c.vx = 0.0012345678;
        c.vy = -0.0000007;
        c.flash = 0.25;
        c.launched = true;
    }
    return dish;
}

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}
} // namespace

TEST (PagePublisher, AFreshEditorSendsTheWholePictureThenOnlyChanges)
{
    PageRig rig;
    rig.processor->setNonRealtime (true);
    rig.tick();

    ASSERT_FALSE (rig.sink.events.empty());
    EXPECT_EQ (rig.sink.events.front().name, "frame");
    const auto& frame = rig.sink.events.front().payload;
    EXPECT_EQ (keysOf (frame), juce::StringArray ({"state", "fx", "light", "cells"}));
    EXPECT_EQ (text (frame["state"]), R"({"note": -1})");
    EXPECT_EQ (keysOf (frame["fx"]), juce::StringArray ({"filter", "attack", "chorus", "reverb", "sub", "sat", "delay",
                                                         "width", "detune", "shimmer", "formant", "phaser"}));
    EXPECT_EQ (rig.sink.lastText ("hostPaused"), R"({"paused": false})");

    // Nothing changes: nothing is sent, not even an empty frame.
    rig.sink.clear();
    rig.tick (20);
    EXPECT_TRUE (rig.sink.events.empty()) << rig.sink.names().size();
}

TEST (PagePublisher, OneFrameCarriesEveryPartInItsOrder)
{
    StillRig rig;
    rig.processor->setScopeOn (true);
    rig.send (&H::onNoteOn, R"({"note": 65})");
    rig.processor->getParameters().getParameter ("reverb")->setValueNotifyingHost (0.5f);
    rig.screen.position += juce::Point<int> (3, -2);
    rig.publish (dishWith (2));
    rig.processor->getVoiceMeters().raise (0, 1000, 0.5f);

    rig.tick();
    ASSERT_EQ (rig.sink.count ("frame"), 1);
    EXPECT_EQ (keysOf (rig.sink.events.front().payload),
               juce::StringArray ({"state", "fx", "window", "light", "cells", "voices", "scope"}));
    EXPECT_EQ (rig.sink.lastText ("state"), R"({"note": 65})");
    EXPECT_EQ (rig.sink.lastText ("window"), R"({"dx": 3, "dy": -2})");
}

TEST (PagePublisher, ControlsMoveByATenThousandth)
{
    StillRig rig;
    auto* width = rig.processor->getParameters().getParameter ("width");
    int sent = 0;
    for (int i = 1; i <= 10; ++i)
    {
        width->setValueNotifyingHost (0.00004f * (float)i); // too little each tick
        rig.sink.clear();
        rig.tick();
        if (const auto fx = rig.sink.last ("fx"))
        {
            ++sent;
            EXPECT_EQ (keysOf (*fx), juce::StringArray ({"width"}));
            EXPECT_NEAR ((double)(*fx)["width"], 0.00004 * i, 1e-7);
        }
    }
    EXPECT_EQ (sent, 3); // at 0.00012, 0.00024 and 0.00036: once the difference adds up
}

TEST (PagePublisher, WindowMotionSloshesTheDishUntilItSettles)
{
    StillRig rig;
    const auto& dish = rig.processor->getLiveDish();
    ASSERT_FALSE (dish.sloshPending);

    rig.screen.position.x += 10;
    rig.tick();
    EXPECT_EQ (rig.sink.lastText ("window"), R"({"dx": 10, "dy": 0})");
    EXPECT_TRUE (dish.sloshPending);

    // The window stands still: no more "window", but decaying impulses until the smoothed velocity snaps
    // to zero, then none.
    int impulses = 0, stillTicks = 0;
    auto previous = dish.sloshVelocity;
    for (int i = 0; i < 200; ++i)
    {
        rig.sink.clear();
        rig.tick();
        EXPECT_FALSE (rig.sink.last ("window").has_value());
        const bool moved = dish.sloshVelocity.x != previous.x || dish.sloshVelocity.y != previous.y;
        previous = dish.sloshVelocity;
        if (moved)
        {
            EXPECT_EQ (stillTicks, 0) << "an impulse after the slosh had settled";
            ++impulses;
        }
        else
            ++stillTicks;
    }
    EXPECT_GT (impulses, 3);
    EXPECT_GT (stillTicks, 100);
}

TEST (PagePublisher, LightIsTheWindowCentreInScreenHeights)
{
    struct Case
    {
        juce::Point<int> position, size;
        juce::Rectangle<int> display;
        double x, y;
    };
    const Case cases[] = {
        {{440, 189}, {400, 646}, {0, 0, 1280, 1024}, 0.0, 0.5}, // centred
        {{440, 701}, {400, 646}, {0, 0, 1280, 1024}, 0.0, 1.0}, // centre on the bottom edge
        {{0, 0}, {400, 600}, {0, 0, 1280, 1024}, -440.0 / 1024, 300.0 / 1024},
        {{1400, 100}, {400, 600}, {1280, 0, 1920, 1080}, -640.0 / 1080, 400.0 / 1080}, // a second screen
    };
    for (const auto& c : cases)
    {
        StillRig rig;
        rig.screen.position = c.position;
        rig.screen.size = c.size;
        rig.screen.display = c.display;
        rig.tick();
        const auto light = rig.sink.last ("light");
        ASSERT_TRUE (light.has_value());
        EXPECT_DOUBLE_EQ ((double)(*light)["x"], c.x);
        EXPECT_DOUBLE_EQ ((double)(*light)["y"], c.y);
    }

    // Not showing, or on no display with a height: no light, tried again on the next tick.
    StillRig rig;
    rig.screen.position.y += 5;
    rig.screen.showing = false;
    rig.tick();
    EXPECT_FALSE (rig.sink.last ("light").has_value());
    rig.screen.showing = true;
    rig.screen.display = juce::Rectangle<int> (0, 0, 1280, 0);
    rig.tick();
    EXPECT_FALSE (rig.sink.last ("light").has_value());
    rig.screen.display.reset();
    rig.tick();
    EXPECT_FALSE (rig.sink.last ("light").has_value());
    rig.screen.display = juce::Rectangle<int> (0, 0, 1280, 1024);
    rig.tick();
    EXPECT_TRUE (rig.sink.last ("light").has_value());
}

TEST (PagePublisher, CellsEverySecondTickRoundedPerField)
{
    StillRig rig; // its first ticks sent the prepared dish
    rig.publish (dishWith (23));
    rig.tick();
    EXPECT_TRUE (rig.sink.last ("cells").has_value());
    rig.sink.clear();
    rig.publish (dishWith (24));
    rig.tick(); // cells wait for every second tick
    EXPECT_FALSE (rig.sink.last ("cells").has_value());
    rig.tick();
    const auto cells = rig.sink.last ("cells");
    ASSERT_TRUE (cells.has_value());
    const auto* list = (*cells)["cells"].getArray();
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->size(), 312);
    // id, x, y, mass, family, shade, motif, phase, vx, vy, fade, flash, launched
    const double expected[] = {1000, -0.2469, -0.0313, 1.5, 3, 1, 14, 2.5, 0.001235, -0.000001, 0, 0.25, 1};
    for (int i = 0; i < 13; ++i)
        EXPECT_DOUBLE_EQ ((double)(*list)[i], expected[i]) << i;
    EXPECT_DOUBLE_EQ ((double)(*list)[13], 1001.0);

    // Unchanged: not sent again.
    rig.sink.clear();
    rig.tick (4);
    EXPECT_FALSE (rig.sink.last ("cells").has_value());

    // Every cell gone: one empty list, then nothing.
    rig.publish (dishWith (0));
    rig.tick (6);
    EXPECT_EQ (rig.sink.count ("cells"), 1);
    EXPECT_EQ (rig.sink.lastText ("cells"), R"({"cells": []})");
}

TEST (PagePublisher, VoicesAboveATenThousandthThenOneSilence)
{
    StillRig rig;
    auto& meters = rig.processor->getVoiceMeters();
    meters.raise (3, 77, 0.0001f); // exactly the threshold: not listed
    rig.tick();
    EXPECT_FALSE (rig.sink.last ("voices").has_value());

    meters.raise (3, 77, 0.123456f);
    meters.raise (23, 0xffffff, 1.0f);
    rig.tick();
    EXPECT_EQ (rig.sink.lastText ("voices"), R"({"levels": [77, 0.1235, 16777215, 1.0]})");

    // The peaks were taken; the next tick finds them silent once, then nothing more.
    rig.sink.clear();
    rig.tick (5);
    EXPECT_EQ (rig.sink.count ("voices"), 1);
    EXPECT_EQ (rig.sink.lastText ("voices"), R"({"levels": []})");
}

TEST (PagePublisher, ScopeAnalysesEverySecondTickAndGoesIdleInSilence)
{
    StillRig rig;
    rig.tick(); // the next tick is an even one
    rig.sink.clear();
    rig.processor->setScopeOn (true);

    rig.tick();
    auto scope = rig.sink.last ("scope");
    ASSERT_TRUE (scope.has_value());
    ASSERT_EQ ((*scope)["wave"].size(), 512);
    ASSERT_EQ ((*scope)["bars"].size(), 32);
    for (const auto& v : *(*scope)["wave"].getArray())
        EXPECT_EQ ((double)v, 0.0);

    rig.sink.clear();
    rig.tick();
    EXPECT_FALSE (rig.sink.last ("scope").has_value()); // every second tick
    rig.tick();
    EXPECT_EQ (rig.sink.lastText ("scope"), R"({"idle": true})");
    rig.sink.clear();
    rig.tick (10);
    EXPECT_FALSE (rig.sink.last ("scope").has_value()); // idle is said once

    // One sample among the newest 2048 wakes it up.
    auto& ring = rig.processor->getScopeBuffer();
    ring.scopeRing[(ring.writeIndex() + scopeRingSize - 2000) % scopeRingSize].store (0.5f);
    rig.tick (2);
    scope = rig.sink.last ("scope");
    ASSERT_TRUE (scope.has_value());
    EXPECT_TRUE (scope->hasProperty ("bars"));

    // Off: nothing, and on again it starts with a full analysis.
    rig.processor->setScopeOn (false);
    rig.sink.clear();
    rig.tick (4);
    EXPECT_FALSE (rig.sink.last ("scope").has_value());
}

TEST (PagePublisher, PausedBadgeAfterOneAndAHalfSecondsWithoutRendering)
{
    PageRig rig;
    rig.tickWhileRendering (10);
    EXPECT_EQ (rig.sink.count ("hostPaused"), 1);
    EXPECT_EQ (rig.sink.lastText ("hostPaused"), R"({"paused": false})");

    rig.sink.clear();
    int ticks = 0;
    while (! rig.sink.last ("hostPaused").has_value() && ticks < 200)
    {
        rig.tick();
        ++ticks;
    }
    EXPECT_EQ (ticks, 94); // 1,500 ms at 16 ms a tick
    EXPECT_EQ (rig.sink.lastText ("hostPaused"), R"({"paused": true})");

    rig.sink.clear();
    rig.tick (10);
    EXPECT_EQ (rig.sink.count ("hostPaused"), 0);
    rig.tickWhileRendering (1);
    EXPECT_EQ (rig.sink.lastText ("hostPaused"), R"({"paused": false})");
}

TEST (PagePublisher, ReadyResendsTheStandingPicture)
{
    StillRig rig;
    rig.processor->setUiPage (2);
    rig.processor->setThemeValue (0.25);
    rig.tick (3);

    for (int round = 0; round < 2; ++round)
    {
        rig.sink.clear();
        rig.send (&H::onReady, "{}");
        const auto names = rig.sink.names();
        EXPECT_EQ (names.front(), "fx");
        EXPECT_EQ (keysOf (*rig.sink.last ("fx")).size(), 12);
        EXPECT_TRUE (rig.sink.last ("light").has_value());
        EXPECT_EQ (rig.sink.lastText ("ui"), R"({"page": 2, "theme": 0.25})");
        EXPECT_EQ (rig.sink.count ("frame"), 0); // each went alone

        rig.sink.clear();
        rig.tick();
        EXPECT_EQ (rig.sink.lastText ("state"), R"({"note": -1})");
        EXPECT_TRUE (rig.sink.last ("cells").has_value());
        EXPECT_TRUE (rig.sink.last ("hostPaused").has_value());
    }
}
