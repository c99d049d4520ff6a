#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace solvane
{
struct EditorSize
{
    int width = 0;
    int height = 0;

    bool operator== (const EditorSize&) const = default;
};

// The size the page is designed for, the smallest the window is ever fitted to, and the largest a host
// may make it.
inline constexpr EditorSize editorDesignSize{415, 646};
inline constexpr EditorSize editorFloorSize{360, 520};
inline constexpr EditorSize editorMaximumSize{1600, 2200};

// The design size scaled down (never up) to fit a display's user area less 40 px of height, each side
// then raised to its floor on its own, so a small display can give the window another shape. Without a
// display, the design size.
EditorSize fittedSizeForDisplay (const juce::Displays::Display* display) noexcept;

// fittedSizeForDisplay on the display that holds most of the given screen area (logical pixels), or on
// the main display when the area is empty or lies on none. Message thread.
EditorSize editorSizeForDisplay (juce::Rectangle<int> screenArea);

// Whether the one-time refit to the display the editor lands on still has to run: only once, only in a
// parent, and only while the editor still has the size it was fitted to (a size the host chose stays).
bool refitApplies (bool refitDone, bool hasParent, EditorSize current, EditorSize fitted) noexcept;
} // namespace solvane
