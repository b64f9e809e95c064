// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A small file system of its own (tmpfs) mounted over a folder for as long
// as it lives; only root can mount one.
struct ScopedTmpfs
{
    ScopedTmpfs (const juce::File& f, int kilobytes)
        : folder (f)
    {
        folder.createDirectory();
        mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0,
                           ("size=" + juce::String (kilobytes) + "k,mode=0700").toRawUTF8())
                  == 0;
    }

    ~ScopedTmpfs()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    // Writes a file until the file system is full.
    bool fill (const juce::File& filler) const
    {
        const auto fd = ::open (filler.getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const char block[512] = {};
        while (::write (fd, block, sizeof (block)) > 0)
        {
        }
        const bool full = errno == ENOSPC;
        ::close (fd);
        return full;
    }

    // Gives back the last bytes of the filler: that much room is left.
    bool free (const juce::File& filler, juce::int64 bytes) const
    {
        return ::truncate (filler.getFullPathName().toRawUTF8(), (off_t) std::max<juce::int64> (0, filler.getSize() - bytes)) == 0;
    }

    juce::File folder;
    bool mounted = false;
};
