/*
 * Decides from the raw bytes alone whether host state may go on to the XML parser and the base-64
 * decoder. The blob check confirms the header, the length and the UTF-8 before it walks the
 * markup, so the walk stays inside the buffer. The dish text is checked separately, once the XML
 * has been parsed and the attribute taken from it. Nothing here allocates or keeps state between
 * calls.
 */
#include "plugin/ProcessorStateGuards.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>

namespace solvane
{
namespace
{
    constexpr int maxMarkupDepth = 32;
    constexpr long maxMarkupTags = 65536;

    bool isMarkupSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // Walks the markup of the text; true when it stays within the bounds the parser is trusted with.
    bool isBoundedMarkup (const char* text, std::size_t length) noexcept
    {
        int depth = 0;
        long tags = 0;
        std::size_t i = 0;
        while (i < length)
        {
            if (text[i] != '<')
            {
                ++i;
                continue;
            }
            if (i + 1 >= length || text[i + 1] == '!')
                return false;

            const char opener = text[i + 1];
            if (opener == '?')
            {
                // The search starts after the opening "<?", so in "<?>" that question mark cannot
                // also serve as the closing one. Instructions count towards neither depth nor
                // tags.
                std::size_t j = i + 2;
                while (j + 1 < length && ! (text[j] == '?' && text[j + 1] == '>'))
                    ++j;
                if (j + 1 >= length)
                    return false;
                i = j + 2;
                continue;
            }

            // The tag's end: the first '>' outside a quoted run.
            char quote = 0;
            // In <a b="x>y"> the first '>' is inside quotes and is passed over; the second ends
            // the tag.
            std::size_t end = i + 1;
            for (; end < length; ++end)
            {
                const char c = text[end];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }
            if (end >= length)
                return false;

            // Trailing space is skipped first, so "<a / >" still counts as self-closing and leaves
            // depth alone.
            std::size_t last = end;
            while (last > i + 1 && isMarkupSpace (text[last - 1]))
                --last;
            const bool selfClosing = last > i + 1 && text[last - 1] == '/';

            if (opener == '/')
            {
                if (--depth < 0)
                    return false;
            }
            else
            {
                // Tested before the increment, so at depth 32 even a self-closing element is
                // refused.
                if (depth >= maxMarkupDepth)
                    return false;
                if (! selfClosing)
                    ++depth;
            }

            // Opening and closing tags both count: "<a></a>" adds two.
            if (++tags > maxMarkupTags)
                return false;
            i = end + 1;
        }
        return depth == 0;
    }

    bool isDishTextCharacter (char c) noexcept
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+';
    }
} // namespace

bool isValidStateSize (const void* data, int size) noexcept
{
    return data != nullptr && size >= 1 && size <= maxStateBlobSize;
}

bool isSafeStateBlob (const void* data, int size) noexcept
{
    // Eight header bytes and at least one of text; this also keeps size - 8 below from wrapping.
    if (data == nullptr || size < 9)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return false;

    // Little-endian: bytes 44, 1, 0, 0 give 44 + 256 = 300.
    const std::uint32_t length = (std::uint32_t) bytes[4] | (std::uint32_t) bytes[5] << 8
                                 | (std::uint32_t) bytes[6] << 16 | (std::uint32_t) bytes[7] << 24;
    if (length < 1 || length > (std::uint32_t) size - 8)
        return false;

    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    if (! juce::CharPointer_UTF8::isValidString (text, (int) length))
        return false;
    return isBoundedMarkup (text, length);
}

bool isDecodableDishText (std::string_view text) noexcept
{
    // Stopping at seven digits keeps count within 9,999,999, so it cannot overflow; an eighth
    // digit then fails the full stop test.
    std::size_t digits = 0;
    std::uint32_t count = 0;
    while (digits < 7 && digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        count = count * 10 + (std::uint32_t) (text[digits++] - '0');

    if (digits == 0 || count < 1 || count > (std::uint32_t) maxStateBlobSize)
        return false;
    if (digits >= text.size() || text[digits] != '.')
        return false;

    const auto encoded = text.substr (digits + 1);
    // Six bits per character, rounded up: 4 bytes are 32 bits, and 37 / 6 gives 6 characters.
    if (encoded.size() != ((std::size_t) count * 8 + 5) / 6)
        return false;
    for (const char c : encoded)
        if (! isDishTextCharacter (c))
            return false;
    return true;
}
} // namespace solvane
