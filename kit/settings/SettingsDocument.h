// SPDX-License-Identifier: GPL-3.0-or-later
// The settings as an operation sees them: the file read through the bounded
// reader (a missing or damaged file reads as empty; one that cannot be read is
// never written over), with the changes that wait settled on it in the order
// they were made, the latest first within the bound of what a read takes back
// when the result is to be written. SettingsCommit writes what this makes.
#pragma once

#include "kit/settings/SettingsFileState.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tulvex
{
namespace SettingsStoreParts
{
    struct Document
    {
        juce::var value { new juce::DynamicObject() };
        juce::String problem; // the file exists but cannot be read: never overwrite it

        // The file holds text that is no settings document (a hand edit's
        // trailing comma, a truncated end): why, and its bytes, which the
        // next write keeps aside before it starts afresh.
        juce::String defect;
        juce::MemoryBlock original;

        bool readable() const { return problem.isEmpty(); }
    };

    Document readDocument (const juce::File& file);

    juce::String defectProblem (const juce::File& file, const Document& document);

    // The document as written on disk; nothing when it would be larger than
    // a read takes.
    std::optional<juce::String> textOf (const juce::var& document);

    bool fitsOnDisk (const juce::var& document);

    // The settings as an operation sees them: the file, with the changes that
    // wait applied where they are later than what it holds (this process's,
    // and those kept beside it that the process has read).
    struct View
    {
        Document document;
        juce::uint64 lastPending = 0;     // the last change of this process it holds
        juce::Array<juce::File> keptRead; // the files of kept changes it holds
        Changes leftOut;                  // within the bound: changes that would take it past it
        Changes overruled;                // this process's changes that a later one on record left out
    };

    enum class Bound
    {
        none,    // a read: everything is shown
        onDisk   // to be written: what would take the file past the bound is left out
    };

    // Which waiting changes a view holds.
    enum class Include
    {
        allWaiting, // this process's and the kept ones it has read
        ownOnly     // this process's
    };

    // What waits, as one moment saw it: copies, taken under the lock.
    struct WaitingNow
    {
        Changes pending;
        std::vector<Kept::Found> kept;
        juce::Array<juce::File> keptRead;
        juce::uint64 lastPending = 0;
    };

    WaitingNow waitingOf (FileState& state, Include include);

    // The document with the changes that wait, and those made by the call
    // (made: this process's own, the latest).
    View settle (Document document, const WaitingNow& waiting, Bound bound, const Changes& made = {});

    View settle (Document document, FileState& state, Bound bound, Include include = Include::allWaiting, const Changes& made = {});

    // The file as it is, with what waits. What waits is taken before the file
    // is read: a read without the lock may meet the store's thread writing a
    // change and then forgetting it, and the change must show in one or the
    // other.
    View readView (const juce::File& file, FileState& state);
} // namespace SettingsStoreParts
} // namespace tulvex
