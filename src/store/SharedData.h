#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

namespace solvane
{

inline constexpr int presetSlotCount = 12;
inline constexpr std::int32_t sharedFormatVersion = 2;        // the version written
inline constexpr std::size_t sharedFileMaxBytes = 1048576;     // larger files are corrupt
inline constexpr std::size_t presetDataMaxBytes = 49152;       // a slot's record as JSON text, in UTF-8
inline constexpr int sharedJsonMaxDepth = 32;
inline constexpr int sharedJsonMaxTokens = 65536;
inline constexpr int sharedJsonMaxExponentDigits = 4;         // the program writes at most 3

// The largest incubation time, in seconds: the largest double that the file's 15 decimal places write
// as a text that reads back as itself. (The largest double is written as 1.797693134862316e308, which
// reads back as infinity.)
inline constexpr double maxIncubationSeconds = 1.797693134862315e308;

// One preset slot: the file revision at which it was last saved or cleared (0 = never written) and its
// preset record (void when empty or cleared; a cleared slot keeps its non-zero revision).
struct SharedPresetSlot
{
    juce::int64 revision = 0;
    juce::var data;
};

// What every instance of the user shares through the shared file.
struct SharedData
{
    std::int32_t version = sharedFormatVersion;          // 1 when read from a version-1 file until the next commit
    juce::int64 revision = 0;                            // raised by every committed transaction
    std::map<juce::String, juce::int64> discovered;      // species key -> first discovery, ms since 1970 UTC
    std::set<juce::String> pipetteSeen;                  // species keys looked at in the pipette grid
    std::array<SharedPresetSlot, presetSlotCount> presets {};
    double incubationTime = 0.0;                         // seconds, 0 to maxIncubationSeconds
    juce::int64 mergeCount = 0;
    juce::int64 splitCount = 0;
    juce::int64 spawnCount = 0;
};

// How a file's text reads.
enum class SharedTextRead
{
    parsed,
    corrupt,       // fails the guard, is not JSON, has no object root, or has no version 1 or 2
    newerVersion   // an object whose integer version is above 2: written by a newer program, not ours to touch
};

// The version-2 object tree of the data, keys in file order. A slot of revision 0 is null unless it
// still holds data, which is kept rather than dropped. The incubation time is written clamped to
// 0..maxIncubationSeconds, so that it always reads back as written.
juce::var sharedDataToVar (const SharedData& data);

// The file text: multi-line JSON with at most 15 decimal places.
juce::String sharedDataToJson (const SharedData& data);

// Guard, parse and version check, then sharedDataFromVar. On false the output is left untouched.
bool parseSharedData (const juce::String& text, SharedData& output);

// As parseSharedData, telling a file of a newer version apart from a corrupt one.
SharedTextRead readSharedText (const juce::String& text, SharedData& output);

// The reader would accept the text (guard, JSON, object root, version 1 or 2), checked without building
// the data.
bool isReadableSharedText (const juce::String& text);

// Reads versions 1 and 2 field by field: a bad field is skipped, clamped or reset on its own. Anything
// but an object with version 1 or 2 gives the defaults.
SharedData sharedDataFromVar (const juce::var& root);

// The guard every text passes before it is parsed: nesting at most 32, at most 65,536 tokens, no
// integer beyond the largest int64, no exponent of more than 4 digits (JUCE's reader gathers the
// exponent in an int, which ten digits overflow), no open string at the end.
bool isSafeJsonText (const juce::String& text);
bool isSafeJsonText (const char* utf8, std::size_t numBytes);

// Exactly "normal" or a motif name, one vertical bar, one of the eight colour texts.
bool isValidSpeciesKey (const juce::String& key);

// The value's multi-line JSON text is at most presetDataMaxBytes bytes of UTF-8.
bool presetDataFits (const juce::var& data);

// Adds seen keys to the data (a mutation for SharedStore::update); true when at least one was new.
bool addPipetteSeenKeys (SharedData& data, const juce::StringArray& keys);

// The JSON text the file and the size limits use for a value.
juce::String sharedJsonText (const juce::var& value);

// 1 or 2 when the value is an integer (32- or 64-bit) of that value, else 0.
int readSharedVersion (const juce::var& value);

// The value of a 32- or 64-bit integer, else 0 (doubles, strings and booleans give 0).
juce::int64 readInt64OrZero (const juce::var& value);

} // namespace solvane
