#pragma once

#include <string_view>

namespace solvane
{
// Checks on state handed in by the host, made before any parser or decoder sees it. A damaged or
// crafted project must cost no more than its own size to look at, and never crash the host.

inline constexpr int maxStateBlobSize = 262144;

// Non-null data of 1 to maxStateBlobSize bytes.
bool isValidStateSize (const void* data, int size) noexcept;

// An XML-in-binary blob ("VC2!", the text's length, the text) whose text is valid UTF-8 and whose
// markup is bounded: no comments, CDATA or document type (so no entities), processing instructions
// and quoted attributes closed, at most 32 levels deep, at most 65,536 tags, every element closed.
bool isSafeStateBlob (const void* data, int size) noexcept;

// The "dish" text as JUCE's base-64 form writes it: 1 to 7 digits giving a byte count of 1 to
// maxStateBlobSize, a full stop, then exactly (count * 8 + 5) / 6 characters of the alphabet. JUCE's
// decoder sizes its buffer from the digits before it reads anything, so nothing else may reach it.
bool isDecodableDishText (std::string_view text) noexcept;
} // namespace solvane
