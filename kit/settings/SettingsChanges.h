// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

/** Changes of the settings that wait to be written, in the order the user
    made them: those a process keeps in memory while it cannot get the lock,
    and those it kept in files of their own beside the settings when it
    ended (".settings.json.<uuid>.kept").

    Every change carries the moment it was made (its stamp), and the settings
    file records, for every key and section, the stamp of the change that
    wrote it last (the member "changed_at"). A waiting change goes in only
    where it is later than that record, so it never overrides a later choice,
    whichever process wrote it, and whatever the number, order or file times
    of the changes that wait: applied in any order, any number of times, they
    give the same settings.
*/
namespace tulvex::SettingsChanges
{
/** When a change was made: the wall clock's milliseconds, then a tie-break
    (a count within the millisecond, then a number drawn once per process),
    so that changes of two processes within one millisecond still come in
    one order that every process agrees on. Written as 32 lower-case
    hexadecimal digits, whose order as text is their order. */
struct Stamp
{
    juce::int64 ms = 0;
    juce::uint64 tie = 0;

    /** Now: later than every stamp this process made before. */
    static Stamp now();

    /** This stamp when it is later than the floor; otherwise the first
        moment after the floor, later than every stamp this process put
        after it before. A change the user makes is stamped after every
        change recorded where the user made it, even a record ahead of the
        clock. */
    Stamp atLeastAfter (Stamp floor) const;

    /** For a change that carries no stamp of its own (files kept by earlier
        versions): the time of its file. */
    static Stamp at (juce::Time time);

    /** The first stamp after this one. */
    Stamp next() const;

    /** The largest stamp there is. No stamp comes after it, so a record of
        it would keep every change out for good: such a record is damaged,
        and counts as no record (see apply). */
    static Stamp largest();

    juce::String toText() const;

    /** The stamp a text holds; nothing when it is no stamp. */
    static std::optional<Stamp> fromText (const juce::var& text);

    auto operator<=> (const Stamp&) const = default;
};

/** One change, as its caller made it: only what the caller changed. */
struct Change
{
    enum class Kind
    {
        setKey,
        removeKey,
        replaceSection // with a section the caller gave, not one made from a read
    };

    Kind kind = Kind::setKey;
    juce::String section;
    juce::String key;  // setKey, removeKey
    juce::var value;   // setKey: the key's value; replaceSection: the section
    Stamp stamp;
};

using Changes = std::vector<Change>;

/** The root member of the settings document that records when each of its
    keys and sections was changed last. */
inline constexpr const char* recordName = "changed_at";

/** Whether a name can be a section's: not empty, and neither the record's
    nor "schema". */
bool isSectionName (const juce::String& name);

/** The latest stamp the document records for what the change changes: its
    key and section, or for a whole section, the section and every key. */
Stamp recordedFor (juce::DynamicObject& document, const Change& change);

/** Whether the later change makes the earlier one pointless: it sets or
    removes the same key, or replaces its whole section. */
bool supersedes (const Change& later, const Change& earlier);

/** Applies a change to a settings document where it is later than the
    document's record says its key or section was changed, and records its
    stamp (a record is never lowered). A record ahead of the present clock
    counts like any other: a change stamped before it stays out, and only a
    change stamped after it (as every change is whose caller saw it) goes
    in. A record of the largest stamp, after which no change can be stamped,
    is damaged: it counts as no record, and the change that goes in over it
    replaces it with its own stamp. False when a later change is on record
    and this one was left out. */
bool apply (juce::DynamicObject& document, const Change& change);

//==============================================================================
/** Files of kept changes: written by a process whose changes still waited
    for the lock as it ended, for the next process that gets the lock. Owner-
    only, written in one move, of at most maxKeptBytes:

      {"format": "tulvex-settings-changes", "version": 1, "changes": [
        {"section": "ui", "key": "scale", "value": 1.5, "at": "<stamp>"},
        {"section": "ui", "key": "window", "remove": true, "at": "<stamp>"},
        {"section": "updates", "replace": {...}, "at": "<stamp>"}]}

    Version 1 files without stamps (the first release that kept changes)
    count as made at the time of their file, in their order, and so does an
    entry stamped with the largest stamp (which no record could hold). They come from outside like any
    file: only a regular file of this user with no other name, read with a
    bound, whole and well-formed, is applied. */
namespace Kept
{
    inline constexpr std::size_t maxKeptBytes = 256 * 1024;

    bool isFileName (const juce::File& settingsFile, const juce::String& name);

    struct Found
    {
        juce::File file;

        enum class Kind
        {
            changes,   // well-formed: apply, then remove
            untrusted, // remove unread, or unapplied
            later      // of a later version: leave it to that version
        } kind = Kind::untrusted;

        Changes changes;
        std::size_t bytes = 0; // the file's size, when read
    };

    Found read (const juce::File& file);

    /** The size of the file that would keep the changes. */
    std::size_t keptSize (const Changes& changes);

    /** Why a change, kept in a file of its own, would not be read back from
        it (its value nested deeper than a read takes there, or a number a
        read refuses, such as one of 2^63 or more); empty when it would. The
        size bound is not looked at. A value that a kept file reads back,
        the settings file reads back too (it nests it less deep). */
    juce::String whyUnreadable (const Change& change);

    /** Keeps the changes in files beside the settings, each within the
        bound. What could not be kept (the disk refused its file, or the
        change alone is larger than the bound) goes into notKept, and the
        result says why the first of them was not. */
    juce::Result write (const juce::File& settingsFile, const Changes& changes, Changes& notKept);

    /** Names of files of kept changes beside the settings, at most
        maxNames, leaving out the names in skip. Reads the folder's entries
        only, never the files. */
    juce::Array<juce::File> list (const juce::File& settingsFile, int maxNames, const std::set<juce::String>& skip);
} // namespace Kept
} // namespace tulvex::SettingsChanges
