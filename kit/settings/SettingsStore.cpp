// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsStore.h"

#include "kit/common/UuidText.h"
#include "kit/files/AtomicFile.h"
#include "kit/files/BoundedRead.h"
#include "kit/files/ProcessLock.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tulvex
{
namespace
{
    constexpr std::size_t maxSettingsBytes = 1 << 20;
    constexpr int maxSettingsDepth = 64;

    // Guards what the process keeps in memory about its settings files (the
    // changes that wait, the retry's list). Held only while
    // those are read or changed: never across a file operation or a wait.
    std::mutex& memoryLock()
    {
        static std::mutex lock;
        return lock;
    }

    bool onMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }

    struct Document
    {
        juce::var value { new juce::DynamicObject() };
        bool readable = true; // false: the file exists but cannot be read; never overwrite it
    };

    Document readDocument (const juce::File& file)
    {
        Document document;
        juce::MemoryBlock data;

        // A settings file linked in from elsewhere (a folder of dotfiles) is
        // read as before: refusing the link would make the file unreadable,
        // and an unreadable file is never written over.
        switch (BoundedRead::readFile (file, maxSettingsBytes, data, BoundedRead::Links::follow))
        {
            case BoundedRead::FileRead::ok:
            {
                juce::var parsed;
                const JsonReader::Limits limits { maxSettingsBytes, maxSettingsDepth, JsonReader::InvalidUtf8::replace };

                if (JsonReader::parse (data.getData(), data.getSize(), parsed, limits).wasOk()
                    && parsed.getDynamicObject() != nullptr)
                    document.value = parsed;

                break;
            }

            case BoundedRead::FileRead::unreadable:
                document.readable = false;
                break;

            case BoundedRead::FileRead::missing:
            case BoundedRead::FileRead::tooLarge:
                break;
        }

        return document;
    }

    bool writeDocument (const juce::File& file, juce::DynamicObject& document)
    {
        document.setProperty ("schema", 1);

        // The install's identifiers are in it: readable by its owner only.
        if (AtomicFile::writeText (file, JsonWriter::oneLine (juce::var (&document)), AtomicFile::Access::ownerOnly).failed())
            return false;

        for (const auto* legacy : { "telemetry.json", "update-check.json", "ui_scale.json" })
            file.getSiblingFile (legacy).deleteFile();

        return true;
    }

    // How long an operation waits for the inter-process lock.
    struct LockWait
    {
        int timeoutMs;       // for a lock nobody passes on (a hung process keeps it)
        int whilePassedOnMs; // in all, while other processes keep passing it on
    };

    // The calling thread. A read that misses the lock reads without it, so it
    // waits briefly. A write waits longer: the process that holds the lock
    // may be in the middle of a write that a busy disk holds up for a few
    // hundred milliseconds, and a write given up on comes too late for its
    // caller. While other processes take turns it waits longer still: on a
    // busy disk each of their turns can take most of a second, and a write
    // that waits behind two of them must not give up while it is next.
    // The message thread never waits for another process: it tries once.
    constexpr LockWait readWait { 200, 1000 };
    constexpr LockWait writeWait { 1000, 4000 };
    constexpr LockWait oneTry { 0, 0 };

    // Once the lock has been out of reach for this long without a break, a
    // process keeps it (or it is no lock at all): callers only try once.
    // Their changes wait with the others; the first attempt that gets the
    // lock ends this.
    constexpr double outOfReachMs = 1000.0;

    // Changes that wait for the lock are tried again in the background, after
    // pauses that grow from the first to the longest. Each try waits only
    // briefly, so that the last store of the process never waits long for
    // the retry to end.
    constexpr int firstRetryPauseMs = 20;
    constexpr int longestRetryPauseMs = 250;
    constexpr LockWait retryWait { 50, 50 };

    // A change that could not be written because the lock was not had. It
    // holds only what the caller changed, applied to the file as read under
    // the lock when it is finally written.
    struct PendingChange
    {
        enum class Kind
        {
            setKey,
            removeKey,
            replaceSection // with a section the caller gave, not one made from a read
        };

        Kind kind;
        juce::String section;
        juce::String key; // setKey, removeKey
        juce::var value;  // setKey: the key's value; replaceSection: the section
        std::uint64_t number = 0; // in the order kept
    };

    using Changes = std::vector<PendingChange>;

    void apply (juce::DynamicObject& document, const PendingChange& change)
    {
        const juce::Identifier name (change.section);

        if (change.kind == PendingChange::Kind::replaceSection)
        {
            document.setProperty (name, change.value.clone());
            return;
        }

        auto section = document.getProperty (name);

        if (section.getDynamicObject() == nullptr)
        {
            if (change.kind == PendingChange::Kind::removeKey)
                return;

            section = new juce::DynamicObject();
            document.setProperty (name, section);
        }

        if (change.kind == PendingChange::Kind::removeKey)
            section.getDynamicObject()->removeProperty (juce::Identifier (change.key));
        else
            section.getDynamicObject()->setProperty (juce::Identifier (change.key), change.value.clone());
    }

    void applyAll (juce::DynamicObject& document, const Changes& changes)
    {
        for (const auto& change : changes)
            apply (document, change);
    }

    bool sameValue (const juce::var& a, const juce::var& b)
    {
        // juce::var's own comparison converts (1 == "1" == true).
        return JsonWriter::oneLine (a) == JsonWriter::oneLine (b);
    }

    // The keys in which a section made by a change differs from the one it
    // was made from.
    Changes changedKeys (const juce::String& name, const juce::var& before, const juce::var& after)
    {
        Changes changes;
        auto* old = before.getDynamicObject();
        auto* made = after.getDynamicObject();

        for (const auto& property : made->getProperties())
            if (old == nullptr || ! old->hasProperty (property.name) || ! sameValue (old->getProperty (property.name), property.value))
                changes.push_back ({ PendingChange::Kind::setKey, name, property.name.toString(), property.value });

        if (old != nullptr)
            for (const auto& property : old->getProperties())
                if (! made->hasProperty (property.name))
                    changes.push_back ({ PendingChange::Kind::removeKey, name, property.name.toString(), {} });

        return changes;
    }

    //==============================================================================
    // Changes kept in a file of their own beside the settings, by a process
    // that ended while it could not get the lock. The next store of any
    // process that gets the lock applies them, key by key, to the settings
    // as it reads them, and removes the file. The file is owner-only and
    // written in one move; its name is ".settings.json.<uuid>.kept":
    //
    //   {"format": "tulvex-settings-changes", "version": 1, "changes": [
    //     {"section": "ui", "key": "scale", "value": 1.5},
    //     {"section": "ui", "key": "window", "remove": true},
    //     {"section": "updates", "replace": {...}}]}
    //
    // It comes from outside like any file: only a regular file of this user,
    // read with a bound, whole and well-formed, is applied. Any other file
    // with such a name is removed unread (or, when it says it is of a later
    // version, left to that version).
    namespace KeptChanges
    {
        constexpr const char* format = "tulvex-settings-changes";
        constexpr int version = 1;
        constexpr const char* suffix = ".kept";

        // What a process keeps is a few keys; a file far larger is none of
        // this store's. Each operation looks at the oldest few files only, so
        // that a folder filled with them never slows it down: the ones it
        // takes care of make room for the next.
        constexpr std::size_t maxBytes = 256 * 1024;
        constexpr std::size_t maxFilesAtOnce = 16;

        juce::String prefixFor (const juce::File& settingsFile)
        {
            return "." + settingsFile.getFileName() + ".";
        }

        bool isKeptFileName (const juce::File& settingsFile, const juce::String& name)
        {
            const auto prefix = prefixFor (settingsFile);
            return name.startsWith (prefix) && name.endsWith (suffix)
                   && UuidText::isDashedLowerCase (name.substring (prefix.length(), name.length() - (int) std::strlen (suffix)));
        }

        juce::var toJson (const Changes& changes)
        {
            juce::Array<juce::var> list;

            for (const auto& change : changes)
            {
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("section", change.section);

                if (change.kind == PendingChange::Kind::replaceSection)
                {
                    entry->setProperty ("replace", change.value);
                }
                else
                {
                    entry->setProperty ("key", change.key);

                    if (change.kind == PendingChange::Kind::removeKey)
                        entry->setProperty ("remove", true);
                    else
                        entry->setProperty ("value", change.value);
                }

                list.add (juce::var (entry));
            }

            auto* root = new juce::DynamicObject();
            root->setProperty ("format", format);
            root->setProperty ("version", version);
            root->setProperty ("changes", list);
            return juce::var (root);
        }

        // The changes of an entry; false when it is not one.
        bool changeFrom (const juce::var& entry, PendingChange& change)
        {
            const auto section = entry["section"];
            const auto key = entry["key"];

            if (entry.getDynamicObject() == nullptr || ! section.isString() || section.toString().isEmpty())
                return false;

            change.section = section.toString();

            if (entry.hasProperty ("replace"))
            {
                change.kind = PendingChange::Kind::replaceSection;
                change.value = entry["replace"];
                return change.value.getDynamicObject() != nullptr && ! entry.hasProperty ("key");
            }

            if (! key.isString() || key.toString().isEmpty())
                return false;

            change.key = key.toString();

            if (entry.hasProperty ("remove"))
            {
                change.kind = PendingChange::Kind::removeKey;
                return entry["remove"] == juce::var (true) && ! entry.hasProperty ("value");
            }

            change.kind = PendingChange::Kind::setKey;
            change.value = entry["value"];
            return entry.hasProperty ("value");
        }

        struct Found
        {
            juce::File file;
            enum class Kind
            {
                changes,   // well-formed: apply, then remove
                untrusted, // remove unread, or unapplied
                later      // of a later version: leave it
            } kind = Kind::untrusted;
            Changes changes;
        };

        // Whether the file is a regular file of this user with no other name,
        // seen without following a link.
        bool isOwnRegularFile (const juce::File& file)
        {
#if JUCE_WINDOWS
            return ! file.isSymbolicLink() && file.existsAsFile();
#else
            struct stat info;
            return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
                   && info.st_uid == ::geteuid() && info.st_nlink == 1;
#endif
        }

        Found read (const juce::File& file)
        {
            Found found;
            found.file = file;

            if (! isOwnRegularFile (file))
                return found;

            juce::MemoryBlock data;
            juce::var parsed;

            if (BoundedRead::readFile (file, maxBytes, data, BoundedRead::Links::refuse) != BoundedRead::FileRead::ok
                || JsonReader::parse (data.getData(), data.getSize(), parsed, { maxBytes, maxSettingsDepth }).failed()
                || parsed.getDynamicObject() == nullptr || parsed["format"] != juce::var (format))
                return found;

            const auto fileVersion = parsed["version"];

            if (! fileVersion.isInt() && ! fileVersion.isInt64())
                return found;

            if ((juce::int64) fileVersion > version)
            {
                found.kind = Found::Kind::later;
                return found;
            }

            const auto* list = parsed["changes"].getArray();

            if ((juce::int64) fileVersion != version || list == nullptr)
                return found;

            for (const auto& entry : *list)
            {
                PendingChange change { PendingChange::Kind::setKey, {}, {}, {} };

                if (! changeFrom (entry, change))
                {
                    found.changes.clear();
                    return found;
                }

                found.changes.push_back (std::move (change));
            }

            found.kind = Found::Kind::changes;
            return found;
        }

        // The oldest files of kept changes beside the settings, the oldest
        // first.
        std::vector<Found> findOldest (const juce::File& settingsFile)
        {
            std::vector<std::pair<juce::Time, juce::File>> named;
            const auto folder = settingsFile.getParentDirectory();

            if (folder.isDirectory())
                for (const auto& entry : juce::RangedDirectoryIterator (folder, false, prefixFor (settingsFile) + "*" + suffix,
                                                                         juce::File::findFilesAndDirectories))
                    if (! entry.isDirectory() && isKeptFileName (settingsFile, entry.getFile().getFileName()))
                        named.emplace_back (entry.getModificationTime(), entry.getFile());

            std::sort (named.begin(), named.end(), [] (const auto& x, const auto& y) {
                return x.first != y.first ? x.first < y.first : x.second.getFileName() < y.second.getFileName();
            });

            std::vector<Found> oldest;
            for (std::size_t i = 0; i < std::min (named.size(), maxFilesAtOnce); ++i)
                oldest.push_back (read (named[i].second));

            return oldest;
        }

        // False when the changes could not be kept in a file (then they stay
        // with the process).
        bool write (const juce::File& settingsFile, const Changes& changes)
        {
            const auto text = JsonWriter::oneLine (toJson (changes));
            const auto file = settingsFile.getSiblingFile (prefixFor (settingsFile) + UuidText::create() + suffix);
            return text.getNumBytesAsUTF8() <= maxBytes && AtomicFile::writeText (file, text, AtomicFile::Access::ownerOnly).wasOk();
        }
    } // namespace KeptChanges

    //==============================================================================
    // A lock on the settings folder itself, taken once the lock file is held.
    // The lock file can be renamed over while it is held (a tool that syncs
    // or restores dotfiles), and whoever opens it then locks the new file;
    // a folder cannot be replaced by renaming a file, so between processes of
    // this version it keeps the second one out until the first is done.
    // Older versions know only the lock file. Where folders cannot be locked
    // (some network file systems) the lock file alone guards, as before.
    class FolderLock
    {
    public:
        ~FolderLock() { leave(); }

        void leave()
        {
#if ! JUCE_WINDOWS
            if (fd >= 0)
                ::close (fd);
            fd = -1;
#endif
        }

        // False when another process held it for the whole time allowed.
        bool enter (const juce::File& folder, int timeoutMs)
        {
#if JUCE_WINDOWS
            // A named lock cannot be replaced.
            juce::ignoreUnused (folder, timeoutMs);
            return true;
#else
            fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

            if (fd < 0)
                return true;

            const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);

            for (;;)
            {
                if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                    return true;

                const auto error = errno;

                if (error == EINTR)
                    continue;

                const bool busy = error == EWOULDBLOCK;

                if (! busy || juce::Time::getMillisecondCounterHiRes() >= deadline || juce::Thread::currentThreadShouldExit())
                {
                    ::close (fd);
                    fd = -1;
                    return ! busy;
                }

                juce::Thread::sleep (1);
            }
#endif
        }

    private:
#if ! JUCE_WINDOWS
        int fd = -1; // closing it lets go
#endif
    };

    //==============================================================================
    // Which thread of the process is at a file: a re-entrant lock that can be
    // waited for with a time limit, or only tried.
    class Turn
    {
    public:
        // False when another thread kept it for the whole time allowed.
        bool take (int timeoutMs)
        {
            std::unique_lock<std::mutex> guard (lock);
            const auto me = std::this_thread::get_id();

            if (depth > 0 && owner == me)
            {
                ++depth;
                return true;
            }

            if (! free.wait_for (guard, std::chrono::milliseconds (juce::jmax (0, timeoutMs)), [this] { return depth == 0; }))
                return false;

            owner = me;
            depth = 1;
            return true;
        }

        void give()
        {
            {
                const std::lock_guard<std::mutex> guard (lock);

                if (--depth > 0)
                    return;

                owner = {};
            }

            // Every waiter looks: one whose time is up as it wakes must not
            // take the wake-up from another.
            free.notify_all();
        }

    private:
        std::mutex lock;
        std::condition_variable free;
        std::thread::id owner; // lock
        int depth = 0;         // lock
    };

    //==============================================================================
    // What this process knows about one settings file, for as long as it
    // runs.
    struct FileState
    {
        // The process's turn at the file: held for a whole operation under the
        // lock, and while waiting for it, so that the threads of the process
        // take turns among themselves and only one of them waits for other
        // processes. Re-entrant: a change function may itself read settings.
        Turn turn;
        int lockDepth = 0; // the turn's holder: > 0 while it holds the file's lock

        // When the first attempt that missed the lock since one got it began
        // (millisecond counter); 0: the last attempt got it.
        std::atomic<double> outOfReachSince { 0.0 };

        // memoryLock: the changes that wait, in the order kept.
        Changes pending;
        std::uint64_t lastNumber = 0;

        // memoryLock held.
        void keep (PendingChange change)
        {
            // A later value of a key replaces an earlier change of it, and a
            // whole section every earlier change of that section.
            pending.erase (std::remove_if (pending.begin(), pending.end(),
                                           [&] (const PendingChange& p) {
                                               return p.section == change.section
                                                      && (change.kind == PendingChange::Kind::replaceSection
                                                          || (p.kind != PendingChange::Kind::replaceSection && p.key == change.key));
                                           }),
                           pending.end());
            change.value = change.value.clone();
            change.number = ++lastNumber;
            pending.push_back (std::move (change));
        }

        // memoryLock held: what was written, up to the change numbered last,
        // waits no more (changes kept meanwhile still do).
        void forget (std::uint64_t last)
        {
            pending.erase (std::remove_if (pending.begin(), pending.end(), [last] (const PendingChange& p) { return p.number <= last; }),
                           pending.end());
        }

        // What a caller waits for the lock now.
        LockWait callerLockWait (LockWait usual) const
        {
            if (onMessageThread())
                return oneTry;

            const auto since = outOfReachSince.load();
            return since > 0.0 && juce::Time::getMillisecondCounterHiRes() - since >= outOfReachMs ? oneTry : usual;
        }
    };

    std::mutex& registryLock()
    {
        static std::mutex lock;
        return lock;
    }

    // Every settings file the process has used (a few), never removed: what
    // waits for a file outlives the stores that made it.
    std::map<juce::String, FileState>& fileStates()
    {
        static std::map<juce::String, FileState> files;
        return files;
    }

    FileState& stateOf (const juce::File& file)
    {
        const std::lock_guard<std::mutex> registered (registryLock());
        return fileStates()[file.getFullPathName()];
    }

    // What keeps changes from being saved for good, said once until the lock
    // works again.
    struct Problems
    {
        std::atomic<std::uint64_t> count { 0 };
        std::mutex textLock;
        bool said = false; // textLock
        juce::String text; // textLock

        void say (const juce::String& problem)
        {
            const std::lock_guard<std::mutex> guard (textLock);

            if (said)
                return;

            said = true;
            text = problem;
            count.fetch_add (1);
        }

        void lockWorks()
        {
            const std::lock_guard<std::mutex> guard (textLock);
            said = false;
            text.clear();
        }

        juce::String current()
        {
            const std::lock_guard<std::mutex> guard (textLock);
            return text;
        }
    };

    // The file for one operation: the process's turn at it and the
    // inter-process lock. A nested operation of the same thread (a change
    // function that reads settings) finds both held already.
    class FileLock
    {
    public:
        FileLock (const juce::File& file, FileState& s, Problems& problems, LockWait wait)
            : state (s)
        {
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto longest = juce::jmax (0, wait.timeoutMs, wait.whilePassedOnMs);

            // Another thread of the process may be waiting for the lock: a
            // thread that must not wait does not wait for it either.
            turnHeld = state.turn.take (longest);

            if (! turnHeld)
                return;

            if (state.lockDepth > 0)
            {
                ++state.lockDepth;
                counted = true;
                return;
            }

            // No folder, no file: there is nothing to guard (writes make the
            // folder first).
            if (! file.getParentDirectory().isDirectory())
                return;

            // What is left of the wait after the turn; the process's own
            // attempt may have found the lock out of reach meanwhile.
            const auto turnTaken = juce::Time::getMillisecondCounterHiRes();
            const auto usual = state.callerLockWait (wait);
            const auto left = juce::jmax (0, juce::jmax (usual.timeoutMs, usual.whilePassedOnMs) - (int) (turnTaken - started));

            lock = std::make_unique<ProcessLock> (ProcessLock::besides (file),
                                                  SettingsStore::lockNameForPath (file.getFullPathName()));

            // A thread told to stop (a client's worker while the plug-in is
            // unloaded) does not wait for another process: its change is kept.
            const auto entry = lock->tryEnter (juce::jmin (usual.timeoutMs, left), left, &juce::Thread::currentThreadShouldExit);

            if (entry == ProcessLock::Entry::held
                && ! folderLock.enter (file.getParentDirectory(),
                                       (int) (turnTaken + left - juce::Time::getMillisecondCounterHiRes())))
            {
                // Someone else is in through a lock file renamed over: as if
                // the lock were busy.
                lock->exit();
                return;
            }

            if (entry == ProcessLock::Entry::held)
            {
                state.lockDepth = 1;
                state.outOfReachSince = 0.0;
                counted = true;
                problems.lockWorks();
                return;
            }

            if (state.outOfReachSince.load() <= 0.0)
                state.outOfReachSince = juce::jmax (1.0, started);

            unusable = entry == ProcessLock::Entry::failed;

            if (unusable)
                problems.say ("Settings are not saved: their lock file cannot be used (" + lock->getFailure()
                              + "). Remove it, and they are saved again.");
        }

        ~FileLock()
        {
            if (counted)
                --state.lockDepth;

            folderLock.leave();

            if (lock != nullptr && lock->isHeld())
                lock->exit();

            if (turnHeld)
                state.turn.give();
        }

        bool isLocked() const { return counted; }

        // The lock file cannot be a lock (see ProcessLock::getFailure).
        bool isUnusable() const { return unusable; }

    private:
        FileState& state;
        bool turnHeld = false;
        bool counted = false;
        bool unusable = false;
        std::unique_ptr<ProcessLock> lock; // only the outermost operation of the thread enters it
        FolderLock folderLock;             // with it

        JUCE_DECLARE_NON_COPYABLE (FileLock)
    };

    // The settings as an operation sees them: the file, with what other
    // processes kept beside it and what this process keeps on top.
    struct View
    {
        Document document;
        std::vector<KeptChanges::Found> kept;    // beside it when read
        std::uint64_t lastPending = 0;           // the last change of this process shown
    };

    View readView (const juce::File& file, FileState& state)
    {
        View view;
        view.document = readDocument (file);
        view.kept = KeptChanges::findOldest (file);

        if (! view.document.readable)
            return view;

        auto& object = *view.document.value.getDynamicObject();

        for (const auto& kept : view.kept)
            if (kept.kind == KeptChanges::Found::Kind::changes)
                applyAll (object, kept.changes);

        const std::lock_guard<std::mutex> inMemory (memoryLock());
        applyAll (object, state.pending);
        view.lastPending = state.lastNumber;
        return view;
    }

    // With the lock held: writes the view's document. Then the changes the
    // process showed, and the kept files applied, wait no more.
    bool commit (const juce::File& file, FileState& state, View& view)
    {
        if (! writeDocument (file, *view.document.value.getDynamicObject()))
            return false;

        for (const auto& kept : view.kept)
            if (kept.kind != KeptChanges::Found::Kind::later)
                kept.file.deleteFile();

        const std::lock_guard<std::mutex> inMemory (memoryLock());
        state.forget (view.lastPending);
        return true;
    }

    // With the lock held: files beside the settings that are to be removed,
    // or applied and removed, are taken care of by writing the settings.
    bool keptFilesToTakeCareOf (const View& view)
    {
        return std::any_of (view.kept.begin(), view.kept.end(),
                            [] (const KeptChanges::Found& kept) { return kept.kind != KeptChanges::Found::Kind::later; });
    }

    enum class Waiting
    {
        nothing, // everything is written
        busy,    // the lock was not had, or the write failed: another try may do
        stuck    // the lock file cannot be a lock, or the file cannot be read: waiting does not help
    };

    bool hasPending (FileState& state)
    {
        const std::lock_guard<std::mutex> inMemory (memoryLock());
        return ! state.pending.empty();
    }

    // Writes the changes that wait, applied to the file as read under its
    // lock.
    Waiting writeWaiting (const juce::File& file, Problems& problems, LockWait wait)
    {
        auto& state = stateOf (file);

        if (! hasPending (state))
            return Waiting::nothing;

        if (AtomicFile::createFolder (file.getParentDirectory(), AtomicFile::Access::ownerOnly).failed())
            return Waiting::busy;

        const FileLock lock (file, state, problems, wait);
        if (! lock.isLocked())
            return lock.isUnusable() ? Waiting::stuck : Waiting::busy;

        auto view = readView (file, state);
        if (! view.document.readable)
            return Waiting::stuck;

        return commit (file, state, view) ? Waiting::nothing : Waiting::busy;
    }

    // Keeps what waits in a file of its own beside the settings, for the next
    // store of any process; true when nothing waits any more.
    bool keepInFile (const juce::File& file)
    {
        auto& state = stateOf (file);
        Changes changes;
        std::uint64_t last = 0;
        {
            const std::lock_guard<std::mutex> inMemory (memoryLock());
            changes = state.pending;
            last = state.lastNumber;
        }

        if (changes.empty())
            return true;

        if (AtomicFile::createFolder (file.getParentDirectory(), AtomicFile::Access::ownerOnly).failed() || ! KeptChanges::write (file, changes))
            return false;

        const std::lock_guard<std::mutex> inMemory (memoryLock());
        state.forget (last);
        return true;
    }

    // The namespace's folder levels, without empty ones.
    juce::StringArray namespaceLevels (const juce::String& settingsNamespace)
    {
        auto tokens = juce::StringArray::fromTokens (settingsNamespace, "/\\", "");
        tokens.removeEmptyStrings (false);
        return tokens;
    }
} // namespace

//==============================================================================
// Shared by every store of one namespace in the process: the retry of the
// files with changes that wait, and what keeps them from being saved.
class SettingsStore::Shared
{
public:
    Shared() = default;

    // The last store of the namespace in the process goes (the plug-in is
    // being unloaded): the retry stops, and what still waits gets one more
    // try. What that does not write is kept in a file of its own beside the
    // settings, so that the unload never waits for another process and the
    // next store of any process writes it.
    ~Shared()
    {
        retry.reset();

        juce::Array<juce::File> files;
        {
            const std::lock_guard<std::mutex> inMemory (memoryLock());
            files.swapWith (waitingFiles);
        }

        for (const auto& file : files)
            if (writeWaiting (file, problems, oneTry) != Waiting::nothing)
                keepInFile (file);
    }

    // Changes for the file wait; they are tried again soon.
    void retrySoon (const juce::File& file)
    {
        const std::lock_guard<std::mutex> inMemory (memoryLock());

        if (! waitingFiles.contains (file))
            waitingFiles.add (file);

        if (retry == nullptr)
            retry = std::make_unique<Retry> (*this);

        retry->startThread();
        retry->notify();
    }

    Problems problems;

private:
    class Retry : public juce::Thread
    {
    public:
        explicit Retry (Shared& s)
            : juce::Thread ("SettingsRetry")
            , shared (s)
        {}

        ~Retry() override
        {
            signalThreadShouldExit();
            notify();
            waitForThreadToExit (-1); // each step below is bounded
        }

        void run() override
        {
            auto pauseMs = firstRetryPauseMs;

            while (! threadShouldExit())
            {
                juce::Array<juce::File> files;
                {
                    const std::lock_guard<std::mutex> inMemory (memoryLock());
                    files = shared.waitingFiles;
                }

                bool written = false;

                for (const auto& file : files)
                {
                    if (writeWaiting (file, shared.problems, retryWait) == Waiting::nothing)
                    {
                        auto& state = stateOf (file);
                        const std::lock_guard<std::mutex> inMemory (memoryLock());

                        // Changes kept meanwhile keep the file in the list.
                        if (state.pending.empty())
                            shared.waitingFiles.removeFirstMatchingValue (file);

                        written = true;
                    }
                }

                bool stillWaiting = false;
                {
                    const std::lock_guard<std::mutex> inMemory (memoryLock());
                    stillWaiting = ! shared.waitingFiles.isEmpty();
                }

                if (! stillWaiting)
                {
                    pauseMs = firstRetryPauseMs;
                    wait (-1); // until retrySoon or the end
                    continue;
                }

                if (files.isEmpty() || written)
                    pauseMs = firstRetryPauseMs;

                wait (pauseMs);
                pauseMs = juce::jmin (pauseMs * 2, longestRetryPauseMs);
            }
        }

    private:
        Shared& shared;
    };

    juce::Array<juce::File> waitingFiles; // memoryLock
    std::unique_ptr<Retry> retry;         // made and started under memoryLock

    JUCE_DECLARE_NON_COPYABLE (Shared)
};

SettingsStore::SettingsStore (const juce::String& ns)
    : settingsNamespace (ns)
{
    const auto levels = namespaceLevels (settingsNamespace);

    if (levels.isEmpty())
        return;

    // Made before the first store, so that they outlive every store, static
    // ones included.
    memoryLock();
    fileStates();

    static std::map<juce::String, std::weak_ptr<Shared>> namespaces;
    const std::lock_guard<std::mutex> registered (registryLock());
    auto& registration = namespaces[levels.joinIntoString ("/")];
    shared = registration.lock();

    if (shared == nullptr)
    {
        shared = std::make_shared<Shared>();
        registration = shared;
    }
}

juce::File SettingsStore::getSettingsFile() const
{
    const auto levels = namespaceLevels (settingsNamespace);

    if (levels.isEmpty())
        return {};

    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    for (const auto& level : levels)
        folder = folder.getChildFile (level);

    return folder.getChildFile ("settings.json");
}

juce::String SettingsStore::lockNameForPath (const juce::String& fullPathText)
{
    juce::uint64 hash = 0;

    for (auto p = fullPathText.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101 + (juce::uint64) p.getAndAdvance();

    return "tulvex-settings-" + juce::String::toHexString (hash);
}

juce::String SettingsStore::getLockName() const
{
    return lockNameForPath (getSettingsFile().getFullPathName());
}

juce::String SettingsStore::getProblem() const
{
    return shared != nullptr ? shared->problems.current() : juce::String();
}

std::uint64_t SettingsStore::getProblemCount() const noexcept
{
    return shared != nullptr ? shared->problems.count.load() : 0;
}

juce::var SettingsStore::getSection (const juce::String& section) const
{
    const auto file = getSettingsFile();

    if (section.isEmpty() || file == juce::File())
        return {};

    auto& state = stateOf (file);

    // Changes that an earlier store could not write before it went wait
    // for the lock again.
    if (hasPending (state))
        shared->retrySoon (file);

    juce::var document;
    {
        // Reads take the lock too, so that a reader never holds the file open
        // while another process replaces it (Windows refuses that). When the
        // lock cannot be had, the file is read without it: writers replace it
        // in one move, so the read still sees a whole file.
        const FileLock lock (file, state, shared->problems, state.callerLockWait (readWait));
        auto view = readView (file, state);

        // Changes that other processes kept beside the file are written now.
        if (lock.isLocked() && view.document.readable && keptFilesToTakeCareOf (view))
            commit (file, state, view);

        document = view.document.value;
    }

    const auto value = document.getProperty (juce::Identifier (section), {});
    return value.getDynamicObject() != nullptr ? value : juce::var();
}

double SettingsStore::getDouble (const juce::String& section, const juce::String& key, double defaultValue) const
{
    if (key.isEmpty())
        return defaultValue;

    const auto value = getSection (section).getProperty (juce::Identifier (key), {});
    return (value.isDouble() || value.isInt() || value.isInt64()) ? (double) value : defaultValue;
}

bool SettingsStore::write (const juce::String& section, const juce::String& key, Change kind,
                           const std::function<juce::var (const juce::var& currentSection)>& valueFor) const
{
    const auto file = getSettingsFile();

    if (file == juce::File())
        return false;

    auto& state = stateOf (file);

    if (AtomicFile::createFolder (file.getParentDirectory(), AtomicFile::Access::ownerOnly).failed())
        return false;

    const FileLock lock (file, state, shared->problems, state.callerLockWait (writeWait));

    auto view = readView (file, state);
    if (! view.document.readable)
        return false;

    auto& object = *view.document.value.getDynamicObject();

    auto current = object.getProperty (juce::Identifier (section));
    if (current.getDynamicObject() == nullptr)
        current = juce::var();

    const auto value = valueFor (current);

    if (kind != Change::key && value.getDynamicObject() == nullptr)
        return false;

    Changes changes;

    if (kind == Change::key)
        changes.push_back ({ PendingChange::Kind::setKey, section, key, value });
    else if (kind == Change::section || lock.isLocked())
        changes.push_back ({ PendingChange::Kind::replaceSection, section, {}, value });
    else
        // Made from a read without the lock: only the keys the change made
        // differ wait, so that the other values it was made from are never
        // written back over newer ones.
        changes = changedKeys (section, current, value);

    if (! lock.isLocked())
    {
        if (changes.empty())
            return false;

        {
            const std::lock_guard<std::mutex> inMemory (memoryLock());

            for (auto& change : changes)
                state.keep (std::move (change));
        }

        shared->retrySoon (file);
        return false;
    }

    applyAll (object, changes);
    return commit (file, state, view);
}

bool SettingsStore::setProperty (const juce::String& section, const juce::String& key, const juce::var& value) const
{
    if (section.isEmpty() || key.isEmpty())
        return false;

    return write (section, key, Change::key, [&value] (const juce::var&) { return value; });
}

bool SettingsStore::setSection (const juce::String& section, const juce::var& object) const
{
    if (section.isEmpty() || object.getDynamicObject() == nullptr)
        return false;

    return write (section, {}, Change::section, [&object] (const juce::var&) { return object; });
}

bool SettingsStore::updateSection (const juce::String& section,
                                   const std::function<juce::var (const juce::var& current)>& change) const
{
    if (section.isEmpty())
        return false;

    return write (section, {}, Change::update, change);
}
} // namespace tulvex
