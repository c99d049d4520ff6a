#pragma once

// Real pointer input for the page inside the editor: xdotool moves and presses the X server's
// pointer, so the editor's browser gets what a user's mouse would give it. Positions are in editor
// pixels; at the editor's own 415 x 646 the page's 413 x 613 design box shows at scale 1, centred,
// and the positions below follow from the page's layout.

#include "HostKit.h"

namespace solvane::host::page
{
constexpr juce::Point<float> box{1.0f, 16.5f};
constexpr juce::Point<float> wrapper{box.x + 86.5f, box.y + 57.0f};
constexpr juce::Point<float> dishCentre{wrapper.x + 120.0f, wrapper.y + 120.0f};
constexpr juce::Point<float> keyboard{box.x + 56.5f, box.y + 464.0f};
constexpr juce::Point<float> anchor{wrapper.x + 120.0f, wrapper.y + 240.0f};

// White key i (0 = C4) below the black keys, and C#4.
constexpr juce::Point<float> whiteKey (int i)
{
    return {keyboard.x + 42.857f * (static_cast<float> (i) + 0.5f), keyboard.y + 120.0f};
}
constexpr juce::Point<float> blackKey{keyboard.x + 42.857f, keyboard.y + 40.0f};

constexpr juce::Point<float> pipetteButton{wrapper.x - 19.5f, wrapper.y + 34.0f};
constexpr juce::Point<float> beakerButton{wrapper.x - 43.5f, wrapper.y + 120.0f};
constexpr juce::Point<float> flaskButton{wrapper.x - 19.5f, wrapper.y + 206.0f};
constexpr juce::Point<float> chartButton{wrapper.x + 259.5f, wrapper.y + 34.0f};
constexpr juce::Point<float> cultureButton{wrapper.x + 259.5f, wrapper.y + 206.0f};
constexpr juce::Point<float> themeGroove{wrapper.x + 278.5f, wrapper.y - 32.0f};

// Fader i of the beaker page: its travel runs from 27.5 px below its top (value 1) to 27.5 px above
// its bottom (value 0).
constexpr float faderX (int i)
{
    return anchor.x - 106.5f + 71.0f * static_cast<float> (i);
}
constexpr float faderTop = anchor.y + 87.0f - 71.0f + 27.5f;
constexpr float faderBottom = anchor.y + 87.0f + 71.0f - 27.5f;

// The pipette grid's cell in row r, column c.
constexpr juce::Point<float> pipetteCell (int r, int c)
{
    return {anchor.x - 121.0f + 23.5f + 65.0f * static_cast<float> (c),
            anchor.y + 38.0f + 23.5f + 65.0f * static_cast<float> (r)};
}

inline bool xdotool (const juce::StringArray& args)
{
    juce::ChildProcess process;
    juce::StringArray command{"xdotool"};
    command.addArray (args);
    if (!process.start (command, 0))
        return false;
    return process.waitForProcessToFinish (5000) && process.getExitCode() == 0;
}

inline bool pointerTo (const EditorWindow& w, juce::Point<float> p)
{
    const auto at = w.screenBounds().getPosition().toFloat() + p;
    return xdotool ({"mousemove", juce::String (juce::roundToInt (at.x)), juce::String (juce::roundToInt (at.y))});
}

inline bool buttonDown()
{
    return xdotool ({"mousedown", "1"});
}
inline bool buttonUp()
{
    return xdotool ({"mouseup", "1"});
}

inline float luminance (const juce::Image& image, juce::Point<int> p)
{
    const auto c = image.getPixelAt (p.x, p.y);
    return 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
}

// The page has loaded and faded its controls in once a black key shows dark on the screen. idle
// keeps the host going between looks (rendering, pumping messages) for the milliseconds it is given.
template <typename Idle>
bool waitForPage (const EditorWindow& w, Idle&& idle)
{
    for (int tries = 0; tries < 150; ++tries)
    {
        idle (200);
        const auto image = grabScreen (w.screenBounds());
        if (image.isValid() && luminance (image, blackKey.roundToInt()) < 0.35f)
        {
            idle (300);
            return true;
        }
    }
    return false;
}
} // namespace solvane::host::page
