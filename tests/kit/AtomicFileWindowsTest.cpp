// SPDX-License-Identifier: GPL-3.0-or-later
// How a write replaces a file that Windows refuses to rename over (someone
// holds it open without sharing its deletion): the last steps of ReplaceFileW,
// which it falls back on, fail as Windows can make them fail, and neither the
// old file nor the new one is ever lost. (Built for Windows only.)
#include "kit/files/AtomicFile.h"

#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#if JUCE_WINDOWS
#include "kit/common/WindowsApi.h"

using namespace tulvex;

namespace
{
// The target opened as a reader that does not share its deletion: Windows
// refuses to rename anything over it until it is closed.
struct Holder
{
    HANDLE handle = INVALID_HANDLE_VALUE;

    explicit Holder (const juce::File& file)
        : handle (CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr))
    {}

    ~Holder() { close(); }

    bool isHolding() const { return handle != INVALID_HANDLE_VALUE; }

    void close()
    {
        if (isHolding())
            CloseHandle (handle);
        handle = INVALID_HANDLE_VALUE;
    }
};

// Every name in the folder, sorted, joined by blanks.
juce::String namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names.joinIntoString (" ");
}
} // namespace

// ReplaceFileW moves the old file aside (to the backup name, or, without
// one, away for good), then moves the new one into its place; that last move
// can fail (ERROR_UNABLE_TO_MOVE_REPLACEMENT), also after someone else made
// the name again meanwhile. The target afterwards holds the old text or the
// new one whole, as the result says, and nothing is left beside it.
TEST (AtomicFile, AReplaceThatFailsLateLosesNeitherTheOldFileNorTheNew)
{
    const juce::String oldText = R"({"ui": {"scale": 1.5}, "telemetry": {"install_id": "abc"}, "schema": 1})";
    const juce::String newText = R"({"ui": {"scale": 2.0}, "telemetry": {"install_id": "abc"}, "schema": 1})";

    // What Windows does to the old file before the last step fails.
    const auto moveAside = [] (const juce::File& replaced, const juce::File& backup) {
        if (backup == juce::File())
            replaced.deleteFile();
        else
            MoveFileExW (replaced.getFullPathName().toWideCharPointer(), backup.getFullPathName().toWideCharPointer(), MOVEFILE_REPLACE_EXISTING);
    };

    const struct
    {
        const char* what;
        std::function<BOOL (const juce::File& replaced, const juce::File& replacement, const juce::File& backup)> replace;
        bool written;
    } cases[] = {
        { "the new file refused its place once the old one was aside",
          [&] (const juce::File& replaced, const juce::File&, const juce::File& backup) {
              moveAside (replaced, backup);
              SetLastError (ERROR_UNABLE_TO_MOVE_REPLACEMENT);
              return FALSE;
          },
          false },
        { "the name made again by someone else in that moment",
          [&] (const juce::File& replaced, const juce::File&, const juce::File& backup) {
              moveAside (replaced, backup);
              replaced.replaceWithText ("");
              SetLastError (ERROR_UNABLE_TO_MOVE_REPLACEMENT);
              return FALSE;
          },
          false },
        { "the old file removed by someone else just before",
          [] (const juce::File& replaced, const juce::File&, const juce::File&) {
              replaced.deleteFile();
              SetLastError (ERROR_FILE_NOT_FOUND);
              return FALSE;
          },
          true },
        { "the replace done as Windows does it",
          [] (const juce::File& replaced, const juce::File& replacement, const juce::File& backup) {
              return ReplaceFileW (replaced.getFullPathName().toWideCharPointer(), replacement.getFullPathName().toWideCharPointer(),
                                   backup == juce::File() ? nullptr : backup.getFullPathName().toWideCharPointer(),
                                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
          },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const TempFolder temp;
        const auto target = temp.folder.getChildFile ("settings.json");
        ASSERT_TRUE (AtomicFile::writeText (target, oldText).wasOk());

        Holder reader (target);
        ASSERT_TRUE (reader.isHolding());
        int replaces = 0;
        const AtomicFile::ScopedReplaceOverride replace ([&] (const juce::File& replaced, const juce::File& replacement, const juce::File& backup) {
            ++replaces;
            EXPECT_EQ (replaced, target);
            EXPECT_TRUE (replacement.existsAsFile());
            reader.close(); // the reader lets go in that moment
            return c.replace (replaced, replacement, backup) != FALSE;
        });

        const auto written = AtomicFile::writeText (target, newText);
        EXPECT_EQ (replaces, 1);
        EXPECT_EQ (written.wasOk(), c.written) << written.getErrorMessage();
        EXPECT_EQ (fileText (target), c.written ? newText : oldText);
        EXPECT_EQ (namesIn (temp.folder), juce::String ("settings.json"));
    }
}

// A reader that holds the target for longer than the write tries (another
// program that opened the settings without sharing their deletion): the
// write fails, and leaves the target as it was and nothing beside it, however
// often it is tried again.
TEST (AtomicFile, AWriteRefusedForLongerLeavesNothingBeside)
{
    const TempFolder temp;
    const auto target = temp.folder.getChildFile ("settings.json");
    ASSERT_TRUE (AtomicFile::writeText (target, "old").wasOk());

    Holder reader (target);
    ASSERT_TRUE (reader.isHolding());
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto written = AtomicFile::writeText (target, "new");
        EXPECT_TRUE (written.failed());
        EXPECT_TRUE (written.getErrorMessage().contains (target.getFullPathName())) << written.getErrorMessage();
    }
    reader.close();

    EXPECT_EQ (fileText (target), "old");
    EXPECT_EQ (namesIn (temp.folder), juce::String ("settings.json"));
}
#endif
