// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tulvex
{
/** The kit's small per-product settings, in one JSON file shared by every
    instance of the plug-in in every host process of the user.

    The file is "settings.json" in the folder the namespace names below the
    user's application-data folder ("TULVEX/Marovane" gives
    <app data>/TULVEX/Marovane/settings.json). It holds one JSON object whose
    members are sections (objects of settings) plus "schema": 1, written on
    one line as UTF-8 without a byte-order mark.

    A SettingsStore is a plain value holding only its namespace: every
    operation reads the file afresh, changes it and writes it back (beside,
    then renamed over it) while holding two locks, one process-wide critical
    section for the threads of this process and one inter-process lock for
    other processes, so concurrent writers never lose each other's keys. The
    inter-process lock is a lock file beside the settings file
    (".settings.json.lock", in the user's own folder; on Windows the named lock
    "tulvex-settings-" and a hash of the file's path). It is waited for at
    most 200 ms, and after such a wait has failed, only tried once for the
    next few seconds: another process that holds it never stalls the caller.
    A change that does not get the lock is not written (the call returns
    false) but kept: this process's reads show it, and the next write that
    gets the lock writes it first. A read that does not get the lock reads the
    file without it. Every operation may be called from any thread but the
    audio thread.

    Reading: a missing file, a file that is not JSON or not an object, or one
    larger than 1 MiB reads as an empty document, and the next write replaces
    it. Ill-formed UTF-8 in the file reads as U+FFFD. A file that exists but
    cannot be read (permissions, an I/O error, no regular file) also reads as
    empty, but then every write fails, so whatever it holds is never
    overwritten. After every successful write the older per-feature files
    "telemetry.json", "update-check.json" and "ui_scale.json" beside it are
    deleted.

    An empty namespace makes every operation return its empty or failed result
    without touching any file or lock.
*/
class SettingsStore
{
public:
    explicit SettingsStore (const juce::String& settingsNamespace);

    /** A fresh copy of the section when it is an object (with this process's
        changes that wait for the lock); void otherwise (also when the file or
        section is missing). */
    juce::var getSection (const juce::String& section) const;

    /** The key's number (a double or a 32- or 64-bit integer) as a double;
        the default for anything else, booleans and numeric strings included. */
    double getDouble (const juce::String& section, const juce::String& key, double defaultValue) const;

    /** Sets one key of one section (an existing key keeps its place; a section
        that is not an object becomes one) and saves. True when the file was
        written. */
    bool setProperty (const juce::String& section, const juce::String& key, const juce::var& value) const;

    /** Replaces a whole section with an object and saves. A value that is not
        an object returns false without touching anything. */
    bool setSection (const juce::String& section, const juce::var& object) const;

    /** Reads, changes and writes one section in one locked step. change gets
        the section as stored (void when it is missing or no object) and
        returns its new value; when that is not an object nothing is written.
        change runs before this returns, also when the lock is not had (then
        on the file as read without it, and its result waits as above).
        This is how a client changes only the fields it owns without writing
        back stale values that another process changed meanwhile. True when
        the file was written. */
    bool updateSection (const juce::String& section, const std::function<juce::var (const juce::var& current)>& change) const;

    /** The settings file (whether or not it exists); a default File when the
        namespace is empty. */
    juce::File getSettingsFile() const;

    /** The name of the named lock that guards the file on Windows. */
    juce::String getLockName() const;

    /** The lock name for a file path text: "tulvex-settings-" and the path's
        64-bit hash (hash = hash * 101 + code point, from 0, wrapping) in
        lower-case hexadecimal. Different texts for one path give different
        names. */
    static juce::String lockNameForPath (const juce::String& fullPathText);

private:
    juce::String settingsNamespace;

    // Sets a key of a section (key empty: the whole section) to what valueFor
    // makes of the section as stored.
    bool write (const juce::String& section, const juce::String& key,
                const std::function<juce::var (const juce::var& currentSection)>& valueFor) const;
};
} // namespace tulvex
