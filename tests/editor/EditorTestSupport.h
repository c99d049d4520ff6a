#pragma once

#include "editor/PageEventHandlers.h"
#include "editor/PagePublisher.h"
#include "plugin/ProcessorFixture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace solvane::test
{
// A page as JSON text, parsed the way the browser bridge hands it over.
inline juce::var json (const char* text)
{
    return juce::JSON::parse (juce::String::fromUTF8 (text));
}

inline juce::String text (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}

struct SentEvent
{
    juce::String name;
    juce::var payload;
};

// Records what would reach the page.
struct RecordingSink final : PageEventSink
{
    std::vector<SentEvent> events;

    void emitToPage (const juce::Identifier& event, const juce::var& payload) override
    {
        events.push_back ({event.toString(), payload});
    }

    std::vector<juce::String> names() const
    {
        std::vector<juce::String> n;
        for (const auto& e : events)
            n.push_back (e.name);
        return n;
    }

    // The last event of that name, or a frame part of that name in the last frame that carried one.
    std::optional<juce::var> last (const juce::String& name) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
        {
            if (it->name == name)
                return it->payload;
            if (it->name == "frame" && it->payload.hasProperty (juce::Identifier (name)))
                return it->payload.getProperty (juce::Identifier (name), {});
        }
        return std::nullopt;
    }

    // The last payload of that name as JSON text, or "(none)".
    juce::String lastText (const juce::String& name) const
    {
        const auto payload = last (name);
        return payload ? juce::JSON::toString (*payload, true) : juce::String ("(none)");
    }

    int count (const juce::String& name) const
    {
        int n = 0;
        for (const auto& e : events)
            n += (e.name == name || (e.name == "frame" && e.payload.hasProperty (juce::Identifier (name)))) ? 1 : 0;
        return n;
    }

    void clear() { events.clear(); }
};

struct ManualClock final : PublisherClock
{
    double now = 10000.0;
    double nowMs() override { return now; }
};

struct FakeScreen final : EditorScreen
{
    juce::Point<int> position{100, 100};
    juce::Point<int> size{415, 646};
    bool showing = true;
    std::optional<juce::Rectangle<int>> display = juce::Rectangle<int> (0, 0, 1280, 1024);

    juce::Point<int> screenPosition() override { return position; }
    juce::Rectangle<int> screenArea() override { return {position.x, position.y, size.x, size.y}; }
    bool isShowing() override { return showing; }
    std::optional<juce::Rectangle<int>> displayTotalArea (juce::Rectangle<int>) override { return display; }
};

// The editor's page side without a browser: the real processor, the publisher and the handlers, with a
// sink, a clock and a screen the test controls. Ticks advance the clock by 16 ms.
struct PageRig
{
    ProcessorRig processor;
    RecordingSink sink;
    ManualClock clock;
    FakeScreen screen;
    PagePublisher publisher{*processor, sink, clock, screen};
    PageEventHandlers handlers{*processor, publisher};

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            clock.now += 16.0;
            publisher.tick();
        }
    }

    // A host that keeps rendering: one block per tick, so the heartbeat moves.
    void tickWhileRendering (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            processor.block (768);
            tick();
        }
    }

    void send (PageEventHandlers::Handler handler, const char* payload) { (handlers.*handler) (json (payload)); }
};
} // namespace solvane::test
