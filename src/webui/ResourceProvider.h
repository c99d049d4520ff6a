#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

namespace solvane
{
// The page's files from memory, by the path the browser asks for below the resource root ("/" is the
// page itself). A query or fragment is ignored; the comparison is exact and case-sensitive; anything not
// in the table is not found. Message thread; reads only constant data.
std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path);
} // namespace solvane
