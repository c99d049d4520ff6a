#include "platform/Win32FileSystem.h"

#include "platform/Win32Text.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <windows.h>

namespace solvane::platform
{

namespace
{
    HANDLE toHandle (NativeHandle file)
    {
        return reinterpret_cast<HANDLE> (file);
    }

    NativeHandle toNative (HANDLE handle)
    {
        return reinterpret_cast<NativeHandle> (handle);
    }

    constexpr DWORD shareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

    // A path whose folders or file are not there, or that cannot name anything at all.
    bool isNotFound (DWORD error)
    {
        switch (error)
        {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DIRECTORY:
            return true;
        default:
            return false;
        }
    }

    // Another handle's sharing forbids the replace for now; worth a second try.
    bool isHeldByAnother (std::uint32_t error)
    {
        return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    }

    std::optional<std::wstring> widePath (const std::string& path)
    {
        if (path.empty())
            return std::nullopt;

        return wideFromUtf8 (path);
    }

    // Attributes only: such a handle neither reads nor writes, and shares everything.
    HANDLE openForAttributes (const std::wstring& path)
    {
        return ::CreateFileW (path.c_str(), 0, shareEverything, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    // A file on a disk, rather than a console, printer port, pipe or other device.
    bool isDiskFile (HANDLE handle)
    {
        return ::GetFileType (handle) == FILE_TYPE_DISK;
    }

    std::uint64_t combined (DWORD high, DWORD low)
    {
        return (static_cast<std::uint64_t> (high) << 32) | static_cast<std::uint64_t> (low);
    }

    // Windows counts 100 ns steps from 1601; the stamps count nanoseconds from 1970.
    std::uint64_t nanosecondsSince1970 (std::uint64_t ticksSince1601)
    {
        constexpr std::uint64_t ticksFrom1601To1970 = 116444736000000000ull;
        return ticksSince1601 < ticksFrom1601To1970 ? 0 : (ticksSince1601 - ticksFrom1601To1970) * 100;
    }

    // LockFileEx and UnlockFileEx take the range's start from an OVERLAPPED: all zero, offset 0.
    constexpr DWORD wholeRange = 0xFFFFFFFF;
} // namespace

PathKind Win32FileSystem::pathKind (const std::string& path)
{
    const auto wide = widePath (path);

    if (!wide)
        return PathKind::missing;

    const auto attributes = ::GetFileAttributesW (wide->c_str());

    if (attributes == INVALID_FILE_ATTRIBUTES && isNotFound (::GetLastError()))
        return PathKind::missing;

    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return PathKind::directory;

    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return PathKind::other;

    // Device names (NUL, \\.\NUL, COM1) may have attributes like a file's or none at all; only an
    // opened handle tells a device apart.
    const auto handle = openForAttributes (*wide);

    if (handle == INVALID_HANDLE_VALUE)
        return isNotFound (::GetLastError()) ? PathKind::missing : PathKind::error;

    const bool disk = isDiskFile (handle);
    ::CloseHandle (handle);
    return disk ? PathKind::regularFile : PathKind::other;
}

bool Win32FileSystem::createDirectories (const std::string& path)
{
    const auto wide = widePath (path);

    if (!wide)
        return false;

    const auto kind = pathKind (path);

    if (kind == PathKind::directory)
        return true;

    if (kind != PathKind::missing)
        return false;

    const auto parent = parentFolderOf (path);

    if (parent != path && !createDirectories (parent))
        return false;

    if (::CreateDirectoryW (wide->c_str(), nullptr))
        return true;

    return ::GetLastError() == ERROR_ALREADY_EXISTS && pathKind (path) == PathKind::directory;
}

bool Win32FileSystem::isWritableDirectory (const std::string& path)
{
    // The read-only attribute means nothing on a folder; whether we may create files in it is the
    // folder's access list, which the lock file's CreateFileW asks anyway.
    return pathKind (path) == PathKind::directory;
}

bool Win32FileSystem::syncDirectory (const std::string&)
{
    // MoveFileExW with MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
    return true;
}

NativeHandle Win32FileSystem::openLockFile (const std::string& path)
{
    const auto wide = widePath (path);

    if (!wide)
        return invalidHandle;

    const auto handle = ::CreateFileW (wide->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return invalidHandle;

    if (!isDiskFile (handle))
    {
        ::CloseHandle (handle);
        return invalidHandle;
    }

    return toNative (handle);
}

LockAttempt Win32FileSystem::tryLockExclusive (NativeHandle file)
{
    OVERLAPPED range{};

    if (::LockFileEx (toHandle (file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, wholeRange, wholeRange,
                      &range))
        return LockAttempt::locked;

    const auto error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockAttempt::contended : LockAttempt::failed;
}

bool Win32FileSystem::isSameFileAsPath (NativeHandle file, const std::string& path)
{
    const auto wide = widePath (path);
    BY_HANDLE_FILE_INFORMATION opened{};

    if (!wide || !::GetFileInformationByHandle (toHandle (file), &opened))
        return false;

    const auto handle = openForAttributes (*wide);

    if (handle == INVALID_HANDLE_VALUE)
        return false;

    BY_HANDLE_FILE_INFORMATION named{};
    const bool known = ::GetFileInformationByHandle (handle, &named) != 0;
    ::CloseHandle (handle);

    return known && opened.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           opened.nFileIndexHigh == named.nFileIndexHigh && opened.nFileIndexLow == named.nFileIndexLow;
}

void Win32FileSystem::unlockFile (NativeHandle file)
{
    OVERLAPPED range{};
    ::UnlockFileEx (toHandle (file), 0, wholeRange, wholeRange, &range);
}

ReadOutcome Win32FileSystem::readRegularFile (const std::string& path, std::size_t maxBytes, std::string& bytes)
{
    bytes.clear();
    const auto wide = widePath (path);

    if (!wide)
        return ReadOutcome::missing;

    // Sharing everything: a reader must never stand in the way of a writer replacing the file.
    const auto handle = ::CreateFileW (wide->c_str(), GENERIC_READ, shareEverything, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto error = ::GetLastError();

        if (isNotFound (error))
            return ReadOutcome::missing;

        // Opening a folder as a file is refused as access denied.
        return pathKind (path) == PathKind::directory ? ReadOutcome::missing : ReadOutcome::ioError;
    }

    const auto closeWith = [handle] (ReadOutcome outcome)
    {
        ::CloseHandle (handle);
        return outcome;
    };

    if (!isDiskFile (handle))
        return closeWith (ReadOutcome::notRegular);

    LARGE_INTEGER size{};

    if (!::GetFileSizeEx (handle, &size))
        return closeWith (ReadOutcome::ioError);

    if (size.QuadPart < 0 || static_cast<std::uint64_t> (size.QuadPart) > maxBytes)
        return closeWith (ReadOutcome::tooLarge);

    // Read until the end rather than trusting the size: the file may still be growing.
    std::string buffer;
    buffer.resize (static_cast<std::size_t> (size.QuadPart) + 1);
    std::size_t used = 0;

    for (;;)
    {
        if (used == buffer.size())
        {
            if (used > maxBytes)
                return closeWith (ReadOutcome::tooLarge);

            buffer.resize (std::min (buffer.size() * 2, maxBytes + 1));
        }

        const auto wanted = static_cast<DWORD> (std::min<std::size_t> (buffer.size() - used, 1u << 30));
        DWORD got = 0;

        if (!::ReadFile (handle, buffer.data() + used, wanted, &got, nullptr))
            return closeWith (ReadOutcome::ioError);

        if (got == 0)
            break;

        used += got;
    }

    ::CloseHandle (handle);

    if (used > maxBytes)
        return ReadOutcome::tooLarge;

    buffer.resize (used);
    bytes = std::move (buffer);
    return ReadOutcome::ok;
}

NativeHandle Win32FileSystem::openForWriting (const std::string& path)
{
    const auto wide = widePath (path);

    if (!wide)
        return invalidHandle;

    // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link itself rather than its target, so that a link
    // planted at a temporary name is refused below instead of redirecting the truncation.
    const auto handle = ::CreateFileW (wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return invalidHandle;

    BY_HANDLE_FILE_INFORMATION information{};
    constexpr DWORD notAPlainFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

    const bool plainFile = isDiskFile (handle) && ::GetFileInformationByHandle (handle, &information) &&
                           (information.dwFileAttributes & notAPlainFile) == 0;

    // OPEN_ALWAYS keeps an earlier attempt's contents: move to the start and cut there.
    const bool truncated = plainFile && ::SetFilePointer (handle, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
                           ::SetEndOfFile (handle);

    if (!truncated)
    {
        ::CloseHandle (handle);
        return invalidHandle;
    }

    return toNative (handle);
}

bool Win32FileSystem::writeAll (NativeHandle file, const char* data, std::size_t size)
{
    std::size_t done = 0;

    while (done < size)
    {
        const auto chunk = static_cast<DWORD> (std::min<std::size_t> (size - done, 1u << 30));
        DWORD written = 0;

        if (!::WriteFile (toHandle (file), data + done, chunk, &written, nullptr) || written == 0)
            return false;

        done += written;
    }

    return true;
}

bool Win32FileSystem::flushToDisk (NativeHandle file)
{
    return ::FlushFileBuffers (toHandle (file)) != 0;
}

bool Win32FileSystem::closeFile (NativeHandle file)
{
    return ::CloseHandle (toHandle (file)) != 0;
}

bool Win32FileSystem::removeFile (const std::string& path)
{
    const auto wide = widePath (path);

    if (!wide)
        return true; // names nothing, so nothing is left there

    return ::DeleteFileW (wide->c_str()) || isNotFound (::GetLastError());
}

std::uint32_t Win32FileSystem::moveReplacing (const std::wstring& source, const std::wstring& target)
{
    if (::MoveFileExW (source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;

    const auto error = ::GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
}

bool Win32FileSystem::renameFile (const std::string& source, const std::string& target)
{
    const auto wideSource = widePath (source);
    const auto wideTarget = widePath (target);

    if (!wideSource || !wideTarget)
        return false;

    auto error = moveReplacing (*wideSource, *wideTarget);

    if (error == 0)
        return true;

    // At least one retry, however coarse the system's sleep is.
    const auto deadline = std::chrono::steady_clock::now() + replaceRetryWindow;

    while (isHeldByAnother (error))
    {
        ::Sleep (1);
        error = moveReplacing (*wideSource, *wideTarget);

        if (error == 0)
            return true;

        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }

    return false;
}

FileStamp Win32FileSystem::fileStamp (const std::string& path)
{
    const auto wide = widePath (path);

    if (!wide)
        return {};

    const auto handle = openForAttributes (*wide);

    if (handle == INVALID_HANDLE_VALUE)
        return {};

    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    const bool known = isDiskFile (handle) && ::GetFileInformationByHandle (handle, &information) &&
                       (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    const bool changeTimeKnown =
        known && ::GetFileInformationByHandleEx (handle, FileBasicInfo, &basic, sizeof (basic)) != 0;
    ::CloseHandle (handle);

    if (!known)
        return {};

    FileStamp stamp;
    stamp.device = information.dwVolumeSerialNumber;
    stamp.inode = combined (information.nFileIndexHigh, information.nFileIndexLow);
    stamp.size = combined (information.nFileSizeHigh, information.nFileSizeLow);
    stamp.modifiedNs = nanosecondsSince1970 (
        combined (information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime));
    stamp.changedNs =
        changeTimeKnown ? nanosecondsSince1970 (static_cast<std::uint64_t> (basic.ChangeTime.QuadPart)) : 0;
    stamp.exists = true;
    return stamp;
}

} // namespace solvane::platform
