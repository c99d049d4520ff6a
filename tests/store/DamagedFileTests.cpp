/*
 * Writes a main file, a backup or neither for each row of a table, then checks what a SharedStore
 * reads there and what its next commit makes of it. Small builders supply a valid file and texts
 * at the limits of size, nesting and token count. The read status expected of a row also steers
 * the commit checks: an invalid file is refused and left as it is, a folder in the main file's
 * place makes the write fail, and the other rows commit on top of the revision that was read.
 */
#include "StoreTestSupport.h"

#include "store/SharedStore.h"

#include <gtest/gtest.h>

#include <optional>

namespace solvane
{
namespace
{

using test::readBytes;
using test::TempFolder;
using test::writeBytes;

// The revision shows which file was read: the table builds its valid main text with 6 and its
// valid backups with 4.
std::string validFile (juce::int64 revision)
{
    SharedData data;
    data.revision = revision;
    data.discovered["moon|#AFB5BE"] = 99;
    data.spawnCount = 4;
    return sharedDataToJson (data).toStdString();
}

// Trailing spaces are white space to JSON, so only the size changes. A text longer than size would
// be cut instead.
std::string paddedTo (std::string text, std::size_t size)
{
    text.resize (size, ' ');
    return text;
}

// The outer object is the first level, so nested (32) adds 31 arrays. The depth must be at least
// 2, as 1 would leave "deep" without a value.
std::string nested (int depth)
{
    return "{\"version\": 2, \"deep\": " + std::string ((std::size_t) depth - 1, '[') + std::string ((std::size_t) depth - 1, ']') + "}";
}

// At two bytes a number, 40000 of them make about 80 KB, far below 1 MiB, so the size limit cannot
// be what rejects the text.
std::string manyTokens (int numbers)
{
    std::string text = "{\"version\": 2, \"list\": [0";

    for (int i = 1; i < numbers; ++i)
        text += ",0";

    return text + "]}";
}

struct Case
{
    const char* name;
    // No value means the file is not written; an empty string means it is written with no bytes.
    std::optional<std::string> main, backup;
    StoreStatus snapshot;
    juce::int64 revision;   // of the data read
};

TEST (StoreDamagedFiles, EachDamageIsReadAsItShouldBe)
{
    const auto good = validFile (6);
    // Limits are tried on both sides: 1048576 bytes pass and 1048577 do not, 32 levels pass and 33
    // do not. 9223372036854775808 is one more than a signed 64-bit integer holds. Fields of the
    // wrong type do not spoil the file, and the revision given as text reads as 0. The version 1
    // file has no revision and gets its 8 from savedAt.
    const Case cases[] = {
        { "truncated", good.substr (0, good.size() / 2), {}, StoreStatus::reset, 0 },
        { "empty", std::string(), {}, StoreStatus::reset, 0 },
        { "not JSON", std::string ("version 2, honest"), {}, StoreStatus::reset, 0 },
        { "1 MiB exactly", paddedTo (good, 1048576), {}, StoreStatus::ok, 6 },
        { "over 1 MiB", paddedTo (good, 1048577), {}, StoreStatus::reset, 0 },
        { "32 deep", nested (32), {}, StoreStatus::ok, 0 },
        { "too deep", nested (33), {}, StoreStatus::reset, 0 },
        { "too many tokens", manyTokens (40000), {}, StoreStatus::reset, 0 },
        { "integer past the largest", std::string (R"({"version": 2, "revision": 9223372036854775808})"), {}, StoreStatus::reset, 0 },
        { "a time damaged into a huge exponent",
          std::string (R"({"version": 2, "revision": 6, "discovered": {"moon|#AFB5BE": 1e12345678901}})"), {}, StoreStatus::reset, 0 },
        { "an exponent of five digits", std::string (R"({"version": 2, "stats": {"incubationTime": 0.5e33333}})"), {}, StoreStatus::reset, 0 },
        { "an exponent of four digits", std::string (R"({"version": 2, "revision": 6, "stats": {"incubationTime": 1.5e0002}})"), {}, StoreStatus::ok, 6 },
        { "wrong types everywhere",
          std::string (R"({"version": 2, "revision": "5", "discovered": [1], "pipetteSeen": "moon|#AFB5BE",
                          "presets": {"revision": 3}, "stats": 7})"), {}, StoreStatus::ok, 0 },
        { "version 1", std::string (R"({"version": 1, "presets": [{"savedAt": 8}]})"), {}, StoreStatus::ok, 8 },
        { "version 3", std::string (R"({"version": 3, "revision": 8})"), {}, StoreStatus::invalid, 0 },
        { "corrupt main, good backup", std::string ("{\"version\""), validFile (4), StoreStatus::ok, 4 },
        { "missing main, good backup", {}, validFile (4), StoreStatus::ok, 4 },
        { "both corrupt", std::string ("{\"version\""), std::string ("]"), StoreStatus::reset, 0 },
        { "a folder in place of the main file", {}, {}, StoreStatus::fresh, 0 },
    };

    for (const auto& c : cases)
    {
        TempFolder folder;
        SharedStore store;
        store.open (folder.file());

        // The folder row is known only by the start of its name, here and below; renamed, it would
        // quietly become a plain missing file.
        if (c.main)
            writeBytes (store.mainFile(), *c.main);
        else if (std::string (c.name).rfind ("a folder", 0) == 0)
            store.mainFile().createDirectory();

        if (c.backup)
            writeBytes (store.backupFile(), *c.backup);

        const auto snapshot = store.readSnapshot();
        EXPECT_EQ (snapshot.status, c.snapshot) << c.name;
        EXPECT_EQ (snapshot.data.revision, c.revision) << c.name;
        EXPECT_EQ (store.wasReset(), c.snapshot == StoreStatus::reset) << c.name;

        // What the next commit makes of it.
        const auto mainBefore = readBytes (store.mainFile());
        const auto commit = store.addStats (1, 0, 0, 1);

        if (c.snapshot == StoreStatus::invalid)
        {
            EXPECT_EQ (commit.status, StoreStatus::invalid) << c.name;
            EXPECT_EQ (readBytes (store.mainFile()), mainBefore) << c.name;
            continue;
        }

        // The read took the folder for an absent file, but a file cannot be renamed onto a folder,
        // so the commit fails.
        if (std::string (c.name).rfind ("a folder", 0) == 0)
        {
            EXPECT_EQ (commit.status, StoreStatus::writeFailed) << c.name;
            continue;
        }

        EXPECT_EQ (commit.status, StoreStatus::ok) << c.name;
        // A reset starts again from revision 0 and so commits 1, while a backup at 4 leads to 5.
        EXPECT_EQ (commit.revision, c.revision + 1) << c.name;
        EXPECT_EQ (commit.wasReset, c.snapshot == StoreStatus::reset) << c.name;

        const auto after = store.readSnapshot();
        EXPECT_EQ (after.status, StoreStatus::ok) << c.name;
        EXPECT_EQ (after.data.revision, c.revision + 1) << c.name;

        if (c.snapshot == StoreStatus::reset && c.main)
        {
            EXPECT_EQ (readBytes (juce::File (store.mainFile().getFullPathName() + ".unreadable")), *c.main)
                << c.name << ": the unreadable file is kept aside";
        }
    }
}

} // namespace
} // namespace solvane
