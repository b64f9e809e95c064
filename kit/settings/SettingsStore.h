// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace tulvex
{
/** The kit's small per-product settings, in one JSON file shared by every
    instance of the plug-in in every host process of the user.

    The file is "settings.json" in the folder the namespace names below the
    user's application-data folder ("TULVEX/Marovane" gives
    <app data>/TULVEX/Marovane/settings.json). It holds one JSON object whose
    members are sections (objects of settings) plus "schema": 1 and the
    record of when each key and section was changed last ("changed_at", see
    SettingsChanges), written on one line as UTF-8 without a byte-order mark,
    readable by its owner only (it holds the install's identifiers), in a
    folder that only its owner can enter (made 0700 whatever the umask, and
    restricted so when it existed).

    Every operation reads the file afresh, changes it and writes it back
    (beside, then renamed over it) while holding the inter-process lock, so
    concurrent writers never lose each other's keys. The lock is a lock file
    beside the settings file (".settings.json.lock", in the user's own
    folder; on Windows the named lock "tulvex-settings-" and a hash of the
    file's path); once it is held, the folder itself is locked too (flock),
    so that a file renamed over the lock file while it is held (a tool that
    syncs or restores dotfiles) cannot let a second writer of this version
    in. The threads of this process take turns at the file first, and only
    the one whose turn it is waits for other processes. Waiters take turns.
    A write waits at most a second for a lock that nobody passes on (a hung
    process, or a write that a busy disk holds up), up to four while other
    processes keep taking turns; a read waits 200 ms (up to one second), then
    reads the file without the lock. Once the lock has been out of reach for
    a second, calls try it only once until an attempt gets it again. A read
    on the message thread tries the lock once and never waits for another
    process or for a thread of this process that waits for one; a write on
    the message thread never writes itself (a busy disk holds a synced write
    up for seconds): its change is handed to the store's own thread. A
    thread told to exit (juce::Thread) stops waiting, both for its turn and
    for other processes.

    A change that is not written by its call is not lost: the call returns
    false, and the change is kept, shown by this process's reads, and written
    later without being asked again: by the store's own thread as soon as
    the lock is free, or by the next write of the process. When the last
    store of the process for that file goes (the plug-in is unloaded), what
    still waits gets one more try, without waiting for another process; what
    that does not write is kept in owner-only files of their own beside the
    settings (".settings.json.<uuid>.kept", each written in one move). While
    the disk refuses both, they are tried again for at most half a second;
    what is still not kept then is lost with the process, and logged
    (juce::Logger). A kept change
    holds only what its caller changed (the key; the section setSection was
    given; for updateSection, the keys whose values differ from the section
    the change was given) and the moment it was made. The store's own thread
    of any process looks for such files when the settings are first used in
    the process and again a while after its last look (never a caller: a
    folder full of them costs a call nothing), shows what it has read in the
    process's reads, and writes it under the lock. Every change that waits
    goes in only where it is later than the record says its key or section
    was changed, so the user's latest choice wins, whichever process holds
    it and however many changes wait. Files of kept changes are outside
    input: only a regular file of this user with no other name, of at most
    256 KiB and well-formed, is applied; any other file of that name is
    removed unread, and one that says it comes from a later version is left
    to it. Every operation may be called from any thread but the audio
    thread.

    Stores are values, and constructing one touches no file. Every store of
    a namespace in the process shares the store's own thread; when the last
    of them goes, what still waits is kept as above. An owner that lives as
    long as the plug-in (the processor) keeps one, so that this happens when
    the plug-in goes, not when a store made on the spot goes.

    Bounds: the store never writes what it cannot read back. A change that
    would take the file past 1 MiB is refused (false), and so is one that
    could not be kept in a file of its own when it cannot be written now;
    changes that waited and no longer fit are left out and said.

    What keeps changes from being written for good is said once through
    getProblem(), for as long as it lasts: a lock file that cannot be a lock
    (a folder, a FIFO, a symbolic link or a second name of another file in
    its place, or one this user may not open; changes wait until it works),
    a settings folder that cannot be made this user's alone (another user's,
    such as one a host run with sudo made: nothing is written into it, not
    even the lock file, and changes are kept for this process's reads), and
    a settings file that exists but cannot be read (permissions, an I/O
    error, no regular file, or larger than 1 MiB: it reads as empty and is
    never written over; changes to it are refused).

    Reading: a missing file, or a file that is not JSON or not an object,
    reads as an empty document, and the next write replaces it, after
    keeping such a file aside ("settings.json.unreadable-<time>", once for
    each damaged content however often that write is tried). Ill-formed
    UTF-8 in the file reads as U+FFFD. After every successful write the
    older per-feature files "telemetry.json", "update-check.json" and
    "ui_scale.json" beside it are deleted.

    An empty namespace makes every operation return its empty or failed result
    without touching any file or lock.
*/
class SettingsStore
{
public:
    explicit SettingsStore (const juce::String& settingsNamespace);

    /** A fresh copy of the section when it is an object (with the changes
        that wait for the lock: this process's, and those kept beside the
        file that its thread has read); void otherwise (also when the file or
        section is missing). */
    juce::var getSection (const juce::String& section) const;

    /** The key's number (a double or a 32- or 64-bit integer) as a double;
        the default for anything else, booleans and numeric strings included. */
    double getDouble (const juce::String& section, const juce::String& key, double defaultValue) const;

    /** Sets one key of one section (an existing key keeps its place; a section
        that is not an object becomes one) and saves. True when the file was
        written by the call (never on the message thread). */
    bool setProperty (const juce::String& section, const juce::String& key, const juce::var& value) const;

    /** Replaces a whole section with an object and saves. A value that is not
        an object returns false without touching anything. */
    bool setSection (const juce::String& section, const juce::var& object) const;

    /** Reads, changes and writes one section in one locked step. change gets
        the section as stored (void when it is missing or no object) and
        returns its new value; when that is not an object nothing is written.
        change runs before this returns, also when the lock is not had (then
        on the file as read without it, and the keys it changed wait as
        above).
        This is how a client changes only the fields it owns without writing
        back stale values that another process changed meanwhile. True when
        the file was written. */
    bool updateSection (const juce::String& section, const std::function<juce::var (const juce::var& current)>& change) const;

    /** The settings file (whether or not it exists); a default File when the
        namespace is empty. */
    juce::File getSettingsFile() const;

    /** The name of the named lock that guards the file on Windows. */
    juce::String getLockName() const;

    /** What keeps this namespace's changes from being written for good, for
        the owner to show: the lock file and what is wrong with it. Empty
        while there is no such problem. */
    juce::String getProblem() const;

    /** Grows by one with each new problem (one that comes back after the
        lock worked again is new again) and with each thing said once (a
        change refused, a file kept aside, changes left out): an owner that
        remembers the count it has shown shows each once. Lock-free; any
        thread. */
    std::uint64_t getProblemCount() const noexcept;

    /** What was said last, a problem or a thing said once, for the owner to
        show when the count moved. */
    juce::String getLastSaid() const;

    /** Whether changes wait to be written: this process's own, or kept ones
        of other processes that it has read (reads show them meanwhile). */
    bool hasChangesWaiting() const;

    /** The lock name for a file path text: "tulvex-settings-" and the path's
        64-bit hash (hash = hash * 101 + code point, from 0, wrapping) in
        lower-case hexadecimal. Different texts for one path give different
        names. */
    static juce::String lockNameForPath (const juce::String& fullPathText);

    /** What every store of one namespace in the process shares (the retry
        of changes that wait for the lock, the problem said); it goes with
        the last such store. */
    class Shared;

private:
    juce::String settingsNamespace;
    std::shared_ptr<Shared> shared; // null for an empty namespace

    enum class Change
    {
        key,     // one key of the section
        section, // the whole section, as given
        update   // the whole section, made from the stored one
    };

    // Sets a key of a section, or the whole section, to what valueFor makes
    // of the section as stored.
    bool write (const juce::String& section, const juce::String& key, Change kind,
                const std::function<juce::var (const juce::var& currentSection)>& valueFor) const;
};
} // namespace tulvex
