/*
 * Converts the shared store's JSON text to SharedData and back. In readSharedText a byte scan
 * limits nesting, tokens and number sizes before the JUCE parser runs, then the version is judged,
 * and sharedDataFromVar picks out each field separately, so one bad value falls back to a default
 * without costing the rest. sharedDataToJson builds a var tree and formats it. Preset payloads are
 * not interpreted here, only measured as text.
 */
#include "store/SharedData.h"

#include "dish/Species.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace solvane
{

namespace
{
    constexpr auto int64Max = std::numeric_limits<juce::int64>::max();

    // Names as stored in the file; renaming one hides data already saved under it. "savedAt" is
    // read from version 1 slots and never written.
    const juce::Identifier versionKey ("version");
    const juce::Identifier revisionKey ("revision");
    const juce::Identifier discoveredKey ("discovered");
    const juce::Identifier pipetteSeenKey ("pipetteSeen");
    const juce::Identifier presetsKey ("presets");
    const juce::Identifier statsKey ("stats");
    const juce::Identifier savedAtKey ("savedAt");
    const juce::Identifier dataKey ("data");
    const juce::Identifier incubationTimeKey ("incubationTime");
    const juce::Identifier mergeCountKey ("mergeCount");
    const juce::Identifier splitCountKey ("splitCount");
    const juce::Identifier spawnCountKey ("spawnCount");

    bool isInteger (const juce::var& value) { return value.isInt() || value.isInt64(); }

    juce::int64 positiveOrZero (juce::int64 value) { return value < 1 ? 0 : value; }

    // Older writers stored "savedAt" as a floating-point number; such a slot is still a saved slot.
    juce::int64 readVersion1SlotRevision (const juce::var& value)
    {
        if (isInteger (value))
            return positiveOrZero (readInt64OrZero (value));

        if (! value.isDouble())
            return 0;

        const double number = static_cast<double> (value);

        // Tested before the cast, because converting NaN or an out-of-range double to an integer
        // is undefined. 0.5 gives 0; 12.7 goes on to the cast and gives 12.
        if (! std::isfinite (number) || number < 1.0)
            return 0;

        // As a double this literal rounds up to 2^63, one more than int64Max, so equality has to
        // take the clamped path too.
        if (number >= 9223372036854775807.0)
            return int64Max;

        return static_cast<juce::int64> (number);
    }

    double readIncubationTime (const juce::var& value)
    {
        if (! (value.isDouble() || isInteger (value)))
            return 0.0;

        const double seconds = static_cast<double> (value);
        return std::isfinite (seconds) && seconds >= 0.0 ? seconds : 0.0;
    }

    double writableIncubationTime (double seconds)
    {
        // JSON has no number for infinity or NaN, so these are written as 0, as negative totals
        // are.
        if (! std::isfinite (seconds) || seconds < 0.0)
            return 0.0;

        return std::min (seconds, maxIncubationSeconds);
    }

    bool isNewerVersion (const juce::var& value)
    {
        return isInteger (value) && static_cast<juce::int64> (value) > sharedFormatVersion;
    }

    juce::var int64Var (juce::int64 value) { return juce::var (value); }

    // At least as many bytes as sharedJsonText writes for the value at this indent, found without
    // formatting a single number (which is most of the cost of writing JSON). Nothing for values it
    // does not know or nests too deep: those are measured for real.
    std::optional<std::size_t> jsonTextSizeBound (const juce::var& value, std::size_t indent, int depth)
    {
        constexpr std::size_t newLine = 2;             // "\r\n"
        constexpr std::size_t escapedBytesPerByte = 6; // a control character becomes \u00XX

        if (depth > 64)
            return std::nullopt;

        if (value.isVoid()) return 4;
        if (value.isUndefined()) return 9;
        if (value.isBool()) return 5;
        // 11 is the length of -2147483648 and 20 that of -9223372036854775808, the longest texts
        // of the two integer types.
        if (value.isInt()) return 11;
        if (value.isInt64()) return 20;
        if (value.isDouble()) return 32;              // "-1.234567890123457e-308" and the like
        if (value.isString()) return 2 + escapedBytesPerByte * value.toString().getNumBytesAsUTF8();

        if (const auto* array = value.getArray())
        {
            // Both brackets, the line break after the first and the indent before the last; each
            // element then adds its indent, comma and line break. [1] at indent 0 gives 4 + 16 =
            // 20, while the real text has 9 bytes.
            std::size_t total = 2 + newLine + indent;

            for (const auto& element : *array)
            {
                const auto inner = jsonTextSizeBound (element, indent + 2, depth + 1);

                if (! inner)
                    return std::nullopt;

                total += indent + 2 + *inner + 1 + newLine;
            }

            return total;
        }

        if (auto* object = value.getDynamicObject())
        {
            std::size_t total = 2 + newLine + indent;

            for (const auto& property : object->getProperties())
            {
                const auto inner = jsonTextSizeBound (property.value, indent + 2, depth + 1);

                if (! inner)
                    return std::nullopt;

                total += indent + 2 + 2 + escapedBytesPerByte * property.name.toString().getNumBytesAsUTF8()
                         + 2 + *inner + 1 + newLine;
            }

            return total;
        }

        return std::nullopt;
    }
}

// jsonTextSizeBound mirrors this layout: with a wider indent or more decimals here, its result
// could fall below the real length and presetDataFits would accept oversized data.
juce::String sharedJsonText (const juce::var& value)
{
    return juce::JSON::toString (value, juce::JSON::FormatOptions {}
                                           .withSpacing (juce::JSON::Spacing::multiLine)
                                           .withMaxDecimalPlaces (15));
}

int readSharedVersion (const juce::var& value)
{
    if (! isInteger (value))
        return 0;

    const auto version = static_cast<juce::int64> (value);
    // 0 covers a newer version as well, which is why readSharedText asks isNewerVersion first.
    return version == 1 || version == 2 ? static_cast<int> (version) : 0;
}

juce::int64 readInt64OrZero (const juce::var& value)
{
    return isInteger (value) ? static_cast<juce::int64> (value) : 0;
}

bool isValidSpeciesKey (const juce::String& key)
{
    return parseSpeciesKey (key.toStdString()).has_value();
}

bool presetDataFits (const juce::var& data)
{
    // Every instance measures every slot on every read; most records are far below the limit.
    if (const auto bound = jsonTextSizeBound (data, 0, 0); bound && *bound <= presetDataMaxBytes)
        return true;

    // A bound over the limit proves nothing, since plain text is counted at six times its length,
    // so the exact text decides.
    return sharedJsonText (data).getNumBytesAsUTF8() <= presetDataMaxBytes;
}

bool isSafeJsonText (const juce::String& text)
{
    return isSafeJsonText (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Checks limits, not grammar: bracket kinds are not matched and words such as true pass uncounted,
// which leaves them to the parser. Bytes of multi-byte UTF-8 characters are 0x80 or above, so none
// is taken for a quote or bracket. {"a":[1,2]} counts 7 tokens and reaches depth 2.
bool isSafeJsonText (const char* utf8, std::size_t numBytes)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (utf8);
    const auto isDigit = [] (unsigned char c) { return c >= '0' && c <= '9'; };

    int depth = 0;
    int tokens = 0;
    int openQuote = 0;   // the byte that opened the current string; 0 outside strings

    const auto countToken = [&tokens] { return ++tokens <= sharedJsonMaxTokens; };

    for (std::size_t i = 0; i < numBytes; ++i)
    {
        const auto c = bytes[i];

        if (openQuote != 0)
        {
            // An escape takes the next byte with it, so an escaped quote does not end the string.
            // Text that stops right after a backslash is refused.
            if (c == '\\')
            {
                if (i + 1 >= numBytes)
                    return false;

                ++i;
            }
            else if (c == openQuote)
            {
                openQuote = 0;
            }

            continue;
        }

        switch (c)
        {
            case '"':
            case '\'':
                // Only the same kind of quote closes the string, so the apostrophe in "it's" is
                // plain content.
                openQuote = c;
                if (! countToken())
                    return false;
                break;

            case '[':
            case '{':
                if (++depth > sharedJsonMaxDepth || ! countToken())
                    return false;
                break;

            case ']':
            case '}':
                // Refused at once, because a later opening bracket would hide it: the depth of ][
                // ends at 0.
                if (--depth < 0)
                    return false;
                break;

            case ',':
            case ':':
                if (! countToken())
                    return false;
                break;

            default:
            {
                if (c != '-' && ! isDigit (c))
                    break;

                if (c == '-')
                {
                    if (i + 1 >= numBytes || ! isDigit (bytes[i + 1]))
                        return false;

                    ++i;
                }

                std::uint64_t magnitude = 0;

                for (; i < numBytes && isDigit (bytes[i]); ++i)
                {
                    const auto digit = static_cast<std::uint64_t> (bytes[i] - '0');

                    // Tested before multiplying, so the sum cannot overflow: 9223372036854775807
                    // passes and a last digit of 8 is refused. The sign plays no part, so
                    // -9223372036854775808 is refused too.
                    if (magnitude > (static_cast<std::uint64_t> (int64Max) - digit) / 10)
                        return false;

                    magnitude = magnitude * 10 + digit;
                }

                if (i < numBytes && bytes[i] == '.')
                    for (++i; i < numBytes && isDigit (bytes[i]); ++i) {}

                if (i < numBytes && (bytes[i] == 'e' || bytes[i] == 'E'))
                {
                    ++i;

                    if (i < numBytes && (bytes[i] == '+' || bytes[i] == '-'))
                        ++i;

                    for (int digits = 0; i < numBytes && isDigit (bytes[i]); ++i)
                        if (++digits > sharedJsonMaxExponentDigits)
                            return false;
                }

                if (! countToken())
                    return false;

                --i;   // the loop steps onto the byte after the number
                break;
            }
        }
    }

    // Text cut off inside a string or before its last closing bracket fails here.
    return openQuote == 0 && depth == 0;
}

SharedData sharedDataFromVar (const juce::var& root)
{
    SharedData data;

    // An unusable root gives a default SharedData, not an error; readSharedText is the call that
    // tells the difference.
    if (! root.isObject())
        return data;

    const int version = readSharedVersion (root.getProperty (versionKey, {}));

    if (version == 0)
        return data;

    data.version = version;

    if (version == 2)
        data.revision = positiveOrZero (readInt64OrZero (root.getProperty (revisionKey, {})));

    if (auto* discovered = root.getProperty (discoveredKey, {}).getDynamicObject())
    {
        for (const auto& member : discovered->getProperties())
        {
            const auto key = member.name.toString();

            // An unusable time becomes 0 and the species stays discovered; only an invalid key
            // drops the entry.
            if (isValidSpeciesKey (key))
                data.discovered[key] = positiveOrZero (readInt64OrZero (member.value));
        }
    }

    if (const auto* seen = root.getProperty (pipetteSeenKey, {}).getArray())
        for (const auto& element : *seen)
            if (element.isString() && isValidSpeciesKey (element.toString()))
                data.pipetteSeen.insert (element.toString());

    if (const auto* presets = root.getProperty (presetsKey, {}).getArray())
    {
        const int count = std::min (presets->size(), presetSlotCount);

        // Slots go by position, so an element that is no object leaves its own slot empty without
        // moving the ones after it.
        for (int i = 0; i < count; ++i)
        {
            const auto& element = presets->getReference (i);

            if (! element.isObject())
                continue;

            auto& slot = data.presets[(std::size_t) i];

            if (version == 1)
            {
                slot.revision = readVersion1SlotRevision (element.getProperty (savedAtKey, {}));
                // Version 1 gets its store revision from its slots, as the highest of them: 5, 9
                // and 2 give 9.
                data.revision = std::max (data.revision, slot.revision);
            }
            else
            {
                slot.revision = positiveOrZero (readInt64OrZero (element.getProperty (revisionKey, {})));
            }

            const auto slotData = element.getProperty (dataKey, {});

            // Oversized data is left void but the slot keeps its revision, so with a revision
            // above 0 it is written back as an object, not as an empty slot.
            if (presetDataFits (slotData))
                slot.data = slotData;
        }
    }

    const auto stats = root.getProperty (statsKey, {});

    if (stats.isObject())
    {
        data.incubationTime = readIncubationTime (stats.getProperty (incubationTimeKey, {}));
        data.mergeCount = positiveOrZero (readInt64OrZero (stats.getProperty (mergeCountKey, {})));
        data.splitCount = positiveOrZero (readInt64OrZero (stats.getProperty (splitCountKey, {})));
        data.spawnCount = positiveOrZero (readInt64OrZero (stats.getProperty (spawnCountKey, {})));
    }

    return data;
}

SharedTextRead readSharedText (const juce::String& text, SharedData& output)
{
    // Must come before the parse, whose recursion and memory use grow with nesting and token
    // count.
    if (! isSafeJsonText (text))
        return SharedTextRead::corrupt;

    juce::var root;

    if (juce::JSON::parse (text, root).failed() || ! root.isObject())
        return SharedTextRead::corrupt;

    const auto version = root.getProperty (versionKey, {});

    // Asked before readSharedVersion, which gives 0 for a newer version and would have it reported
    // as corrupt.
    if (isNewerVersion (version))
        return SharedTextRead::newerVersion;

    if (readSharedVersion (version) == 0)
        return SharedTextRead::corrupt;

    // The only write to output; with the other results the caller's data stays as it was.
    output = sharedDataFromVar (root);
    return SharedTextRead::parsed;
}

// Applies the tests of readSharedText without building a SharedData, and answers false for a newer
// version too.
bool isReadableSharedText (const juce::String& text)
{
    juce::var root;
    return isSafeJsonText (text) && juce::JSON::parse (text, root).wasOk() && root.isObject()
           && readSharedVersion (root.getProperty (versionKey, {})) != 0;
}

bool parseSharedData (const juce::String& text, SharedData& output)
{
    return readSharedText (text, output) == SharedTextRead::parsed;
}

juce::var sharedDataToVar (const SharedData& data)
{
    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);

    // The current version is written whatever data.version says, so data read from version 1 is
    // upgraded when it is written.
    root->setProperty (versionKey, sharedFormatVersion);
    root->setProperty (revisionKey, int64Var (data.revision));

    auto* discovered = new juce::DynamicObject();
    juce::var discoveredVar (discovered);

    for (const auto& [key, timeMs] : data.discovered)
        discovered->setProperty (juce::Identifier (key), int64Var (timeMs));

    root->setProperty (discoveredKey, discoveredVar);

    juce::Array<juce::var> seen;

    for (const auto& key : data.pipetteSeen)
        seen.add (key);

    root->setProperty (pipetteSeenKey, seen);

    juce::Array<juce::var> presets;

    for (const auto& slot : data.presets)
    {
        if (slot.revision == 0 && slot.data.isVoid())
        {
            // A null holds the empty slot's place, because reading goes by position.
            presets.add (juce::var());
            continue;
        }

        auto* element = new juce::DynamicObject();
        juce::var elementVar (element);
        element->setProperty (revisionKey, int64Var (slot.revision));
        element->setProperty (dataKey, slot.data);
        presets.add (elementVar);
    }

    root->setProperty (presetsKey, presets);

    auto* stats = new juce::DynamicObject();
    juce::var statsVar (stats);
    stats->setProperty (incubationTimeKey, writableIncubationTime (data.incubationTime));
    stats->setProperty (mergeCountKey, int64Var (data.mergeCount));
    stats->setProperty (splitCountKey, int64Var (data.splitCount));
    stats->setProperty (spawnCountKey, int64Var (data.spawnCount));
    root->setProperty (statsKey, statsVar);

    return rootVar;
}

bool addPipetteSeenKeys (SharedData& data, const juce::StringArray& keys)
{
    bool added = false;

    // The insert stands left of the ||; on the right, short-circuiting would skip each key after
    // the first new one. Keys are not checked here, and sharedDataFromVar drops invalid ones on
    // reading.
    for (const auto& key : keys)
        added = data.pipetteSeen.insert (key).second || added;

    return added;
}

juce::String sharedDataToJson (const SharedData& data)
{
    return sharedJsonText (sharedDataToVar (data));
}

} // namespace solvane
