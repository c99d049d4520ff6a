#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace solvane
{
// How the page's event payloads are read. A number is an int, a 64-bit int or a double, never a bool or
// text (not even a string of digits); an absent property or a payload that is not an object reads as the
// default. None of these throws or logs.

inline constexpr int maxShortStringCodePoints = 128;
inline constexpr int maxSeenKeys = 128;

bool isPageNumber (const juce::var& value) noexcept;

// The number when it is finite; nothing otherwise.
std::optional<double> varToFiniteDouble (const juce::var& value) noexcept;

// A finite number within the signed 32-bit range, truncated toward zero; the default otherwise.
int varToIntOr (const juce::var& value, int defaultValue) noexcept;

// A string of at most 128 code points, counted on its UTF-8 form.
bool isShortString (const juce::var& value);

// An object whose "shape" and "color" are short strings (whether they name a species is not looked at).
bool validateShapeColor (const juce::var& payload);

// An object whose "keys" is an array of at most 128 short strings (an empty array passes).
bool validatePipetteSeen (const juce::var& payload);
} // namespace solvane
