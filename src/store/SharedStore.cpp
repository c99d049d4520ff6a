#include "store/SharedStore.h"

#include "platform/DurableFile.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace solvane
{

namespace
{
    constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
    constexpr auto int64Min = std::numeric_limits<juce::int64>::min();
    constexpr int maxUnreadableCopies = 8;   // of each file; the oldest goes first

    std::string pathOf (const juce::File& file) { return file.getFullPathName().toStdString(); }

    // Holds the store's lock for one transaction and releases it on every way out.
    class ScopedStoreLock
    {
    public:
        explicit ScopedStoreLock (CrossProcessFileLock& lockToHold)
            : lock (lockToHold), result (lockToHold.tryLock (SharedStore::lockTimeoutMilliseconds))
        {
        }

        ~ScopedStoreLock()
        {
            if (result == FileLockResult::locked)
                lock.unlock();
        }

        ScopedStoreLock (const ScopedStoreLock&) = delete;
        ScopedStoreLock& operator= (const ScopedStoreLock&) = delete;

        // busy when the wait ran out, failure when the lock could not be taken, ok when held.
        StoreStatus status() const noexcept
        {
            switch (result)
            {
                case FileLockResult::locked: return StoreStatus::ok;
                case FileLockResult::timeout: return StoreStatus::busy;
                case FileLockResult::failure: break;
            }

            return StoreStatus::failure;
        }

    private:
        CrossProcessFileLock& lock;
        FileLockResult result;
    };

    // Marks the store as inside a transaction for as long as it lives.
    class TransactionScope
    {
    public:
        explicit TransactionScope (bool& flag) noexcept : inside (flag) { inside = true; }
        ~TransactionScope() { inside = false; }

        TransactionScope (const TransactionScope&) = delete;
        TransactionScope& operator= (const TransactionScope&) = delete;

    private:
        bool& inside;
    };
}

SharedStore::SharedStore() : SharedStore (platform::systemFileSystem()) {}

SharedStore::SharedStore (platform::FileSystem& fs) : fileSystem (fs) {}

SharedStore::~SharedStore() = default;

StoreStatus SharedStore::finish (StoreStatus status) noexcept
{
    lastStatusValue = status;
    return status;
}

void SharedStore::open (const juce::File& requestedFolder)
{
    // From inside a transaction this would destroy the lock that the transaction holds.
    if (inTransaction)
        return;

    try
    {
        lock.reset();
        storeAvailable = false;
        files = {};

        auto chosen = requestedFolder;

        if (chosen.getFullPathName().isEmpty())
        {
            // No home folder: no store, rather than one in whatever the host's working folder is.
            if (const auto base = platform::userApplicationDataFolder())
                chosen = juce::File (juce::String::fromUTF8 (base->c_str())).getChildFile (folderName);
        }

        if (chosen.getFullPathName().isEmpty())
            return;

        files.folder = chosen;
        files.main = chosen.getChildFile (mainFileName);
        files.backup = chosen.getChildFile (juce::String (mainFileName) + ".bak");
        files.temp = chosen.getChildFile (juce::String (mainFileName) + ".tmp");
        files.backupTemp = chosen.getChildFile (juce::String (mainFileName) + ".bak.tmp");
        files.lock = chosen.getChildFile (lockFileName);
        lock = std::make_unique<CrossProcessFileLock> (files.lock, fileSystem);
        storeAvailable = fileSystem.createDirectories (pathOf (chosen));
    }
    catch (...)
    {
        storeAvailable = false;
    }
}

FileIdentity SharedStore::currentIdentity() const
{
    try
    {
        return readFileIdentity (files.main, fileSystem);
    }
    catch (...)
    {
        return {};
    }
}

SharedStore::FileRead SharedStore::readFile (const juce::File& file, SharedData& data)
{
    FileRead read;
    const auto path = pathOf (file);

    if (path.empty())
        return read;

    switch (fileSystem.readRegularFile (path, sharedFileMaxBytes, read.bytes))
    {
        case platform::ReadOutcome::ok: break;
        case platform::ReadOutcome::missing: read.result = FileReadResult::missing; return read;
        case platform::ReadOutcome::tooLarge: read.result = FileReadResult::corrupt; return read;
        case platform::ReadOutcome::notRegular:
        case platform::ReadOutcome::ioError: read.result = FileReadResult::ioError; return read;
    }

    const auto text = juce::String::createStringFromData (read.bytes.data(), static_cast<int> (read.bytes.size()));

    switch (readSharedText (text, data))
    {
        case SharedTextRead::parsed: read.result = FileReadResult::readOk; break;
        case SharedTextRead::corrupt: read.result = FileReadResult::corrupt; break;
        case SharedTextRead::newerVersion: read.result = FileReadResult::newerVersion; break;
    }

    return read;
}

SharedStore::RecoveredRead SharedStore::readWithRecovery()
{
    RecoveredRead recovered;
    auto main = readFile (files.main, recovered.data);

    switch (main.result)
    {
        case FileReadResult::readOk:
            recovered.status = StoreStatus::ok;
            recovered.mainWasRead = true;
            recovered.mainBytes = std::move (main.bytes);
            return recovered;

        // An existing main file that cannot be read may hold newer data than the backup: falling back
        // and then writing would replace it with older data.
        case FileReadResult::ioError:
            recovered.status = StoreStatus::failure;
            return recovered;

        case FileReadResult::newerVersion:
            recovered.status = StoreStatus::invalid;
            return recovered;

        case FileReadResult::missing:
        case FileReadResult::corrupt:
            break;
    }

    recovered.mainCorrupt = main.result == FileReadResult::corrupt;
    const auto backup = readFile (files.backup, recovered.data);

    switch (backup.result)
    {
        case FileReadResult::readOk: recovered.status = StoreStatus::ok; return recovered;
        case FileReadResult::ioError: recovered.status = StoreStatus::failure; return recovered;
        case FileReadResult::newerVersion: recovered.status = StoreStatus::invalid; return recovered;
        case FileReadResult::missing:
        case FileReadResult::corrupt: break;
    }

    recovered.data = {};
    recovered.backupCorrupt = backup.result == FileReadResult::corrupt;

    if (! recovered.mainCorrupt && ! recovered.backupCorrupt)
    {
        recovered.status = StoreStatus::fresh;
        return recovered;
    }

    resetSeen = true;
    recovered.status = StoreStatus::reset;
    return recovered;
}

std::optional<std::string> SharedStore::moveAside (const std::string& source)
{
    const auto copyName = [&source] (int copy)
    {
        return copy == 1 ? source + unreadableSuffix : source + unreadableSuffix + "-" + std::to_string (copy);
    };

    const auto moveTo = [this, &source] (const std::string& target) -> std::optional<std::string>
    {
        if (platform::replaceFileAtomically (fileSystem, source, target) == platform::ReplaceResult::failed)
            return std::nullopt;

        return target;
    };

    // Nothing when every name is taken; an empty name when a name could not be looked at.
    const auto firstFreeName = [&]() -> std::optional<std::string>
    {
        for (int copy = 1; copy <= maxUnreadableCopies; ++copy)
        {
            auto target = copyName (copy);
            const auto kind = fileSystem.pathKind (target);

            if (kind == platform::PathKind::missing)
                return target;

            if (kind == platform::PathKind::error)
                return std::string();
        }

        return std::nullopt;
    };

    if (const auto target = firstFreeName())
        return target->empty() ? std::nullopt : moveTo (*target);

    // Every name is taken: the oldest copy goes and the others move down a name, the newest last. A
    // move that fails ends the shuffle; its name, or failing that the oldest's, takes the new copy, so
    // that a full set never blocks a commit.
    for (int copy = 2; copy <= maxUnreadableCopies; ++copy)
        if (platform::replaceFileAtomically (fileSystem, copyName (copy), copyName (copy - 1))
            == platform::ReplaceResult::failed)
            break;

    const auto target = firstFreeName();
    return moveTo (target && ! target->empty() ? *target : copyName (1));
}

void SharedStore::putBack (const std::string& aside, const std::string& original)
{
    platform::replaceFileAtomically (fileSystem, aside, original);
}

StoreStatus SharedStore::writeAtomically (const juce::String& text, const RecoveredRead& read)
{
    const auto bytes = text.toStdString();

    if (bytes.size() > sharedFileMaxBytes)
        return StoreStatus::invalid;

    // Never write what the reader would call corrupt (too deep, too many tokens, not JSON): the next
    // read would reset the store.
    if (! isReadableSharedText (text))
        return StoreStatus::invalid;

    if (platform::writeFileDurably (fileSystem, pathOf (files.temp), bytes) != platform::DurableWriteResult::written)
        return StoreStatus::writeFailed;

    // The backup is always a main file that parsed in this very transaction.
    if (read.mainWasRead)
    {
        if (! fileSystem.removeFile (pathOf (files.backupTemp)))
            return StoreStatus::writeFailed;

        if (platform::writeFileDurably (fileSystem, pathOf (files.backupTemp), read.mainBytes)
                != platform::DurableWriteResult::written)
            return StoreStatus::writeFailed;

        if (platform::replaceFileAtomically (fileSystem, pathOf (files.backupTemp), pathOf (files.backup))
                == platform::ReplaceResult::failed)
            return StoreStatus::writeFailed;
    }

    // An unreadable file may still be the only copy of someone's presets: keep it under a name that
    // says why, rather than writing over it. Should the new file then not get into place, what was
    // moved aside goes back, so that readers find what they found before (a reset, not a fresh store).
    const auto mainPath = pathOf (files.main);
    const auto backupPath = pathOf (files.backup);
    std::optional<std::string> mainAside, backupAside;

    const auto undo = [&]
    {
        if (backupAside)
            putBack (*backupAside, backupPath);

        if (mainAside)
            putBack (*mainAside, mainPath);

        return StoreStatus::writeFailed;
    };

    if (read.mainCorrupt && ! (mainAside = moveAside (mainPath)))
        return StoreStatus::writeFailed;

    if (read.backupCorrupt && ! (backupAside = moveAside (backupPath)))
        return undo();

    // Once the rename is done the new file is in place; a failed folder sync afterwards does not undo
    // the commit, and reporting it as failed would make the caller repeat the work.
    if (platform::replaceFileAtomically (fileSystem, pathOf (files.temp), mainPath) == platform::ReplaceResult::failed)
        return undo();

    return StoreStatus::ok;
}

StoreTransactionResult SharedStore::runUpdate (const Mutation& mutate, const CommitHook& onCommit)
{
    StoreTransactionResult result;

    if (! storeAvailable || lock == nullptr)
        return result;

    const ScopedStoreLock guard (*lock);

    if (guard.status() != StoreStatus::ok)
    {
        result.status = guard.status();
        return result;
    }

    auto read = readWithRecovery();

    if (read.status == StoreStatus::failure || read.status == StoreStatus::invalid)
    {
        result.status = read.status;
        return result;
    }

    result.wasReset = read.status == StoreStatus::reset;
    auto& data = read.data;
    const bool changed = mutate != nullptr && mutate (data);

    // After a reset the defaults are written even for an unchanged result, so that an unreadable file
    // is replaced at the first transaction.
    if (! changed && ! result.wasReset)
    {
        result.status = StoreStatus::unchanged;
        result.revision = data.revision;
        return result;
    }

    if (data.revision == int64Max)
    {
        result.status = StoreStatus::invalid;
        return result;
    }

    data.version = sharedFormatVersion;
    data.revision += 1;

    // A slot that holds a record without a revision (an older or damaged file) would stay invisible to
    // every instance, which only loads slots whose revision changed: give it this commit's revision.
    for (auto& slot : data.presets)
        if (slot.revision == 0 && ! slot.data.isVoid())
            slot.revision = data.revision;

    if (onCommit != nullptr)
        onCommit (data, data.revision);

    result.revision = data.revision;
    result.status = writeAtomically (sharedDataToJson (data), read);
    result.committed = result.status == StoreStatus::ok;
    return result;
}

StoreTransactionResult SharedStore::update (const Mutation& mutate, const CommitHook& onCommit)
{
    if (inTransaction)
        return refuseNested<StoreTransactionResult>();

    try
    {
        const TransactionScope scope (inTransaction);
        auto result = runUpdate (mutate, onCommit);
        finish (result.status);
        return result;
    }
    catch (...)
    {
        finish (StoreStatus::failure);
        return {};
    }
}

StoreSnapshot SharedStore::runSnapshot()
{
    StoreSnapshot snapshot;
    snapshot.identity = readFileIdentity (files.main, fileSystem);

    if (! storeAvailable || lock == nullptr)
        return snapshot;

    const ScopedStoreLock guard (*lock);

    if (guard.status() != StoreStatus::ok)
    {
        snapshot.status = guard.status();
        return snapshot;
    }

    // Read again under the lock, so that the identity belongs to the data about to be read.
    snapshot.identity = readFileIdentity (files.main, fileSystem);
    auto read = readWithRecovery();
    snapshot.status = read.status;

    if (read.status == StoreStatus::ok || read.status == StoreStatus::fresh || read.status == StoreStatus::reset)
        snapshot.data = std::move (read.data);

    return snapshot;
}

StoreSnapshot SharedStore::readSnapshot()
{
    if (inTransaction)
        return refuseNested<StoreSnapshot>();

    try
    {
        const TransactionScope scope (inTransaction);
        auto snapshot = runSnapshot();
        finish (snapshot.status);
        return snapshot;
    }
    catch (...)
    {
        finish (StoreStatus::failure);
        return {};
    }
}

PresetSlotResult SharedStore::savePresetSlot (std::uint32_t slot, const juce::var& data)
{
    if (inTransaction)
        return refuseNested<PresetSlotResult>();

    try
    {
        if (slot < (std::uint32_t) presetSlotCount && ! presetDataFits (data))
        {
            PresetSlotResult result;
            result.status = finish (StoreStatus::invalid);
            return result;
        }
        return writePresetSlot (slot, data);
    }
    catch (...)
    {
        finish (StoreStatus::failure);
        return {};
    }
}

PresetSlotResult SharedStore::clearPresetSlot (std::uint32_t slot)
{
    return writePresetSlot (slot, juce::var());
}

PresetSlotResult SharedStore::writePresetSlot (std::uint32_t slot, const juce::var& data)
{
    if (inTransaction)
        return refuseNested<PresetSlotResult>();

    PresetSlotResult result;

    try
    {
        if (slot >= (std::uint32_t) presetSlotCount)
        {
            result.status = finish (StoreStatus::invalid);
            return result;
        }

        const auto index = (std::size_t) slot;
        const auto transaction = update (
            [&] (SharedData& shared)
            {
                shared.presets[index].data = data;
                return true;
            },
            [&] (SharedData& shared, juce::int64 newRevision)
            {
                shared.presets[index].revision = newRevision;
                result.slot = { newRevision, shared.presets[index].data };
            });

        result.status = transaction.status;
        result.revision = transaction.revision;
        result.committed = transaction.committed;
        result.wasReset = transaction.wasReset;
        return result;
    }
    catch (...)
    {
        finish (StoreStatus::failure);
        return {};
    }
}

StoreTransactionResult SharedStore::recordDiscovery (const juce::String& speciesKey, juce::int64 timeMs)
{
    if (inTransaction)
        return refuseNested<StoreTransactionResult>();

    try
    {
        if (timeMs < 0 || ! isValidSpeciesKey (speciesKey))
        {
            StoreTransactionResult result;
            result.status = finish (StoreStatus::invalid);
            return result;
        }

        // A recorded time only ever moves earlier.
        return update ([&] (SharedData& shared)
        {
            const auto known = shared.discovered.find (speciesKey);

            if (known != shared.discovered.end() && known->second <= timeMs)
                return false;

            shared.discovered[speciesKey] = timeMs;
            return true;
        });
    }
    catch (...)
    {
        finish (StoreStatus::failure);
        return {};
    }
}

StoreTransactionResult SharedStore::addStats (double incubationSeconds, juce::int64 merges, juce::int64 splits, juce::int64 spawns)
{
    if (inTransaction)
        return refuseNested<StoreTransactionResult>();

    try
    {
        StoreTransactionResult result;

        if (! std::isfinite (incubationSeconds))
        {
            result.status = finish (StoreStatus::invalid);
            return result;
        }

        if (incubationSeconds == 0.0 && merges == 0 && splits == 0 && spawns == 0)
        {
            result.status = finish (StoreStatus::unchanged);
            return result;
        }

        // Building the mutation allocates, so it happens inside the guard too.
        return update ([=] (SharedData& shared)
        {
            shared.incubationTime = addSecondsSaturating (shared.incubationTime, incubationSeconds);
            shared.mergeCount = saturatingAdd (shared.mergeCount, merges);
            shared.splitCount = saturatingAdd (shared.splitCount, splits);
            shared.spawnCount = saturatingAdd (shared.spawnCount, spawns);
            return true;
        });
    }
    catch (...)
    {
        finish (StoreStatus::failure);
        return {};
    }
}

double addSecondsSaturating (double current, double delta) noexcept
{
    constexpr double largest = maxIncubationSeconds;

    if (! std::isfinite (current) || current < 0.0)
        current = 0.0;

    current = std::min (current, largest);

    if (! std::isfinite (delta))
        return current;

    if (delta <= 0.0)
        return std::max (current + delta, 0.0);

    if (current > largest - delta)
        return largest;

    return current + delta;
}

juce::int64 saturatingAdd (juce::int64 a, juce::int64 b) noexcept
{
    if (b > 0)
        return a > int64Max - b ? int64Max : a + b;

    if (b == int64Min)
        return 0;

    return a >= -b ? a + b : 0;
}

} // namespace solvane
