// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/BoundedRead.h"

#include <limits>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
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

FileRead readFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& data)
{
    data.reset();

    if (! file.existsAsFile())
        return FileRead::missing;

#if ! JUCE_WINDOWS
    // A FIFO or a device put in place of a file would block or never end.
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return FileRead::unreadable;
#endif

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
} // namespace tulvex::BoundedRead
