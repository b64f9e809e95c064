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

    // With the lock held: writes the view's document. Then the changes of
    // the process it held, and the kept files it applied, wait no more. A
    // file that held no settings document is first kept aside, byte for
    // byte; a kept file that cannot be removed is not read again.
    Commit commit (const juce::File& file, FileState& state, const View& view);

    // What one change names, for what is said about it.
    juce::String placeOf (const Change& change);

    // Changes that could not be written, or that a later change made
    // elsewhere left out, are said, not dropped silently.
    void sayWhatWasLeftOut (const juce::File& file, Problems& problems, const View& view);

    juce::String failedWriteProblem (const Commit& done);
} // namespace SettingsStoreParts
} // namespace tulvex
