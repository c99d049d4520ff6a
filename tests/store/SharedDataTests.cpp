/*
 * Fixes how the shared store's JSON text is checked, read and written. The tests cover a guard
 * that measures raw text, a reader that either refuses a whole file or repairs single fields, a
 * byte limit for preset data, and a writer whose output has to read back equal. Refusing leaves
 * the caller's SharedData untouched, while accepting puts defaults in place of bad fields. The
 * writer tests send data through the text and back, so they depend on both directions.
 */
#include "store/SharedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace solvane
{
namespace
{

std::string repeated (const std::string& piece, int count)
{
    std::string text;

    for (int i = 0; i < count; ++i)
        text += piece;

    return text;
}

// The guard measures rather than parses: at most 32 levels, 65536 tokens, integers up to
// 9223372036854775807 in either direction and four exponent digits. Grammar is not its concern, so
// "[}" and loose words pass, though a surplus or unclosed bracket and an open string do not.
TEST (SharedDataGuard, AcceptsAndRejectsTexts)
{
    struct Case
    {
        std::string text;
        bool safe;
    };

    // Closing brackets are not counted as tokens, so the list with 32768 numbers is exactly at the
    // limit and one more number with its comma makes 65538. Quoted text, in single or double
    // quotes, is skipped, so brackets and long numbers inside it do not count. A minus needs a
    // digit right after it. Leading zeros use up exponent digits, which is why 1e-00001 fails
    // while 2E-0005 passes.
    const Case cases[] = {
        { "", true },
        { repeated ("[", 32) + repeated ("]", 32), true },
        { repeated ("[", 33) + repeated ("]", 33), false },
        { repeated (",", 65536), true },
        { repeated (",", 65537), false },
        { "[" + repeated ("1,", 32767) + "1]", true },     // 1 + 32768 numbers + 32767 commas
        { "[" + repeated ("1,", 32768) + "1]", false },
        { "9223372036854775807", true },
        { "9223372036854775808", false },
        { "-9223372036854775808", false },
        { "[-9223372036854775807]", true },
        { "-", false },
        { "[-]", false },
        { "-Infinity", false },
        { "- 1", false },
        { "1.25e+300", true },
        { "[1.5e1234, 2E-0005, 3e+0308]", true },   // four exponent digits at most
        { "[1.5e12345]", false },
        { "[1e-00001]", false },
        { "0.5e3333333333", false },                  // the reader's int would overflow
        { "\"1e99999 is only text here\"", true },
        { "[0.99999999999999999999999999]", true },
        { "\"open", false },
        { "\"ends in a backslash\\", false },
        { "\"escaped \\\" quote\"", true },
        { "'single [[[ quoted'", true },
        { "'single \" not closed by double", false },
        { "\"[[[[ 99999999999999999999 ]\"", true },
        { "[}", true },
        { "]", false },
        { "{", false },
        { "true false null nonsense", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isSafeJsonText (c.text.data(), c.text.size()), c.safe) << c.text.substr (0, 60);

    EXPECT_TRUE (isSafeJsonText (juce::String (juce::CharPointer_UTF8 ("\"caf\xc3\xa9 [\""))));
}

// A key is a motif name, one bar and a colour code, compared by case and with no blanks around it.
// The plain motif is spelt "normal" here, although preset records store it as null.
TEST (SharedDataKeys, SpeciesKeysAreExact)
{
    const std::pair<const char*, bool> cases[] = {
        { "normal|#A9D1FD", true },  { "moon|#AFB5BE", true },   { "star|#FCDA6F", true },
        { "controller|#A1F2BF", true },
        { "Moon|#AFB5BE", false },   { "moon|#afb5be", false },  { "|#A9D1FD", false },
        { "normal", false },         { "normal|", false },       { "normal|#A9D1FD|", false },
        { "normal||#A9D1FD", false }, { " normal|#A9D1FD", false }, { "normal|#A9D1FD ", false },
        { "", false },
    };

    for (const auto& [key, valid] : cases)
        EXPECT_EQ (isValidSpeciesKey (key), valid) << key;
}

TEST (SharedDataParse, OnlyFourDefectsMakeAFileCorrupt)
{
    struct Case
    {
        const char* text;
        SharedTextRead expected;
    };

    // The version must be a positive integer: 2.0, "2", true, 0 and a missing one are corrupt. A
    // higher version is reported apart as newerVersion. 3000000000 shows that it is not narrowed
    // to 32 bits first, where it would turn into -1294967296 and look corrupt.
    const Case cases[] = {
        { R"({"version": 2})", SharedTextRead::parsed },
        { R"({"version": 1})", SharedTextRead::parsed },
        { R"({"version": 2.0})", SharedTextRead::corrupt },
        { R"({"version": "2"})", SharedTextRead::corrupt },
        { R"({"version": true})", SharedTextRead::corrupt },
        { R"({"version": 0})", SharedTextRead::corrupt },
        { R"({"version": -2})", SharedTextRead::corrupt },
        { R"({"revision": 4})", SharedTextRead::corrupt },
        { R"({"version": 3})", SharedTextRead::newerVersion },
        { R"({"version": 3000000000})", SharedTextRead::newerVersion },
        { R"([{"version": 2}])", SharedTextRead::corrupt },
        { R"("version")", SharedTextRead::corrupt },
        { "", SharedTextRead::corrupt },
        { R"({"version": 2, "revision": 5)", SharedTextRead::corrupt },
        { R"({"version": 2, "revision": 5 x})", SharedTextRead::corrupt },
        { R"([})", SharedTextRead::corrupt },
        { R"({"version": 2, "revision": 9223372036854775808})", SharedTextRead::corrupt },
    };

    for (const auto& c : cases)
    {
        SharedData data;
        // A mark that shows whether a refused text touched the output. The three functions called
        // below have to agree on each text.
        data.revision = 77;
        const auto result = readSharedText (c.text, data);
        EXPECT_EQ (result, c.expected) << c.text;
        EXPECT_EQ (parseSharedData (c.text, data), c.expected == SharedTextRead::parsed) << c.text;
        EXPECT_EQ (isReadableSharedText (c.text), c.expected == SharedTextRead::parsed) << c.text;

        if (c.expected != SharedTextRead::parsed)
        {
            EXPECT_EQ (data.revision, 77) << "a refused text leaves the output alone: " << c.text;
        }
    }
}

TEST (SharedDataParse, RepairsEachFieldOnItsOwn)
{
    const char* text = R"({
        "version": 2, "revision": -3,
        "discovered": { "normal|#A9D1FD": -5, "Normal|#A9D1FD": 7, "moon|#a1f2bf": 7,
                        "star|#FCDA6F": 12.5, "bell|#FDB8C0": "9", "leaf|#A1F2BF": 1700000000000 },
        "pipetteSeen": [ "star|#FCDA6F", 5, "star|#FCDA6F", "star|", null, "moon|#AFB5BE" ],
        "presets": [ 7, { "revision": 4, "data": { "cells": [] } }, { "revision": "4", "data": 1 },
                     { "data": { "a": 1 } }, null, [], { "revision": 9 } ],
        "stats": { "incubationTime": -1, "mergeCount": 3.5, "splitCount": -8, "spawnCount": 11 },
        "unknown": { "ignored": true }
    })";

    SharedData data;
    ASSERT_TRUE (parseSharedData (text, data));

    EXPECT_EQ (data.version, 2);
    EXPECT_EQ (data.revision, 0);
    const std::map<juce::String, juce::int64> discovered {
        { "normal|#A9D1FD", 0 }, { "star|#FCDA6F", 0 }, { "bell|#FDB8C0", 0 }, { "leaf|#A1F2BF", 1700000000000 }
    };
    // A discovery with a valid key survives a bad time: -5, 12.5 and "9" become 0. A key in the
    // wrong case is dropped together with its time.
    EXPECT_EQ (data.discovered, discovered);
    // The number, the null and the incomplete key are dropped, and the repeated star key merges in
    // the set.
    EXPECT_EQ (data.pipetteSeen, (std::set<juce::String> { "moon|#AFB5BE", "star|#FCDA6F" }));

    // An unusable element still takes up its place, so the slots after it do not shift. Revision
    // and data are repaired apart: in slot 2 the text "4" becomes 0 while the data 1 stays.
    EXPECT_EQ (data.presets[0].revision, 0);
    EXPECT_TRUE (data.presets[0].data.isVoid());
    EXPECT_EQ (data.presets[1].revision, 4);
    EXPECT_TRUE (data.presets[1].data.isObject());
    EXPECT_EQ (data.presets[2].revision, 0);
    EXPECT_EQ ((int) data.presets[2].data, 1);
    EXPECT_EQ (data.presets[3].revision, 0);
    EXPECT_TRUE (data.presets[3].data.isObject());
    EXPECT_TRUE (data.presets[4].data.isVoid());
    EXPECT_EQ (data.presets[5].revision, 0);
    EXPECT_EQ (data.presets[6].revision, 9);
    EXPECT_TRUE (data.presets[6].data.isVoid());

    for (std::size_t i = 7; i < 12; ++i)
        EXPECT_EQ (data.presets[i].revision, 0);

    // -1, 3.5 and -8 each fall back to 0 without affecting the valid 11.
    EXPECT_EQ (data.incubationTime, 0.0);
    EXPECT_EQ (data.mergeCount, 0);
    EXPECT_EQ (data.splitCount, 0);
    EXPECT_EQ (data.spawnCount, 11);
}

TEST (SharedDataParse, MistypedSectionsGiveTheirDefaults)
{
    SharedData data;
    // An array where an object belongs, or the reverse, empties just that section, and revision 8
    // is still read. An incubationTime outside stats is ignored.
    ASSERT_TRUE (parseSharedData (R"({"version": 2, "revision": 8, "discovered": ["moon|#AFB5BE"],
        "pipetteSeen": {"moon|#AFB5BE": 1}, "presets": {"0": null}, "stats": [1, 2],
        "incubationTime": 5})", data));

    EXPECT_EQ (data.revision, 8);
    EXPECT_TRUE (data.discovered.empty());
    EXPECT_TRUE (data.pipetteSeen.empty());
    EXPECT_EQ (data.incubationTime, 0.0);

    ASSERT_TRUE (parseSharedData (R"({"version": 2, "stats": {"incubationTime": 12}})", data));
    EXPECT_EQ (data.incubationTime, 12.0);
}

TEST (SharedDataParse, PresetListBeyondTwelveIsIgnored)
{
    juce::String text = R"({"version": 2, "presets": [)";

    // Thirteen entries with revisions 1 to 13: slot 11 gets 12, and the thirteenth is dropped
    // without refusing the file.
    for (int i = 0; i < 13; ++i)
        text << (i > 0 ? "," : "") << R"({"revision": )" << (i + 1) << "}";

    text << "]}";
    SharedData data;
    ASSERT_TRUE (parseSharedData (text, data));
    EXPECT_EQ (data.presets[11].revision, 12);

    ASSERT_TRUE (parseSharedData (R"({"version": 2, "presets": [{"revision": 1}, {"revision": 2}, {"revision": 3}]})", data));
    EXPECT_EQ (data.presets[2].revision, 3);
    // The first parse left revision 4 in slot 3, so 0 shows that a parse starts from defaults
    // instead of writing over part of the old data.
    EXPECT_EQ (data.presets[3].revision, 0);
}

TEST (SharedDataParse, VersionOneTakesItsRevisionFromTheSlots)
{
    SharedData data;
    // Slots carry savedAt in version 1: 5, 9.0 and 0.4 become slot revisions 5, 9 and 0, and the
    // file takes the highest, 9, instead of its own 100.
    ASSERT_TRUE (parseSharedData (R"({"version": 1, "revision": 100,
        "presets": [{"savedAt": 5, "data": {"cells": []}}, null, {"savedAt": 9.0, "data": {"x": 1}},
                    {"revision": 50}, {"savedAt": 0.4, "data": {"y": 2}}]})", data));

    EXPECT_EQ (data.version, 1);
    EXPECT_EQ (data.revision, 9);
    EXPECT_EQ (data.presets[0].revision, 5);
    EXPECT_EQ (data.presets[2].revision, 9) << "a floating-point savedAt still counts";
    EXPECT_EQ (data.presets[3].revision, 0) << "version 1 has no slot revision key";
    EXPECT_EQ (data.presets[4].revision, 0);
    EXPECT_TRUE (data.presets[4].data.isObject());

    ASSERT_TRUE (parseSharedData (R"({"version": 1, "presets": [null]})", data));
    EXPECT_EQ (data.revision, 0);
}

TEST (SharedDataSizes, PresetDataLimitIsExactBytesOfText)
{
    // A string of n characters is n + 2 bytes of JSON text.
    const auto dataOfTextSize = [] (int bytes) { return juce::var (juce::String::repeatedString ("a", bytes - 2)); };

    EXPECT_TRUE (presetDataFits (dataOfTextSize (49152)));
    EXPECT_FALSE (presetDataFits (dataOfTextSize (49153)));

    // Multi-byte characters count by their UTF-8 bytes.
    const juce::String twoByte (juce::CharPointer_UTF8 ("\xc3\xa9"));
    // 24575 two-byte characters and two quotes make 49152 bytes; 24576 of them with an "a" make
    // 49155.
    EXPECT_TRUE (presetDataFits (juce::String::repeatedString (twoByte, 24575)));
    EXPECT_FALSE (presetDataFits (juce::String::repeatedString (twoByte, 24576) + "a"));

    SharedData data;
    juce::String text = R"({"version": 2, "presets": [{"revision": 3, "data": ")";
    // 49151 characters plus the quotes are 49153 bytes, one past the limit.
    text << juce::String::repeatedString ("b", 49151) << "\"}]}";
    ASSERT_TRUE (parseSharedData (text, data));
    EXPECT_EQ (data.presets[0].revision, 3);
    EXPECT_TRUE (data.presets[0].data.isVoid()) << "oversized preset data is dropped, its revision kept";
}

// Brings the awkward states together: a discovery with time 0, a cleared slot that keeps its
// revision, a filled slot, and the largest 64-bit count, which would lose digits if it passed
// through a double.
SharedData sampleData()
{
    SharedData data;
    data.revision = 41;
    data.discovered["moon|#AFB5BE"] = 1700000000123;
    data.discovered["bell|#FCD9EC"] = 0;
    data.pipetteSeen.insert ("moon|#AFB5BE");
    data.presets[2] = { 40, juce::JSON::parse (R"({"cells": [{"x": 0.125, "motif": null}], "fxControls": [0.5]})") };
    data.presets[5] = { 12, {} };
    data.incubationTime = 1234.5;
    data.mergeCount = 9223372036854775807;
    data.splitCount = 2;
    data.spawnCount = 3;
    return data;
}

TEST (SharedDataFormat, WritingThenReadingGivesEqualData)
{
    const auto data = sampleData();
    SharedData back;
    ASSERT_TRUE (parseSharedData (sharedDataToJson (data), back));

    EXPECT_EQ (back.version, 2);
    EXPECT_EQ (back.revision, data.revision);
    EXPECT_EQ (back.discovered, data.discovered);
    EXPECT_EQ (back.pipetteSeen, data.pipetteSeen);
    EXPECT_EQ (back.mergeCount, data.mergeCount);
    EXPECT_EQ (back.splitCount, 2);
    EXPECT_EQ (back.spawnCount, 3);
    EXPECT_EQ (back.incubationTime, 1234.5);

    for (std::size_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ (back.presets[i].revision, data.presets[i].revision) << i;
        // JUCE compares object values by identity, so the slot data is compared as text.
        EXPECT_EQ (sharedJsonText (back.presets[i].data), sharedJsonText (data.presets[i].data)) << i;
    }

    EXPECT_EQ (sharedDataToJson (back), sharedDataToJson (data)) << "a second round trip changes nothing";
}

TEST (SharedDataFormat, SlotsAreNullOnlyWhenNeverWrittenAndEmpty)
{
    SharedData data;
    // The version held in memory is not what gets written: the tree says 2 all the same.
    data.version = 1;
    data.presets[0] = { 3, {} };                                  // cleared
    data.presets[1] = { 0, juce::JSON::parse (R"({"cells": []})") }; // data without a revision

    const auto tree = sharedDataToVar (data);
    EXPECT_EQ ((int) tree["version"], 2);

    const auto* presets = tree["presets"].getArray();
    ASSERT_NE (presets, nullptr);
    ASSERT_EQ (presets->size(), 12);
    EXPECT_EQ ((int) (*presets)[0]["revision"], 3);
    // A missing property also reads as void, so its presence is checked separately.
    EXPECT_TRUE ((*presets)[0].getDynamicObject()->hasProperty ("data"));
    EXPECT_TRUE ((*presets)[0]["data"].isVoid());
    EXPECT_TRUE ((*presets)[1].isObject()) << "a record is never written away as null";
    EXPECT_TRUE ((*presets)[2].isVoid());

    SharedData back;
    ASSERT_TRUE (parseSharedData (sharedDataToJson (data), back));
    EXPECT_EQ (back.presets[0].revision, 3);
    EXPECT_TRUE (back.presets[0].data.isVoid());
    EXPECT_TRUE (back.presets[1].data.isObject());
}

TEST (SharedDataFormat, ValuesOfTheRightKinds)
{
    SharedData data;
    data.revision = 5;
    data.discovered["moon|#AFB5BE"] = 3;
    const auto tree = sharedDataToVar (data);

    // The kinds matter because the reader goes by type: a count written as 7.0 would read back as
    // 0. The time stays a double even when it is 0.
    EXPECT_TRUE (tree["revision"].isInt64());
    EXPECT_TRUE (tree["discovered"]["moon|#AFB5BE"].isInt64());
    EXPECT_TRUE (tree["stats"]["incubationTime"].isDouble());
    EXPECT_TRUE (tree["stats"]["spawnCount"].isInt64());

    const auto* properties = &tree.getDynamicObject()->getProperties();
    const char* order[] = { "version", "revision", "discovered", "pipetteSeen", "presets", "stats" };
    ASSERT_EQ (properties->size(), 6);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (properties->getName (i).toString(), order[i]);
}

TEST (SharedDataValues, VersionsAndIntegers)
{
    // Only the integers 1 and 2 count as versions here. 3 gives the same 0 as a wrong type, so
    // telling a newer file from a corrupt one takes readSharedText.
    EXPECT_EQ (readSharedVersion (1), 1);
    EXPECT_EQ (readSharedVersion ((juce::int64) 2), 2);
    EXPECT_EQ (readSharedVersion (2.0), 0);
    EXPECT_EQ (readSharedVersion ("2"), 0);
    EXPECT_EQ (readSharedVersion (3), 0);
    // Negative values pass unchanged; a negative revision becomes 0 only in the parse, as the
    // repair test shows. The type decides, not the value: 7 is read but 7.0 gives 0.
    EXPECT_EQ (readInt64OrZero ((juce::int64) -9223372036854775807), -9223372036854775807);
    EXPECT_EQ (readInt64OrZero (7), 7);
    EXPECT_EQ (readInt64OrZero (7.0), 0);
    EXPECT_EQ (readInt64OrZero (true), 0);
    EXPECT_EQ (readInt64OrZero ("7"), 0);
}

} // namespace
} // namespace solvane

namespace solvane
{
namespace
{

TEST (SharedDataFormat, IncubationTimeReadsBackAsWritten)
{
    struct Case
    {
        double written, readBack, tolerance;
    };

    // The largest double comes back as maxIncubationSeconds, while infinity and negative times
    // come back as 0. One third needs a tolerance because its decimals never end; the other values
    // must return exactly.
    const Case cases[] = {
        { 1.0 / 3.0, 1.0 / 3.0, 1e-15 },   // fifteen decimals
        { 1234.5, 1234.5, 0.0 },
        { 1e308, 1e308, 0.0 },
        { maxIncubationSeconds, maxIncubationSeconds, 0.0 },
        { std::numeric_limits<double>::max(), maxIncubationSeconds, 0.0 },   // not infinity, then 0
        { INFINITY, 0.0, 0.0 },
        { -2.0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SharedData data;
        data.incubationTime = c.written;
        SharedData back;
        ASSERT_TRUE (parseSharedData (sharedDataToJson (data), back)) << c.written;
        EXPECT_NEAR (back.incubationTime, c.readBack, c.tolerance) << c.written;
    }
}

} // namespace
} // namespace solvane

namespace solvane
{
namespace
{

// For values of every kind, the first size past the limit is refused and the one before accepted,
// whichever way the size is found.
TEST (SharedDataSizes, PresetDataLimitHoldsForEveryKindOfValue)
{
    // Takes more bytes as JSON text than it has characters: the quote, backslash and control
    // characters are escaped, and three others take two, three and four bytes in UTF-8.
    const juce::String awkward (juce::CharPointer_UTF8 ("\x01\"\\ \xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\t"));

    // Each maker builds a value from n entries whose text grows with n, which the bisection below
    // relies on. The kinds are numbers, strings, an object with long integers, and nested
    // containers.
    const std::function<juce::var (int)> makers[] = {
        [] (int n)
        {
            const double numbers[] = { 1.0 / 3.0, -1e-300, 123456.789, 1e300, std::nan (""), -0.0, 7.0 };
            juce::Array<juce::var> list;

            for (int i = 0; i < n; ++i)
                list.add (numbers[i % 7]);

            return juce::var (list);
        },
        [awkward] (int n)
        {
            juce::Array<juce::var> list;

            for (int i = 0; i < n; ++i)
                list.add (awkward + juce::String (i));

            return juce::var (list);
        },
        [awkward] (int n)
        {
            auto* object = new juce::DynamicObject();
            // The var takes shared ownership at once, so the reference-counted object is released
            // with its last holder.
            juce::var result (object);

            for (int i = 0; i < n; ++i)
                object->setProperty (awkward + "name" + juce::String (i), (juce::int64) -9223372036854775807 + i);

            return result;
        },
        [] (int n)
        {
            juce::Array<juce::var> list;

            for (int i = 0; i < n; ++i)
            {
                auto* inner = new juce::DynamicObject();
                juce::var innerVar (inner);
                inner->setProperty ("e", juce::Array<juce::var>());
                inner->setProperty ("o", new juce::DynamicObject());
                inner->setProperty ("v", juce::var());
                inner->setProperty ("b", i % 2 == 0);
                // Written as a difference because 2147483648 does not fit an int before the minus
                // is applied.
                inner->setProperty ("i", -2147483647 - 1);
                list.add (juce::Array<juce::var> { innerVar, juce::Array<juce::var> { juce::Array<juce::var> {} } });
            }

            return juce::var (list);
        },
    };

    for (std::size_t kind = 0; kind < std::size (makers); ++kind)
    {
        const auto bytes = [&] (int n) { return sharedJsonText (makers[kind] (n)).getNumBytesAsUTF8(); };
        // low is taken to fit from the start, and high is doubled until it does not. The bisection
        // keeps both facts, so once they are neighbours low is the largest count that fits.
        int low = 1, high = 2;

        while (bytes (high) <= presetDataMaxBytes)
            high *= 2;

        while (high - low > 1)
        {
            const int middle = (low + high) / 2;
            (bytes (middle) <= presetDataMaxBytes ? low : high) = middle;
        }

        // The sizes above came from writing the text out in full; presetDataFits must change its
        // answer at the very same step.
        EXPECT_TRUE (presetDataFits (makers[kind] (low))) << "kind " << kind;
        EXPECT_FALSE (presetDataFits (makers[kind] (high))) << "kind " << kind;
    }
}

} // namespace
} // namespace solvane
