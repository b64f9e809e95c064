// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ClipboardFileDrop.h"
#include "tests/support/VirtualDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace marovane;

using marovane::ClipboardCopy;
using marovane::ClipboardFileDrop;

namespace
{
juce::uint32 readUInt32 (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
}

juce::uint16 readUInt16 (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianShort (static_cast<const char*> (block.getData()) + offset);
}

struct ClipFile
{
    juce::TemporaryFile temporary { ".mid" };
    juce::File file = temporary.getFile();

    ClipFile() { file.replaceWithData ("MThd", 4); }
};
} // namespace

TEST (ClipboardFileDrop, LinkTextIsTheFileUrlOfTheFullPath)
{
    EXPECT_EQ (ClipboardFileDrop::linkText (juce::File ("/tmp/clips/bass.mid")), "file:///tmp/clips/bass.mid");
    const juce::String unusual (juce::CharPointer_UTF8 ("/tmp/a folder/\xc3\xbc.mid"));
    EXPECT_EQ (ClipboardFileDrop::linkText (juce::File (unusual)), "file://" + unusual);
}

TEST (ClipboardFileDrop, ExistingFileGoesToTheTextClipboardAsItsLink)
{
    ClipFile clip;
    juce::StringArray copied;
    const ClipboardFileDrop drop ([&] (const juce::String& text) { copied.add (text); });

    // Linux has no file-drop clipboard here: the link is the whole result.
    EXPECT_EQ (drop.copyFile (clip.file), ClipboardCopy::fileLink);
    ASSERT_EQ (copied.size(), 1);
    EXPECT_EQ (copied[0], "file://" + clip.file.getFullPathName());
}

TEST (ClipboardFileDrop, MissingFileOrFolderPutsNothingOnTheClipboard)
{
    juce::StringArray copied;
    const ClipboardFileDrop drop ([&] (const juce::String& text) { copied.add (text); });

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    EXPECT_EQ (drop.copyFile (folder.getChildFile ("no-such-clip-4af1.mid")), ClipboardCopy::nothing);
    EXPECT_EQ (drop.copyFile (folder), ClipboardCopy::nothing);
    EXPECT_EQ (drop.copyFile (juce::File()), ClipboardCopy::nothing);
    EXPECT_TRUE (copied.isEmpty());
}

// The block that Windows receives as CF_HDROP, checked byte by byte here so
// that its layout is pinned down on every platform.
TEST (ClipboardFileDrop, FileDropBlockHoldsOneWidePathAfterTheHeader)
{
    struct Case
    {
        const char* description;
        juce::String path;
        std::vector<juce::uint16> units;
    };

    const std::vector<Case> cases {
        { "plain", "C:\\T\\a.mid", { 'C', ':', '\\', 'T', '\\', 'a', '.', 'm', 'i', 'd' } },
        { "non-ASCII in the BMP", juce::String (juce::CharPointer_UTF8 ("C:\\\xc3\xbc.mid")), { 'C', ':', '\\', 0x00fc, '.', 'm', 'i', 'd' } },
        // U+1F3B9 needs a surrogate pair: two code units, four bytes.
        { "beyond the BMP", juce::String (juce::CharPointer_UTF8 ("C:\\\xf0\x9f\x8e\xb9.mid")), { 'C', ':', '\\', 0xd83c, 0xdfb9, '.', 'm', 'i', 'd' } },
        { "empty", juce::String(), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto block = ClipboardFileDrop::fileDropBlock (c.path);
        const auto n = c.units.size();

        ASSERT_EQ (block.getSize(), 24 + 2 * n);
        EXPECT_EQ (readUInt32 (block, 0), 20u); // offset of the file list
        EXPECT_EQ (readUInt32 (block, 4), 0u);  // drop point x
        EXPECT_EQ (readUInt32 (block, 8), 0u);  // drop point y
        EXPECT_EQ (readUInt32 (block, 12), 0u); // not in the non-client area
        EXPECT_EQ (readUInt32 (block, 16), 1u); // wide characters

        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ (readUInt16 (block, 20 + 2 * i), c.units[i]) << "unit " << i;

        EXPECT_EQ (readUInt16 (block, 20 + 2 * n), 0u); // ends the path
        EXPECT_EQ (readUInt16 (block, 22 + 2 * n), 0u); // ends the list
    }
}

//==============================================================================
// The system clipboard needs an X display and xclip: tests/CMakeLists.txt
// runs "*OnDisplay.*" under xvfb-run, where they may not skip.

// The default text clipboard is the system one: another application pastes
// the link. (JUCE only queued its claim to the clipboard, so a paste could
// reach the previous owner until other traffic sent it.)
TEST (ClipboardFileDropOnDisplay, DefaultTextClipboardIsTheSystemClipboard)
{
    if (! virtualDisplayUsable (true))
        GTEST_SKIP() << "needs an X display and xclip";

    juce::ScopedJuceInitialiser_GUI juce;
    ClipFile clip;
    const ClipboardFileDrop drop;
    EXPECT_EQ (drop.copyFile (clip.file), ClipboardCopy::fileLink);
    EXPECT_EQ (pasteElsewhere(), "file://" + clip.file.getFullPathName());
}
