/*
 * Turns loosely typed JSON values from the page into checked numbers and strings, so a caller gets
 * a value, a default or a yes/no answer. The number readers build on one another: first the type,
 * then finiteness, then the integer range. The payload checks apply the string test to each
 * property or array element they need.
 */
#include "editor/PageValues.h"

#include <cmath>

namespace solvane
{
bool isPageNumber (const juce::var& value) noexcept
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

std::optional<double> varToFiniteDouble (const juce::var& value) noexcept
{
    if (! isPageNumber (value))
        return std::nullopt;
    const auto v = static_cast<double> (value);
    if (! std::isfinite (v))
        return std::nullopt;
    return v;
}

int varToIntOr (const juce::var& value, int defaultValue) noexcept
{
    const auto v = varToFiniteDouble (value);
    // The range is tested before the cast, because converting a double outside int's range is
    // undefined. -3.7 gives -3, while 2147483647.5 yields the default.
    if (! v || *v < -2147483648.0 || *v > 2147483647.0)
        return defaultValue;
    return static_cast<int> (std::trunc (*v));
}

bool isShortString (const juce::var& value)
{
    if (! value.isString())
        return false;

    // One code point per lead byte: an ASCII byte, or a byte of 0x80 and up with the continuation bytes
    // (10xxxxxx) that follow it.
    const auto text = value.toString();
    int count = 0;
    const auto* p = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    while (*p != 0)
    {
        const bool multiByte = *p >= 0x80;
        ++p;
        // The closing zero is not a continuation byte, so the inner loop stops at the end of the
        // text.
        if (multiByte)
            while ((*p & 0xc0) == 0x80)
                ++p;
        if (++count > maxShortStringCodePoints)
            return false;
    }
    return true;
}

bool validateShapeColor (const juce::var& payload)
{
    return payload.isObject() && isShortString (payload.getProperty ("shape", {})) &&
           isShortString (payload.getProperty ("color", {}));
}

bool validatePipetteSeen (const juce::var& payload)
{
    if (! payload.isObject())
        return false;
    const auto keys = payload.getProperty ("keys", {});
    // An absent or non-array "keys" gives a null list and is refused.
    const auto* list = keys.getArray();
    if (list == nullptr || list->size() > maxSeenKeys)
        return false;
    for (const auto& key : *list)
        if (! isShortString (key))
            return false;
    return true;
}
} // namespace solvane
