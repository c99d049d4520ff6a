/*
 * Works out the editor's window size from a display's user area and decides whether a later refit
 * may still change it.
 */
#include "editor/EditorSizing.h"

#include <algorithm>

namespace solvane
{
EditorSize fittedSizeForDisplay (const juce::Displays::Display* display) noexcept
{
    if (display == nullptr)
        return editorDesignSize;

    const auto area = display->userArea.toDouble();
    const double designWidth = editorDesignSize.width;
    const double designHeight = editorDesignSize.height;
    // The 1.0 in the list prevents enlarging. An 800 by 500 user area gives s = 460 / 646, about
    // 0.712, hence 296 by 460, which the floors then raise to 360 by 520. A height under 40 makes
    // s negative, and the floors absorb that too.
    const double s = std::min ({1.0, (area.getHeight() - 40.0) / designHeight, area.getWidth() / designWidth});

    EditorSize size = editorDesignSize;
    if (s < 1.0)
        size = {juce::roundToInt (s * designWidth), juce::roundToInt (s * designHeight)};

    return {std::max (size.width, editorFloorSize.width), std::max (size.height, editorFloorSize.height)};
}

EditorSize editorSizeForDisplay (juce::Rectangle<int> screenArea)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    if (screenArea.getWidth() >= 1 && screenArea.getHeight() >= 1)
        display = displays.getDisplayForRect (screenArea);
    // This can be null as well when no display is known; fittedSizeForDisplay then returns the
    // design size.
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    return fittedSizeForDisplay (display);
}

bool refitApplies (bool refitDone, bool hasParent, EditorSize current, EditorSize fitted) noexcept
{
    return ! refitDone && hasParent && current == fitted;
}
} // namespace solvane
