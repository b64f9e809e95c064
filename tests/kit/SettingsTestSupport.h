// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the settings store share: stores whose calls are made off
// the message thread, other processes of the user that use the settings (this
// test program run again as a child), the files of kept changes beside the
// settings, records of when a key was changed, and links made as a tool that
// keeps dotfiles makes them.
#pragma once

#include "kit/settings/SettingsStore.h"

#include "KitTestSupport.h"
#include "kit/common/UuidText.h"
#include "kit/json/JsonWriter.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#if ! JUCE_WINDOWS
#include "kit/files/ProcessLock.h"
#include "tests/support/LockHoldingProcess.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace SettingsTest
{
using tulvex::SettingsStore;

// Sets count keys "<prefix>0".. of the section "shared", each call once as a
// caller makes it; returns how many calls were told the change is written.
int writeSharedKeys (const juce::String& settingsNamespace, const juce::String& keyPrefix, int count);

// A store whose calls are made as a client's worker makes them, off the
// message thread.
struct WorkerStore
{
    explicit WorkerStore (const juce::String& settingsNamespace)
        : store (settingsNamespace)
    {}

    juce::var getSection (const juce::String& section) const
    {
        return offTheMessageThread ([&] { return store.getSection (section); });
    }

    double getDouble (const juce::String& section, const juce::String& key, double defaultValue) const
    {
        return offTheMessageThread ([&] { return store.getDouble (section, key, defaultValue); });
    }

    bool setProperty (const juce::String& section, const juce::String& key, const juce::var& value) const
    {
        return offTheMessageThread ([&] { return store.setProperty (section, key, value); });
    }

    bool setSection (const juce::String& section, const juce::var& object) const
    {
        return offTheMessageThread ([&] { return store.setSection (section, object); });
    }

    bool updateSection (const juce::String& section, const std::function<juce::var (const juce::var&)>& change) const
    {
        return offTheMessageThread ([&] { return store.updateSection (section, change); });
    }

    juce::File getSettingsFile() const { return store.getSettingsFile(); }
    juce::String getLockName() const { return store.getLockName(); }
    juce::String getProblem() const { return store.getProblem(); }
    std::uint64_t getProblemCount() const { return store.getProblemCount(); }
    juce::String getLastSaid() const { return store.getLastSaid(); }

    const SettingsStore store;
};

// A settings namespace of the test's own, a store of it and its file.
struct SettingsFile : ::testing::Test
{
    ScopedSettingsNamespace scope;
    WorkerStore store { scope.name };
    juce::File file = store.getSettingsFile();
};

// A writer in another process: this test program started with the writer flag.
struct WriterProcess
{
    juce::ChildProcess process;
    bool started = false;

    WriterProcess (const juce::String& settingsNamespace, const juce::String& prefix, int count);

    // The number of calls it was told were written; -1 when it did not end.
    int written();
};

// Another process of the user that uses the settings: this test program
// started with the script flag and the steps to take (see KitTestSupport.h).
struct ScriptProcess
{
    juce::ChildProcess process;
    bool started = false;

    ScriptProcess (const juce::String& settingsNamespace, const juce::StringArray& steps);

    // What it printed, once it has ended, a line for each step that says
    // something, joined by " | "; "<did not end>" when it did not within a
    // minute.
    juce::String lines();

    // The lines one by one.
    juce::StringArray lineList();
};

// The number of keys in the section "shared", read as another process would
// until there are as many as expected (or a minute has passed). What a call
// that missed the lock on a busy machine kept is written after it: by its
// process's retry or, when that process ended first, by the next store to
// take up what it kept beside the settings.
int sharedKeysOnceWritten (const juce::String& settingsNamespace, int expected);

// The files that hold changes kept for a later store, beside the settings.
juce::Array<juce::File> keptFiles (const juce::File& settingsFile);

// The files kept beside the settings whose text holds the given text.
juce::Array<juce::File> keptFilesHolding (const juce::File& settingsFile, const juce::String& text);

// Waits until no file of kept changes is left beside the settings (or 30 s
// have passed), using the store as a host does meanwhile.
bool keptFilesTakenCareOf (const SettingsStore& store, int left = 0);

inline const juce::Time anHourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);

// A record's text for a moment: its milliseconds, then a tie-break of 0.
juce::String stampAt (juce::int64 ms);

inline juce::int64 nowMs()
{
    return juce::Time::currentTimeMillis();
}

inline constexpr juce::int64 aYearMs = 366LL * 24 * 3600 * 1000;

// The usage-data opt-out as the telemetry client makes it: the whole section,
// from the section as read.
juce::var optedOut (const juce::var& current);

juce::var storedValue (const juce::File& settingsFile, const char* section, const char* key);

// A file of kept changes as a process that ended while another held the
// lock leaves it, holding the given entries (JSON objects, comma-separated).
juce::File keepChanges (const juce::File& settingsFile, const juce::String& entries);

// The name such a file takes beside the settings file, a new one each call,
// and what it holds.
juce::File newKeptChangesFile (const juce::File& settingsFile);
juce::String keptChangesText (const juce::String& entries);

// Makes link a symbolic link to the file target, as a tool that keeps
// dotfiles makes it; false when this user may not make one. Wine makes none
// (its CreateSymbolicLinkW does nothing and says it worked): there the host
// system's ln makes a POSIX link, which wine follows without showing it as a
// link, as it does with one a user made.
bool makeFileLink (const juce::File& target, const juce::File& link);

// Gives a file a second name (a hard link).
bool makeSecondName (const juce::File& file, const juce::File& secondName);

// Whether link is still a link that leads to target. On Windows: opened, it
// is found where target is (under wine a POSIX link shows no other sign).
bool leadsTo (const juce::File& link, const juce::File& target);

// Another program of the user that holds the settings file's lock until it
// is released, as a host that hangs while it holds the lock: on POSIX a
// program of its own that locks the lock file (LockHoldingProcess); on
// Windows, where the lock is a named one, this test program started with
// lockHolderFlag, which makes a file once it holds the lock and lets go once
// the test makes another. A holder that ends otherwise than by its release
// fails the test.
class SettingsLockHolder
{
public:
    explicit SettingsLockHolder (const juce::File& settingsFile);
    ~SettingsLockHolder() { release(); }

    bool isHolding() const { return holding; }
    void release();

private:
#if JUCE_WINDOWS
    TempFolder signals;
    juce::ChildProcess process;
    bool started = false;
    bool holding = false;

    juce::File holdingFile() const { return signals.folder.getChildFile ("holding"); }
    juce::File releaseFile() const { return signals.folder.getChildFile ("release"); }
#else
    LockHoldingProcess holder;
    bool holding = false;
#endif

    JUCE_DECLARE_NON_COPYABLE (SettingsLockHolder)
};

#if ! JUCE_WINDOWS
// Whether this process has the file open (a thread that waits for its lock
// has it open).
bool isOpenHere (const juce::String& path);

// Renames a fresh file over a path again and again, about once a
// millisecond, as a tool that syncs or restores dotfiles might now and then.
class FreshFileRenamer
{
public:
    explicit FreshFileRenamer (const juce::File& target)
        : thread ([this, target] {
            const auto fresh = target.getSiblingFile ("renamer-fresh");
            while (! stopped)
            {
                const auto fd = ::open (fresh.getFullPathName().toRawUTF8(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
                if (fd >= 0)
                    ::close (fd);
                if (::rename (fresh.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
                    ++renames;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        })
    {}

    ~FreshFileRenamer() { stop(); }

    void stop()
    {
        stopped = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> renames { 0 };

private:
    std::atomic<bool> stopped { false };
    std::thread thread;
};

// Counts what happens to one name, or to the names that match, in a folder
// (inotify), for as long as it lives.
class NameWatch
{
public:
    NameWatch (const juce::File& folder, const juce::String& name, std::uint32_t events);
    NameWatch (const juce::File& folder, std::function<bool (const juce::String&)> matches, std::uint32_t events);
    ~NameWatch();

    // The events for the name since the last call.
    int count();

private:
    std::function<bool (const juce::String&)> matches;
    int fd = -1;
};
#endif
} // namespace SettingsTest
