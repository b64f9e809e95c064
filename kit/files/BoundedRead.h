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
    unreadable, ///< the file exists but cannot be opened or read, or is no regular file (a FIFO, a device)
    tooLarge    ///< the file holds more than maxBytes
};

/** Reads a whole file of at most maxBytes into data. */
FileRead readFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& data);
} // namespace tulvex::BoundedRead
