// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a settled view under the lock (SettingsDocument makes it): the file
// a write goes to (a link into a folder of dotfiles stays a link), a damaged
// file kept aside once before it is replaced, the write itself, whole or not
// at all, and what waits no more once it is written; and what is said about
// changes that a write left out or could not make. The store's operations and
// the passes of its thread (SettingsWaiting) both commit through it.
#pragma once

#include "kit/settings/SettingsDocument.h"
#include "kit/settings/SettingsFileState.h"
#include "kit/settings/SettingsProblems.h"

#include <juce_core/juce_core.h>

namespace tulvex
{
namespace SettingsStoreParts
{
    // How a write of a view ended.
    struct Commit
    {
        enum class Result
        {
            written,
            tooLarge, // past what a read takes: refused
            failed    // the disk refused it (full, read-only, ...): another try may do
        } result = Result::written;

        juce::String why;    // failed: what went wrong
        juce::String notice; // written: a file that was no settings file was kept aside
    };

    // Where one write of the settings goes, found once for it with the lock
    // held: the settings file or, when it is a link (into a folder of
    // dotfiles), the file the link names, which stays linked. The write reads
    // the file it writes, so that a link switched meanwhile (a tool that
    // switches between sets of dotfiles) never gets one file's settings
    // written into the other.
    struct Destination
    {
        juce::File target; // a default File when the write can go nowhere
        juce::String why;  // then: why

        // The file the write reads: its target or, where there is none, the
        // settings file as any read finds it (what waits is kept meanwhile).
        juce::File toRead (const juce::File& file) const { return target != juce::File() ? target : file; }
    };

    Destination destinationOf (const juce::File& file);

    // With the lock held: writes the view's document, read from the
    // destination's file, to it. Then the changes of the process it held,
    // and the kept files it applied, wait no more. A file that held no
    // settings document is first kept aside, byte for byte; a kept file that
    // cannot be removed is not read again.
    Commit commit (const juce::File& file, const Destination& destination, FileState& state, const View& view);

    // What one change names, for what is said about it.
    juce::String placeOf (const Change& change);

    // Changes that could not be written, or that a later change made
    // elsewhere left out, are said, not dropped silently.
    void sayWhatWasLeftOut (const juce::File& file, Problems& problems, const View& view);

    juce::String failedWriteProblem (const Commit& done);
} // namespace SettingsStoreParts
} // namespace tulvex
