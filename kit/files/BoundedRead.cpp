// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/BoundedRead.h"

#include <limits>

#if ! JUCE_WINDOWS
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
// No FIFOs or device nodes appear under a file's path here; JUCE's stream
// follows links as the system does.
FileRead readFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& data, Links)
{
    data.reset();

    if (! file.existsAsFile())
        return FileRead::missing;

    if ((juce::uint64) file.getSize() > (juce::uint64) maxBytes)
        return FileRead::tooLarge;

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return FileRead::unreadable;

    if (! readAtMost (in, maxBytes, data))
        return FileRead::tooLarge;

    if (in.getStatus().failed())
        return FileRead::unreadable;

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
