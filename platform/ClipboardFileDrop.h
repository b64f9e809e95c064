// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SystemClipboard.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace marovane
{

// What a copy left on the clipboard.
enum class ClipboardCopy
{
    nothing,  // the file does not exist
    fileDrop, // the file itself, as other applications paste a file (Windows)
    fileLink  // the text "file://" followed by the full path
};

// Puts a file on the system clipboard so that it can be pasted into another
// application. On Windows the clipboard gets a file drop (CF_HDROP) of the
// one file; where that is not available, or when it fails, the clipboard gets
// the file's link as plain text instead. Call it on the message thread, and
// keep the object while the link may be pasted (see SystemClipboard).
class ClipboardFileDrop
{
public:
    // Receives the plain-text link; the system clipboard when none is given.
    using TextClipboard = std::function<void (const juce::String&)>;

    ClipboardFileDrop();
    explicit ClipboardFileDrop (TextClipboard textClipboard);

    ClipboardCopy copyFile (const juce::File& file) const;

    // Empties the clipboard: after a copy that failed, whatever it held
    // before (a link to a file that holds an older clip) would be pasted in
    // place of what was copied. On Windows it holds nothing afterwards;
    // elsewhere it holds an empty text.
    void clear() const;

    // "file://" followed by the full path as it is (backslashes kept on Windows).
    static juce::String linkText (const juce::File& file);

    // The CF_HDROP block for one path: a 20-byte header (offset of the list,
    // drop point x and y, non-client flag, wide-character flag) followed by
    // the path in UTF-16 little-endian, its zero unit, and the zero unit that
    // ends the list: 24 + 2 n bytes for a path of n UTF-16 code units.
    static juce::MemoryBlock fileDropBlock (const juce::String& fullPath);

private:
    TextClipboard textClipboard;
    SystemClipboard systemClipboard;
};

} // namespace marovane
