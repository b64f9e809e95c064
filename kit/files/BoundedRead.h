// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** Reading outside data with a size bound, never whole: files that another
    process (or a user) may have made huge, and HTTP bodies. */
namespace tulvex::BoundedRead
{
/** Reads a stream to its end into data, but never more than maxBytes + 1
    bytes. Returns false when the stream held more than maxBytes (data then
    holds maxBytes + 1 bytes); true when everything was read. */
bool readAtMost (juce::InputStream& stream, std::size_t maxBytes, juce::MemoryBlock& data);

enum class FileRead
{
    ok,         ///< data holds the whole file
    missing,    ///< there is no file (or a folder has its name)
    unreadable, ///< the file exists but cannot be opened or read, or is no regular file (a FIFO, a device, a refused link)
    tooLarge,   ///< the file holds more than maxBytes
    busy        ///< on Windows, another program holds the file open without sharing its reading (or has locked part of it): for now
};

/** Whether a symbolic link in place of the file is read. */
enum class Links
{
    refuse, ///< a link is unreadable: for files only this program and its peers write
    follow  ///< the file the link leads to is read: for files a user may link in from elsewhere
};

/** Reads a whole file of at most maxBytes into data. Only a regular file is
    read, and the read never blocks on what is put in its place: on POSIX
    systems the path is opened without blocking (and, unless links are
    followed, without following a link) and the opened file is checked, so a
    FIFO or a device swapped in at any moment is unreadable; the regular file
    found is then read blocking, as any file is. On Windows a refused link (a
    symbolic link or a junction) is opened as itself and is unreadable, only
    a file on a disk is read, and the file is opened sharing reading, writing
    and deleting, so that a read never makes another process's replace or
    removal of the file fail; a file that another program holds without
    sharing its reading is busy, not unreadable: a later read may do. */
FileRead readFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& data, Links links = Links::refuse);
} // namespace tulvex::BoundedRead
