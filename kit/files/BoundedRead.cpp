// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/BoundedRead.h"

#include <limits>

#if JUCE_WINDOWS
#include "kit/common/WindowsApi.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tulvex::BoundedRead
{
bool readAtMost (juce::InputStream& stream, std::size_t maxBytes, juce::MemoryBlock& data)
{
    data.reset();
    const auto cap = juce::jmin<std::size_t> (maxBytes, (std::size_t) std::numeric_limits<int>::max() - 1);
    char buffer[8192];

    while (data.getSize() <= cap)
    {
        const auto wanted = (int) juce::jmin<std::size_t> (sizeof (buffer), cap + 1 - data.getSize());
        const auto got = stream.read (buffer, wanted);

        if (got <= 0)
            return true;

        data.append (buffer, (std::size_t) got);
    }

    return false;
}

#if JUCE_WINDOWS
namespace
{
    // An open file, read through the stream interface that readAtMost takes.
    class HandleStream : public juce::InputStream
    {
    public:
        explicit HandleStream (HANDLE h)
            : handle (h)
        {}

        ~HandleStream() override { CloseHandle (handle); }

        bool failed() const noexcept { return readFailed; }
        DWORD error() const noexcept { return readError; }

        int read (void* destination, int maxBytes) override
        {
            DWORD got = 0;

            if (maxBytes <= 0 || ! ReadFile (handle, destination, (DWORD) maxBytes, &got, nullptr))
            {
                if (maxBytes > 0 && ! readFailed)
                    readError = GetLastError();
                readFailed = readFailed || maxBytes > 0;
                exhausted = true;
                return 0;
            }

            exhausted = got == 0;
            position += got;
            return (int) got;
        }

        bool isExhausted() override { return exhausted; }
        juce::int64 getTotalLength() override { return -1; }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64) override { return false; }

    private:
        HANDLE handle;
        juce::int64 position = 0;
        bool exhausted = false;
        bool readFailed = false;
        DWORD readError = 0;
    };
} // namespace

// The file is opened sharing reading, writing and deleting with everyone, so
// that this process reading it never makes another process's replace or
// removal of it fail (Windows refuses to replace a file that someone holds
// open without delete sharing). Only a file on a disk is read: a named pipe
// or a device under the path is unreadable. A refused link (a symbolic link
// or a junction) is opened as itself and found to be one, never followed.
FileRead readFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& data, Links links)
{
    data.reset();

    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return FileRead::missing;

    DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN;
    if (links == Links::refuse)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;

    const auto handle = CreateFileW (path.toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, flags, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto error = GetLastError();

        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return FileRead::missing;

        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            return FileRead::busy;

        // A folder cannot be opened as a file (nor can a link to one, which
        // is a refused link when links are refused).
        const auto attributes = GetFileAttributesW (path.toWideCharPointer());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                            && (links == Links::follow || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
        return folder ? FileRead::missing : FileRead::unreadable;
    }

    HandleStream in (handle);
    FILE_STANDARD_INFO standard;

    // (Not GetFileInformationByHandle: under wine it also asks for the
    // volume, which takes milliseconds.)
    if (GetFileType (handle) != FILE_TYPE_DISK || ! GetFileInformationByHandleEx (handle, FileStandardInfo, &standard, sizeof (standard)))
        return FileRead::unreadable;

    if (standard.Directory)
        return FileRead::missing;

    if (links == Links::refuse)
    {
        FILE_ATTRIBUTE_TAG_INFO tag;

        if (! GetFileInformationByHandleEx (handle, FileAttributeTagInfo, &tag, sizeof (tag))
            || (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return FileRead::unreadable;
    }

    if ((juce::uint64) standard.EndOfFile.QuadPart > (juce::uint64) maxBytes)
        return FileRead::tooLarge;

    if (! readAtMost (in, maxBytes, data))
        return FileRead::tooLarge;

    if (in.failed())
    {
        data.reset();
        return in.error() == ERROR_LOCK_VIOLATION ? FileRead::busy : FileRead::unreadable;
    }

    return FileRead::ok;
}
#else
namespace
{
    struct Descriptor
    {
        int fd;
        ~Descriptor() { ::close (fd); }
    };
}

// The path is opened first and what was opened is checked, never the other
// way round: a path checked and then opened can be swapped for a FIFO in
// between, and a blocking open of a FIFO waits for a writer forever. Opened
// without blocking, a FIFO (or a device) opens at once and its descriptor
// shows what it is; only a regular file is read.
FileRead readFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& data, Links links)
{
    data.reset();

    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return FileRead::missing;

    auto flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;

    int fd;
    do
        fd = ::open (path.toRawUTF8(), flags);
    while (fd < 0 && errno == EINTR);

    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileRead::missing : FileRead::unreadable;

    const Descriptor opened { fd };
    struct stat info;

    if (::fstat (fd, &info) != 0)
        return FileRead::unreadable;

    if (S_ISDIR (info.st_mode))
        return FileRead::missing;

    if (! S_ISREG (info.st_mode))
        return FileRead::unreadable;

    if ((juce::uint64) info.st_size > (juce::uint64) maxBytes)
        return FileRead::tooLarge;

    // Not blocking was for the open, while the path could still name a FIFO.
    // The descriptor is a regular file now, and a read of it must wait for
    // the data (a network or user-space file system may answer "try again"
    // on a non-blocking one) rather than give up on a file that is there.
    const auto statusFlags = ::fcntl (fd, F_GETFL);
    if (statusFlags < 0 || ::fcntl (fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
        return FileRead::unreadable;

    // Room for the size found, and for one byte more to see a file that has
    // grown past the bound since.
    const auto cap = juce::jmin<std::size_t> (maxBytes, (std::size_t) std::numeric_limits<int>::max() - 1);
    data.setSize ((std::size_t) info.st_size + 1, false);
    std::size_t size = 0;

    for (;;)
    {
        if (size == data.getSize())
        {
            if (size > cap)
                break;
            data.setSize (juce::jmin (cap + 1, size * 2), false);
        }

        const auto got = ::read (fd, static_cast<char*> (data.getData()) + size, data.getSize() - size);

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
        {
            data.reset();
            return FileRead::unreadable;
        }

        if (got == 0)
            break;

        size += (std::size_t) got;
    }

    data.setSize (size);

    if (size > cap)
        return FileRead::tooLarge;

    return FileRead::ok;
}
#endif
} // namespace tulvex::BoundedRead
