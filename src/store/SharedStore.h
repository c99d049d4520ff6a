#pragma once

#include "platform/FileSystem.h"
#include "store/CrossProcessFileLock.h"
#include "store/FileIdentity.h"
#include "store/SharedData.h"
#include "store/StoreStatus.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace solvane
{

struct StoreTransactionResult
{
    StoreStatus status = StoreStatus::failure;
    juce::int64 revision = 0;   // unchanged: the current revision; after a write attempt: the new one; else 0
    bool committed = false;     // the new file is in place
    bool wasReset = false;      // this transaction found both files unreadable and started from defaults
};

struct PresetSlotResult
{
    StoreStatus status = StoreStatus::failure;
    juce::int64 revision = 0;
    bool committed = false;
    bool wasReset = false;
    SharedPresetSlot slot;      // the slot as committed; revision 0 and void unless the commit hook ran
};

struct StoreSnapshot
{
    StoreStatus status = StoreStatus::failure;
    SharedData data;            // the defaults unless the read succeeded
    FileIdentity identity;      // of the main file that was read
};

// The handle on the shared file. Every operation is one transaction under the cross-process lock
// (at most 300 ms of waiting): read the file (recovering from the backup), apply one change to what
// was just read, raise the revision, write the whole file atomically. Changes are never applied to a
// cached copy, so concurrent instances merge. Operations never throw (any exception becomes failure);
// each returns a status and records it as the last status. Used from one thread at a time (the
// message thread); a call made from inside one of its own mutations or hooks fails with nothing done.
class SharedStore
{
public:
    using Mutation = std::function<bool (SharedData&)>;                 // true when it changed something
    using CommitHook = std::function<void (SharedData&, juce::int64)>;  // data and the new revision

    static constexpr int lockTimeoutMilliseconds = 300;

    // Not available until opened: every operation returns failure.
    SharedStore();
    explicit SharedStore (platform::FileSystem& fileSystem);
    ~SharedStore();

    SharedStore (const SharedStore&) = delete;
    SharedStore& operator= (const SharedStore&) = delete;

    // An empty folder means the default one, "Solvane" in the user's application-data folder. The store
    // is available when the folder exists or could be created. Keeps the last status and reset flag.
    void open (const juce::File& folder = {});

    StoreTransactionResult update (const Mutation& mutate, const CommitHook& onCommit = {});
    StoreSnapshot readSnapshot();

    // The main file's identity, read without the lock: a cheap poll.
    FileIdentity currentIdentity() const;

    PresetSlotResult savePresetSlot (std::uint32_t slot, const juce::var& data);
    PresetSlotResult clearPresetSlot (std::uint32_t slot);
    StoreTransactionResult recordDiscovery (const juce::String& speciesKey, juce::int64 timeMs);
    StoreTransactionResult addStats (double incubationSeconds, juce::int64 merges, juce::int64 splits, juce::int64 spawns);

    bool available() const noexcept { return storeAvailable; }
    StoreStatus lastStatus() const noexcept { return lastStatusValue; }
    bool wasReset() const noexcept { return resetSeen; }    // set once, for the life of the object

    const juce::File& folder() const noexcept { return files.folder; }
    const juce::File& mainFile() const noexcept { return files.main; }
    const juce::File& backupFile() const noexcept { return files.backup; }
    const juce::File& tempFile() const noexcept { return files.temp; }
    const juce::File& backupTempFile() const noexcept { return files.backupTemp; }
    const juce::File& lockFile() const noexcept { return files.lock; }

    static constexpr const char* mainFileName = "solvane.shared.v1.json";
    static constexpr const char* lockFileName = "solvane.shared.v1.lock";
    static constexpr const char* folderName = "Solvane";

    // The suffix of a file moved aside because it could not be read; a number follows when taken.
    static constexpr const char* unreadableSuffix = ".unreadable";

private:
    struct Files
    {
        juce::File folder, main, backup, temp, backupTemp, lock;
    };

    enum class FileReadResult
    {
        readOk,
        missing,
        corrupt,
        ioError,
        newerVersion
    };

    struct FileRead
    {
        FileReadResult result = FileReadResult::missing;
        std::string bytes;
    };

    struct RecoveredRead
    {
        StoreStatus status = StoreStatus::failure;
        SharedData data;
        bool mainWasRead = false;
        bool mainCorrupt = false;
        bool backupCorrupt = false;
        std::string mainBytes;   // the main file as read: what the backup becomes
    };

    FileRead readFile (const juce::File& file, SharedData& data);
    RecoveredRead readWithRecovery();
    StoreStatus writeAtomically (const juce::String& text, const RecoveredRead& read);
    // Moves an unreadable file to the first free name of its copies (at most eight are kept) and tells
    // where it went.
    std::optional<std::string> moveAside (const std::string& path);
    void putBack (const std::string& aside, const std::string& original);

    // A call from inside one of this store's own mutations or commit hooks: the transaction in progress
    // holds the lock, so the call is refused with nothing read or written.
    template <typename Result>
    Result refuseNested() noexcept
    {
        finish (StoreStatus::failure);
        return {};
    }
    StoreTransactionResult runUpdate (const Mutation& mutate, const CommitHook& onCommit);
    StoreSnapshot runSnapshot();
    StoreStatus finish (StoreStatus status) noexcept;
    // A slot's data written in one transaction (void clears it); the commit gives it the new revision.
    PresetSlotResult writePresetSlot (std::uint32_t slot, const juce::var& data);

    platform::FileSystem& fileSystem;
    Files files;
    std::unique_ptr<CrossProcessFileLock> lock;
    bool storeAvailable = false;
    StoreStatus lastStatusValue = StoreStatus::failure;
    bool resetSeen = false;
    bool inTransaction = false;
};

// Adds seconds to a total that stays within 0..maxIncubationSeconds; a non-finite delta changes nothing.
double addSecondsSaturating (double current, double delta) noexcept;

// Adds a delta to a counter that neither wraps nor drops below 0.
juce::int64 saturatingAdd (juce::int64 a, juce::int64 b) noexcept;

} // namespace solvane
