// What only Windows has: devices behind file names, lock files that cannot be deleted while open,
// names that ignore letter case, replaces refused while another handle has the target open, and
// UTF-16 at every call.

#include "PlatformTestSupport.h"

#include "platform/DurableFile.h"
#include "platform/Win32FileSystem.h"
#include "platform/Win32Text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <windows.h>

namespace solvane::platform
{
namespace
{

    using test::readText;
    using test::TempFolder;
    using test::writeText;

    Win32FileSystem win32;

    // value() throws on broken UTF-8, so a bad name ends the test instead of reaching a system
    // call as some other path.
    std::wstring wide (const std::string& utf8)
    {
        return wideFromUtf8 (utf8).value();
    }

    TEST (Win32FileSystem, ADeviceIsNoFile)
    {
        // The bare name looks like a relative file and the other spelling names the device
        // directly; both have to be recognised.
        for (const char* device : {"NUL", "\\\\.\\NUL"})
        {
            // Refilled for each device, so the second pass does not find the buffer already
            // emptied by the first.
            std::string bytes = "stale";
            EXPECT_EQ (win32.pathKind (device), PathKind::other) << device;
            EXPECT_EQ (win32.readRegularFile (device, 100, bytes), ReadOutcome::notRegular) << device;
            EXPECT_TRUE (bytes.empty()) << device;
            EXPECT_EQ (win32.openForWriting (device), invalidHandle) << device;
            EXPECT_EQ (win32.openLockFile (device), invalidHandle) << device;
            EXPECT_EQ (win32.fileStamp (device), FileStamp{}) << device;
        }
    }

    TEST (Win32FileSystem, AnOpenLockFileCannotBeDeletedButOthersCanOpenIt)
    {
        TempFolder folder;
        const auto path = folder / "x.lock";
        const auto held = win32.openLockFile (path);
        ASSERT_NE (held, invalidHandle);
        ASSERT_EQ (win32.tryLockExclusive (held), LockAttempt::locked);

        DWORD flags = 0;
        ASSERT_TRUE (::GetHandleInformation (reinterpret_cast<HANDLE> (held), &flags));
        EXPECT_EQ (flags & HANDLE_FLAG_INHERIT, 0u) << "no child program inherits it";

        EXPECT_FALSE (win32.removeFile (path)) << "no delete sharing: the lock cannot vanish under its holder";
        // Renaming needs delete access as well, so the sharing that stops the deletion also keeps
        // the file from being moved away.
        EXPECT_FALSE (::MoveFileExW (wide (path).c_str(), wide (folder / "moved").c_str(), 0));
        EXPECT_EQ (win32.pathKind (path), PathKind::regularFile);
        EXPECT_TRUE (win32.isSameFileAsPath (held, path));

        // Another instance opens it read-write to ask for the lock.
        const auto other =
            ::CreateFileW (wide (path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE (other, INVALID_HANDLE_VALUE);
        // Both handles belong to this process, yet the second is refused. The lock goes with the
        // handle, so one process can stand in for two instances.
        EXPECT_EQ (win32.tryLockExclusive (reinterpret_cast<NativeHandle> (other)), LockAttempt::contended);
        ::CloseHandle (other);

        win32.unlockFile (held);
        EXPECT_TRUE (win32.closeFile (held));
        EXPECT_TRUE (win32.removeFile (path)) << "once closed, it can go";
        EXPECT_EQ (win32.pathKind (path), PathKind::missing);
    }

    // Only a lock that someone holds is worth waiting for; any other refusal fails at once.
    TEST (Win32FileSystem, AHandleThatCannotBeLockedFailsRatherThanWaits)
    {
        // These handles are valid and open but have no file on disk behind them. If their refusal
        // were reported as contended, a caller waiting for the lock would keep trying for one that
        // can never come.
        HANDLE readEnd = INVALID_HANDLE_VALUE, writeEnd = INVALID_HANDLE_VALUE;
        ASSERT_TRUE (::CreatePipe (&readEnd, &writeEnd, nullptr, 0));
        const auto device = ::CreateFileW (L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE (device, INVALID_HANDLE_VALUE);

        const std::pair<const char*, HANDLE> handles[] = {{"the null device", device}, {"a pipe", readEnd}};

        for (const auto& [what, handle] : handles)
            EXPECT_EQ (win32.tryLockExclusive (reinterpret_cast<NativeHandle> (handle)), LockAttempt::failed) << what;

        ::CloseHandle (device);
        ::CloseHandle (readEnd);
        ::CloseHandle (writeEnd);
    }

    TEST (Win32FileSystem, PathsDifferingOnlyInCaseAreOneFile)
    {
        TempFolder folder;
        const auto lower = folder / "x.lock";
        const auto upper = folder / "X.LOCK";
        const auto held = win32.openLockFile (lower);
        ASSERT_EQ (win32.tryLockExclusive (held), LockAttempt::locked);

        // Opening succeeds although the lock is held: contention shows only when the lock is asked
        // for.
        const auto other = win32.openLockFile (upper);
        ASSERT_NE (other, invalidHandle);
        EXPECT_EQ (win32.tryLockExclusive (other), LockAttempt::contended);
        EXPECT_TRUE (win32.isSameFileAsPath (held, upper));
        // Stamps have to match across spellings, or a file reached by another spelling would look
        // changed.
        EXPECT_EQ (win32.fileStamp (upper), win32.fileStamp (lower));
        EXPECT_EQ (win32.pathKind (upper), PathKind::regularFile);

        // This handle never got the lock, so it is closed without an unlock.
        win32.closeFile (other);
        win32.unlockFile (held);
        win32.closeFile (held);
    }

    // Holds the target open with the given access and sharing, and lets go of it before the first
    // attempt that comes the given time after the first one, or never.
    class HeldTarget : public Win32FileSystem
    {
    public:
        HANDLE holder = INVALID_HANDLE_VALUE;
        std::optional<std::chrono::milliseconds> releaseAfter;
        int attempts = 0;

        // May be called any number of times: the exchange leaves the invalid value behind, so a
        // handle is closed once even though a retry, the test and the destructor can all come
        // here.
        void release()
        {
            if (holder != INVALID_HANDLE_VALUE)
                ::CloseHandle (std::exchange (holder, INVALID_HANDLE_VALUE));
        }

        ~HeldTarget() override { release(); }

    protected:
        // renameFile comes through here for each attempt, which lets the double count the attempts
        // and let go of the target between two of them. The real move still runs and its result is
        // passed on unchanged.
        std::uint32_t moveReplacing (const std::wstring& source, const std::wstring& target) override
        {
            const auto now = std::chrono::steady_clock::now();

            // The first attempt only notes the time and never releases, so it always meets the
            // target still held. With a delay of 0 ms the second attempt releases before it moves,
            // which makes exactly two attempts.
            if (++attempts == 1)
                firstAttempt = now;
            else if (releaseAfter && now - firstAttempt >= *releaseAfter)
                release();

            return Win32FileSystem::moveReplacing (source, target);
        }

    private:
        // Taken from the steady clock, so an adjustment of the system time cannot shorten or
        // lengthen the hold.
        std::chrono::steady_clock::time_point firstAttempt;
    };

    TEST (Win32FileSystem, AReplaceWaitsBrieflyForAHeldTarget)
    {
        using std::chrono::milliseconds;

        struct Case
        {
            const char* what;
            DWORD access, sharing;
            bool sourceExists;
            std::optional<milliseconds> releaseAfter;
            bool replaced;
            int minAttempts, maxAttempts;
        };

        constexpr DWORD everything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        // A loose upper bound for cases whose number of attempts depends on timing.
        constexpr int many = 1000;

        // Sharing for reading alone blocks the replace, so it has to be retried until the holder
        // lets go or renameFile gives up. The handle with no access and full sharing need not
        // block it, hence one attempt is enough there and two are allowed. In the last case the
        // target is held as well, but the missing source makes waiting pointless, so exactly one
        // attempt is accepted.
        const Case cases[] = {
            {"held open until the first retry", GENERIC_READ, FILE_SHARE_READ, true, milliseconds (0), true, 2, 2},
            {"held open 3 ms", GENERIC_READ, FILE_SHARE_READ, true, milliseconds (3), true, 2, many},
            {"held open throughout", GENERIC_READ, FILE_SHARE_READ, true, std::nullopt, false, 2, many},
            // Wine refuses the replace even then; Windows does not.
            {"a stamp's handle, briefly", 0, everything, true, milliseconds (0), true, 1, 2},
            {"nothing to move: not tried again", GENERIC_READ, FILE_SHARE_READ, false, std::nullopt, false, 1, 1},
        };

        for (const auto& c : cases)
        {
            TempFolder folder;
            const auto source = folder / "new";
            const auto target = folder / "main";
            writeText (target, "old");

            if (c.sourceExists)
                writeText (source, "new");

            // Declared after the folder and therefore destroyed before it: the handle is closed by
            // the time the folder is removed, even if an assertion leaves the loop early.
            HeldTarget fileSystem;
            fileSystem.releaseAfter = c.releaseAfter;
            // Opened directly and not through the file system under test, so that each case picks
            // its own access and sharing.
            fileSystem.holder = ::CreateFileW (wide (target).c_str(), c.access, c.sharing, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE (fileSystem.holder, INVALID_HANDLE_VALUE) << c.what;

            EXPECT_EQ (fileSystem.renameFile (source, target), c.replaced) << c.what;
            EXPECT_GE (fileSystem.attempts, c.minAttempts) << c.what;
            EXPECT_LE (fileSystem.attempts, c.maxAttempts) << c.what;
            // Cases without a release time still hold the target here; for those already released
            // this does nothing.
            fileSystem.release();

            // The contents are checked as well as the return value: a failed replace must leave
            // the old target whole, not missing or half written.
            EXPECT_EQ (readText (target), c.replaced ? "new" : "old") << c.what;
            EXPECT_EQ (win32.pathKind (source),
                       c.replaced || !c.sourceExists ? PathKind::missing : PathKind::regularFile)
                << c.what << ": a refused replace keeps its source for the next try";
        }
    }

    TEST (Win32FileSystem, TextTurnsIntoUtf16AndBackExactly)
    {
        // The last pair takes four bytes in UTF-8 and a surrogate pair in UTF-16: U+1F3B5 less
        // 0x10000 is 0xF3B5, whose upper bits 0x3C give 0xD83C and whose lower ten bits 0x3B5 give
        // 0xDFB5.
        const std::pair<std::string, std::wstring> pairs[] = {
            {"", L""},
            {"plain.json", L"plain.json"},
            {"Pr\xc3\xbc"
             "fung",
             L"Pr\u00fcfung"},
            {"\xe2\x9c\x93", L"\u2713"},
            {"\xf0\x9f\x8e\xb5", L"\xd83c\xdfb5"}, // one character, two UTF-16 units
        };

        for (const auto& [utf8, utf16] : pairs)
        {
            EXPECT_EQ (wideFromUtf8 (utf8), utf16) << utf8;
            EXPECT_EQ (utf8FromWide (utf16), utf8) << utf8;
        }

        // In order: a byte that UTF-8 never uses, a lead byte with nothing after it, an overlong
        // form of "/", and an encoded surrogate. A lenient conversion would replace or accept
        // these, and different inputs could then end up as the same file name.
        for (const char* broken : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80"})
            EXPECT_EQ (wideFromUtf8 (broken), std::nullopt) << "no name for broken UTF-8";

        // A high surrogate with no low one after it has no UTF-8 form.
        EXPECT_EQ (utf8FromWide (L"a\xd800"), std::nullopt) << "nor for half a character";

        // The name reaches the disk as written.
        TempFolder folder;
        const std::string name = "Pr\xc3\xbc"
                                 "fung \xe2\x9c\x93 \xf0\x9f\x8e\xb5.json";
        ASSERT_EQ (writeFileDurably (win32, folder / name, "x"), DurableWriteResult::written);
        // Takes the first entry it finds, so it relies on the durable write leaving no other file
        // in this fresh folder.
        const auto entry = *std::filesystem::directory_iterator (test::pathOf (folder.path));
        // Compared as UTF-16 from the directory itself, so a wrong conversion that reverses itself
        // on the way back cannot hide.
        EXPECT_EQ (entry.path().filename().wstring(), L"Pr\u00fcfung \u2713 \xd83c\xdfb5.json");
        // A path that cannot be converted can name no file, so it is reported as missing and not
        // as an error or an exception.
        EXPECT_EQ (win32.pathKind (folder.path + "\\broken \xff"), PathKind::missing);
    }

} // namespace
} // namespace solvane::platform
