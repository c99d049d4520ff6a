/*
 * Turns the page's JSON events into calls on the processor. The browser binds each entry of
 * registrations() to a handler, which pulls its fields through the small readers below and either
 * forwards complete values or returns without effect. Control events also touch two pieces of
 * shared state: gestureOpen, which pairs gesture begins with ends, and the publisher's record of
 * sent values, which stops a page's own change from coming back to it. The ready event resets both
 * sides in a fixed order.
 */
#include "editor/PageEventHandlers.h"

#include "editor/PagePublisher.h"
#include "editor/PageValues.h"
#include "plugin/Parameters.h"
#include "plugin/Processor.h"

namespace solvane
{
namespace
{
    // A payload that is not an object, or lacks the name, gives a void var, so callers test the
    // value and not the payload's shape.
    juce::var field (const juce::var& payload, const char* name)
    {
        return payload.getProperty (name, {});
    }

    // A missing field reads as false, so an event without its flag counts as switching off.
    bool truthOf (const juce::var& payload, const char* name)
    {
        return static_cast<bool> (field (payload, name));
    }

    // The named fields as finite numbers, or nothing when any one of them is missing or not one.
    template <std::size_t count>
    std::optional<std::array<double, count>> finiteFields (const juce::var& payload, const char* const (&names)[count])
    {
        // The array size is deduced from the braced name list at the call, so the values come back
        // in the order of the names and indices 0 to count - 1 are valid.
        std::array<double, count> values{};
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto value = varToFiniteDouble (field (payload, names[i]));
            if (! value)
                return std::nullopt;
            values[i] = *value;
        }
        return values;
    }

    // The index of an "fx" or "fxGesture" payload, when it names one of the 12 controls.
    std::optional<std::size_t> controlIndex (const juce::var& payload)
    {
        // The cast lets one comparison reject both ends: a missing index becomes -1, which turns
        // into 4294967295 and fails the test just as 12 does.
        const auto index = static_cast<std::uint32_t> (varToIntOr (field (payload, "index"), -1));
        if (index >= numFxControls)
            return std::nullopt;
        return index;
    }
} // namespace

PageEventHandlers::PageEventHandlers (SolvaneAudioProcessor& processorToUse, PagePublisher& publisherToUse)
    : processor (processorToUse),
      publisher (publisherToUse)
{
}

const std::array<PageEventHandlers::Registration, PageEventHandlers::eventCount>& PageEventHandlers::registrations()
{
    // Built once, on first use. A surplus entry fails to compile, but a shortfall does not: the
    // remaining entries would hold a null name and a null handler, so eventCount has to change
    // together with the table. The names are the contract with the page's script.
    static const std::array<Registration, eventCount> table{{
        {"noteOn", &PageEventHandlers::onNoteOn},
        {"noteOff", &PageEventHandlers::onNoteOff},
        {"ready", &PageEventHandlers::onReady},
        {"fx", &PageEventHandlers::onFx},
        {"fxGesture", &PageEventHandlers::onFxGesture},
        {"uiPage", &PageEventHandlers::onUiPage},
        {"presetSave", &PageEventHandlers::onPresetSave},
        {"presetPreview", &PageEventHandlers::onPresetPreview},
        {"presetPreviewStop", &PageEventHandlers::onPresetPreviewStop},
        {"presetRecall", &PageEventHandlers::onPresetRecall},
        {"presetClear", &PageEventHandlers::onPresetClear},
        {"scopeOn", &PageEventHandlers::onScopeOn},
        {"stir", &PageEventHandlers::onStir},
        {"stirring", &PageEventHandlers::onStirring},
        {"pipetteMode", &PageEventHandlers::onPipetteMode},
        {"reroll", &PageEventHandlers::onReroll},
        {"theme", &PageEventHandlers::onTheme},
        {"pipettePreview", &PageEventHandlers::onPipettePreview},
        {"pipetteDrop", &PageEventHandlers::onPipetteDrop},
        {"pipetteSeen", &PageEventHandlers::onPipetteSeen},
    }};
    return table;
}

juce::AudioProcessorParameter* PageEventHandlers::controlFromPayload (const juce::var& payload) const
{
    const auto index = controlIndex (payload);
    if (! index)
        return nullptr;
    return processor.getParameters().getParameter (parameterInfos[*index].id);
}

// The fallback is note 60, so a payload without a usable note still plays.
void PageEventHandlers::onNoteOn (juce::var payload)
{
    processor.uiNoteOn (varToIntOr (field (payload, "note"), 60));
}

void PageEventHandlers::onNoteOff (juce::var)
{
    processor.uiNoteOff();
}

void PageEventHandlers::onReady (juce::var)
{
    // A reloaded page starts with no drag in progress.
    endOpenGestures();
    // The handshake follows the releases so that the values it sends are read after the old page's
    // gestures and holds have ended.
    processor.releasePageHolds();
    publisher.handshake();
}

void PageEventHandlers::onFx (juce::var payload)
{
    const auto index = controlIndex (payload);
    if (! index)
        return;
    const auto value = varToFiniteDouble (field (payload, "value"));
    if (! value)
        return;
    // Parameters take normalised values, so the number is clamped to 0..1 first: 1.7 becomes 1 and
    // -0.2 becomes 0.
    const auto v = static_cast<float> (*value < 0.0 ? 0.0 : std::min (*value, 1.0));
    auto* parameter = processor.getParameters().getParameter (parameterInfos[*index].id);
    if (parameter == nullptr)
        return;

    // The value is set before it is recorded. publishFx later compares the parameter with the
    // recorded number, so an accepted value is not echoed, while a parameter that settled on a
    // different one is still reported to the page.
    parameter->setValueNotifyingHost (v);
    publisher.recordControlSetByPage (*index, v);
}

void PageEventHandlers::onFxGesture (juce::var payload)
{
    const auto index = controlIndex (payload);
    if (! index)
        return;
    const bool on = truthOf (payload, "on");
    auto* parameter = processor.getParameters().getParameter (parameterInfos[*index].id);
    if (parameter == nullptr)
        return;

    // Gestures are paired here: the host sees no second begin inside a gesture and no end outside one.
    if (gestureOpen[*index] == on)
        return;
    // The flag changes after the null check, so an open flag means that a begin really reached the
    // parameter. The page sending on, on, off, off yields one begin and one end.
    gestureOpen[*index] = on;
    if (on)
        parameter->beginChangeGesture();
    else
        parameter->endChangeGesture();
}

void PageEventHandlers::endOpenGestures()
{
    for (std::size_t i = 0; i < numFxControls; ++i)
    {
        if (! gestureOpen[i])
            continue;
        // Clearing the flag makes a second call do nothing, and a late "off" from the page is then
        // dropped by onFxGesture because the state already matches.
        gestureOpen[i] = false;
        if (auto* parameter = processor.getParameters().getParameter (parameterInfos[i].id))
            parameter->endChangeGesture();
    }
}

void PageEventHandlers::onUiPage (juce::var payload)
{
    processor.setUiPage (varToIntOr (field (payload, "page"), uiPageScope));
}

void PageEventHandlers::onPresetSave (juce::var payload)
{
    // -1 (and any other slot outside 0..11) is refused by the processor.
    processor.savePreset (static_cast<std::uint32_t> (varToIntOr (field (payload, "slot"), -1)));
}

void PageEventHandlers::onPresetPreview (juce::var payload)
{
    // Slot, note and token fall back separately, so a payload without a slot still reaches the
    // processor, as slot -1.
    const int slot = varToIntOr (field (payload, "slot"), -1);
    const int note = varToIntOr (field (payload, "note"), 60);
    const int token = varToIntOr (field (payload, "token"), 0);
    processor.previewPreset (slot, note, token);
}

void PageEventHandlers::onPresetPreviewStop (juce::var payload)
{
    processor.stopPresetPreview (varToIntOr (field (payload, "token"), 0));
}

void PageEventHandlers::onPresetRecall (juce::var payload)
{
    processor.recallPreset (varToIntOr (field (payload, "slot"), -1));
}

void PageEventHandlers::onPresetClear (juce::var payload)
{
    // As with saving, a missing slot arrives as 4294967295, far outside 0..11, and cannot be
    // mistaken for slot 0.
    processor.clearPreset (static_cast<std::uint32_t> (varToIntOr (field (payload, "slot"), -1)));
}

void PageEventHandlers::onScopeOn (juce::var payload)
{
    processor.setScopeOn (truthOf (payload, "on"));
}

void PageEventHandlers::onStir (juce::var payload)
{
    // All four numbers are needed; one missing or non-finite field drops the whole movement, so
    // position and displacement are not mixed with defaults.
    if (const auto v = finiteFields (payload, {"x", "y", "dx", "dy"}))
        processor.stir ((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
}

void PageEventHandlers::onStirring (juce::var payload)
{
    processor.setStirring (truthOf (payload, "on"));
}

void PageEventHandlers::onPipetteMode (juce::var payload)
{
    processor.setPipetteMode (truthOf (payload, "on"));
}

void PageEventHandlers::onReroll (juce::var)
{
    processor.reroll();
}

void PageEventHandlers::onTheme (juce::var payload)
{
    // A theme that is not a finite number leaves the current one in place.
    const auto value = varToFiniteDouble (field (payload, "value"));
    if (! value)
        return;
    processor.setThemeValue (*value);
}

void PageEventHandlers::onPipettePreview (juce::var payload)
{
    // Shape and colour are checked as a pair before they are read as strings; a failed check, or a
    // pan that is not finite, ends the event with no preview started.
    if (! validateShapeColor (payload))
        return;
    const auto shape = field (payload, "shape").toString();
    const auto colour = field (payload, "color").toString();
    const auto pan = varToFiniteDouble (field (payload, "pan"));
    if (! pan)
        return;
    processor.previewPipetteSpecies (shape, colour, *pan);
}

void PageEventHandlers::onPipetteDrop (juce::var payload)
{
    if (! validateShapeColor (payload))
        return;
    // The order of the names fixes the argument order: position first, then velocity.
    if (const auto v = finiteFields (payload, {"x", "y", "vx", "vy"}))
        processor.dropPipetteCell (field (payload, "shape").toString(), field (payload, "color").toString(), (*v)[0],
                                   (*v)[1], (*v)[2], (*v)[3]);
}

void PageEventHandlers::onPipetteSeen (juce::var payload)
{
    if (! validatePipetteSeen (payload))
        return;
    // This local var shares ownership of the array, and list points into it, so it has to stay
    // alive until the loop is done.
    const auto keys = field (payload, "keys");
    const auto* list = keys.getArray();
    if (list == nullptr)
        return;
    juce::StringArray seen;
    seen.ensureStorageAllocated (list->size());
    for (const auto& key : *list)
        seen.add (key.toString());
    // The keys are gathered first and handed over in one call, so the processor is not entered
    // once per key.
    processor.markPipetteSeen (seen);
}
} // namespace solvane
