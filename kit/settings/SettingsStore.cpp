// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsStore.h"

#include "kit/files/AtomicFile.h"
#include "kit/files/BoundedRead.h"
#include "kit/files/ProcessLock.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"
#include "kit/settings/FileTurn.h"
#include "kit/settings/SettingsChanges.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#if JUCE_WINDOWS
#include "kit/common/WindowsApi.h"
#else
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tulvex
{
namespace
{
    using SettingsChanges::Change;
    using SettingsChanges::Changes;
    using SettingsChanges::Stamp;
    namespace Kept = SettingsChanges::Kept;

    // What the store writes it must read back: a file above this is never
    // written, and one found above it is not read (nor written over).
    constexpr std::size_t maxSettingsBytes = 1 << 20;
    constexpr int maxSettingsDepth = 64;

    // Guards what the process keeps in memory about its settings files (the
    // changes that wait, what is known of the kept ones, the files in use).
    // Held only while those are read or changed: never across a file
    // operation or a wait.
    std::mutex& memoryLock()
    {
        static std::mutex lock;
        return lock;
    }

    bool onMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }

    // (Not a juce::String: a static store's last write runs while the
    // process's statics go.)
    constexpr const char* notSaved = "Settings are not saved: ";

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
                const auto read = JsonReader::parse (data.getData(), data.getSize(), parsed, limits);

                if (read.wasOk() && parsed.getDynamicObject() != nullptr)
                {
                    document.value = parsed;
                }
                else if (juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize()).trim().isNotEmpty())
                {
                    // (An empty file holds nothing to keep.)
                    document.defect = read.failed() ? read.getErrorMessage() : juce::String ("it holds no JSON object");
                    document.original = std::move (data);
                }

                break;
            }

            case BoundedRead::FileRead::unreadable:
                document.problem = notSaved + file.getFullPathName() + " cannot be read, and is left as it is.";
                break;

            case BoundedRead::FileRead::tooLarge:
                // Settings never are that large: whatever made it, replacing
                // it would lose every setting it holds.
                document.problem = notSaved + file.getFullPathName()
                                   + " is larger than 1 MiB, more than they can be, and is left as it is. Remove it, and they are saved again.";
                break;

            case BoundedRead::FileRead::missing:
                break;
        }

        return document;
    }

    juce::String defectProblem (const juce::File& file, const Document& document)
    {
        return "Settings are not read: " + file.getFullPathName() + " is no settings file (" + document.defect
               + "). The defaults are used; the next change keeps the file aside and starts afresh.";
    }

    // The document as written on disk; nothing when it would be larger than
    // a read takes.
    std::optional<juce::String> textOf (const juce::var& document)
    {
        document.getDynamicObject()->setProperty ("schema", 1);
        auto text = JsonWriter::oneLine (document);

        if (text.getNumBytesAsUTF8() > maxSettingsBytes)
            return std::nullopt;

        return text;
    }

    bool fitsOnDisk (const juce::var& document)
    {
        // Measured as written, without adding "schema" to the document here:
        // where it is missing, it is appended when the document is written.
        constexpr std::size_t schemaBytes = sizeof (", \"schema\": 1") - 1;
        const auto bytes = JsonWriter::oneLine (document).getNumBytesAsUTF8();
        return bytes + (document.hasProperty ("schema") ? 0 : schemaBytes) <= maxSettingsBytes;
    }

    // A change that waits, and whether it is this process's own (a change of
    // another process, kept beside the file, is not this process's to say).
    struct Candidate
    {
        const Change* change;
        bool own;
    };

    // Sorts changes into the order they were made.
    void sortByStamp (std::vector<Candidate>& changes)
    {
        std::stable_sort (changes.begin(), changes.end(), [] (const Candidate& a, const Candidate& b) { return a.change->stamp < b.change->stamp; });
    }

    // Applies the changes from the given one on, in the order they were made;
    // the own ones that a later change on record left out go to overruled.
    juce::var withChanges (const juce::var& document, const std::vector<Candidate>& sorted, std::size_t from, Changes* overruled)
    {
        auto result = document.clone();

        for (auto i = from; i < sorted.size(); ++i)
            if (! SettingsChanges::apply (*result.getDynamicObject(), *sorted[i].change) && sorted[i].own && overruled != nullptr)
                overruled->push_back (*sorted[i].change);

        return result;
    }

    // The document with the changes that wait applied, within what a read
    // takes. When they do not all fit, the latest go in first (the latest
    // change of each key before any older one), and the oldest ones that do
    // not fit are left out. The fit is measured a few times whatever the
    // number of changes (the latest that fit are found by halving).
    juce::var withChangesWithinBound (const juce::var& document, const std::vector<Candidate>& sorted, Changes& leftOut, Changes& overruled)
    {
        auto all = withChanges (document, sorted, 0, &overruled);

        if (sorted.empty() || fitsOnDisk (all))
            return all;

        // The changes from `fits` on fit; those from `fails` on do not.
        std::size_t fails = 0, fits = sorted.size();

        while (fits - fails > 1)
        {
            const auto middle = fails + (fits - fails) / 2;

            if (fitsOnDisk (withChanges (document, sorted, middle, nullptr)))
                fits = middle;
            else
                fails = middle;
        }

        for (std::size_t i = 0; i < fits; ++i)
            leftOut.push_back (*sorted[i].change);

        overruled.clear();
        return withChanges (document, sorted, fits, &overruled);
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
    // The message thread never waits for another process: a read tries
    // once, and a write hands its change to the store's own thread.
    constexpr LockWait readWait { 200, 1000 };
    constexpr LockWait writeWait { 1000, 4000 };
    constexpr LockWait oneTry { 0, 0 };

    // Once the lock has been out of reach for this long without a break, a
    // process keeps it (or it is no lock at all): callers only try once.
    // Their changes wait with the others; the first attempt that gets the
    // lock ends this.
    constexpr double outOfReachMs = 1000.0;

    // Changes that wait for the lock are tried again by the store's own
    // thread, after pauses that grow from the first to the longest. Each try
    // waits only briefly, so that the last store of the process never waits
    // long for the thread to end.
    constexpr int firstRetryPauseMs = 20;
    constexpr int longestRetryPauseMs = 250;
    constexpr LockWait retryWait { 50, 50 };

    // A write that failed (a full disk) is tried again after pauses that
    // grow to a few seconds; one that can never work (a folder of another
    // user, a file that cannot be read) waits for the next call, or a long
    // while.
    constexpr int longestFailedWritePauseMs = 4000;
    constexpr int stuckPauseMs = 60000;

    // Files of kept changes are looked for by the store's own thread, never
    // by a caller: when the settings are first used in the process, and again
    // when they are used a while later. One pass of that thread lists at
    // most maxListed names, reads at most maxKnown files (and maxKnownBytes),
    // and writes them in one step; the next pass goes on with the rest. A
    // folder full of them
    // costs callers nothing.
    constexpr double listAgainAfterMs = 1000.0;
    constexpr int maxListed = 4096;
    constexpr std::size_t maxKnown = 32;

    // One pass reads kept changes up to about this many bytes (one file at
    // least): what it writes, and what every read of the process applies
    // meanwhile, stays that small whatever the files hold.
    constexpr std::size_t maxKnownBytes = SettingsChanges::Kept::maxKeptBytes;

    bool sameValue (const juce::var& a, const juce::var& b)
    {
        // juce::var's own comparison converts (1 == "1" == true).
        return JsonWriter::oneLine (a) == JsonWriter::oneLine (b);
    }

    // The keys in which a section made by a change differs from the one it
    // was made from.
    Changes changedKeys (const juce::String& name, const juce::var& before, const juce::var& after, Stamp stamp)
    {
        Changes changes;
        auto* old = before.getDynamicObject();
        auto* made = after.getDynamicObject();

        for (const auto& property : made->getProperties())
            if (old == nullptr || ! old->hasProperty (property.name) || ! sameValue (old->getProperty (property.name), property.value))
                changes.push_back ({ Change::Kind::setKey, name, property.name.toString(), property.value, stamp });

        if (old != nullptr)
            for (const auto& property : old->getProperties())
                if (! made->hasProperty (property.name))
                    changes.push_back ({ Change::Kind::removeKey, name, property.name.toString(), {}, stamp });

        return changes;
    }

    // Why the settings' folder cannot take them: it cannot be made, or it is
    // another user's (a host once run with sudo, a shared folder) or cannot
    // be made the owner's alone. Nothing is written into such a folder, not
    // even the lock file. Empty when it is fine.
    juce::String folderProblem (const juce::File& file)
    {
        const auto made = AtomicFile::createFolder (file.getParentDirectory(), AtomicFile::Access::ownerOnly);
        return made.failed() ? notSaved + made.getErrorMessage() : juce::String();
    }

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
    // A change that waits for the lock, numbered in the order kept.
    struct Waiting
    {
        Change change;
        juce::uint64 number = 0;
    };

    // What this process knows of the files of kept changes beside one
    // settings file. memoryLock.
    struct KeptBeside
    {
        juce::Array<juce::File> listed;            // not read yet
        std::vector<Kept::Found> known;            // read: written once the lock is had, shown by reads meanwhile
        std::size_t knownBytes = 0;                // the size of their files
        std::set<juce::String> leftAlone;          // never read again: of a later version (left to it), or not removable
        bool listAgain = true;                     // the store's thread lists at its next pass
        double listedAtMs = -listAgainAfterMs;     // millisecond counter
    };

    // What this process knows about one settings file, for as long as it
    // runs.
    struct FileState
    {
        // The process's turn at the file: held for a whole operation under the
        // lock, and while waiting for it, so that the threads of the process
        // take turns among themselves and only one of them waits for other
        // processes. Re-entrant: a change function may itself read settings.
        FileTurn turn;
        int lockDepth = 0; // the turn's holder: > 0 while it holds the file's lock

        // When the first attempt that missed the lock since one got it began
        // (millisecond counter); 0: the last attempt got it.
        std::atomic<double> outOfReachSince { 0.0 };

        // memoryLock: the changes of this process that wait, and what it
        // knows of the ones kept beside the file.
        std::vector<Waiting> pending;
        juce::uint64 lastNumber = 0;
        KeptBeside kept;

        // memoryLock held. A change replaces the earlier ones it makes
        // pointless (an earlier value of its key, every earlier change of a
        // section it replaces whole).
        void keep (Change change)
        {
            pending.erase (std::remove_if (pending.begin(), pending.end(),
                                           [&] (const Waiting& p) {
                                               return SettingsChanges::supersedes (change, p.change) && p.change.stamp <= change.stamp;
                                           }),
                           pending.end());
            change.value = change.value.clone();
            pending.push_back ({ std::move (change), ++lastNumber });
        }

        // memoryLock held: what was written, up to the change numbered last,
        // waits no more (changes kept meanwhile still do).
        void forget (juce::uint64 last)
        {
            pending.erase (std::remove_if (pending.begin(), pending.end(), [last] (const Waiting& p) { return p.number <= last; }),
                           pending.end());
        }

        // memoryLock held.
        bool somethingWaits() const { return ! pending.empty() || ! kept.known.empty(); }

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

    // What keeps changes from being saved, said once for as long as it
    // lasts, and what happened to a change that is not saved as it was made
    // (refused, kept aside, left out), said once when it happens.
    struct Problems
    {
        // What ends a problem: the lock had and the file read, or only a
        // write that worked (a full disk lets reads through).
        enum class Until
        {
            usable,
            written
        };

        std::atomic<juce::uint64> count { 0 };
        std::mutex textLock;
        juce::String text;    // textLock: the problem that lasts
        Until until = Until::usable;
        juce::String lastSaid; // textLock: for the owner that shows what was said

        void note (const juce::String& problem, Until endedBy = Until::usable)
        {
            const std::lock_guard<std::mutex> guard (textLock);
            replace (problem, endedBy);
        }

        // The file is no settings document: said unless a write that failed
        // is, which waits for the same file and says why it is not replaced
        // (taking turns with it, each would be said again at every try).
        void noteDefect (const juce::String& problem)
        {
            const std::lock_guard<std::mutex> guard (textLock);

            if (until != Until::written || text.isEmpty())
                replace (problem, Until::usable);
        }

        void say (const juce::String& notice)
        {
            const std::lock_guard<std::mutex> guard (textLock);
            lastSaid = notice;
            count.fetch_add (1);
        }

        // The settings were found usable: the lock was had and the file read.
        void clearAfterRead()
        {
            const std::lock_guard<std::mutex> guard (textLock);

            if (until == Until::usable)
                text.clear();
        }

        // The file was written.
        void clearAfterWrite()
        {
            const std::lock_guard<std::mutex> guard (textLock);
            text.clear();
        }

        juce::String current()
        {
            const std::lock_guard<std::mutex> guard (textLock);
            return text;
        }

        juce::String said()
        {
            const std::lock_guard<std::mutex> guard (textLock);
            return lastSaid;
        }

    private:
        // textLock held.
        void replace (const juce::String& problem, Until endedBy)
        {
            if (text == problem)
                return;

            text = problem;
            until = endedBy;
            lastSaid = problem;
            count.fetch_add (1);
        }
    };

    // The file for one operation: the process's turn at it and the
    // inter-process lock. A nested operation of the same thread (a change
    // function that reads settings) finds both held already.
    class FileLock
    {
    public:
        // A write makes the folder; a read only locks a folder that is there.
        enum class Folder
        {
            make,
            whenThere
        };

        FileLock (const juce::File& file, FileState& s, LockWait wait, Folder folder)
            : state (s)
        {
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto longest = juce::jmax (0, wait.timeoutMs, wait.whilePassedOnMs);

            // Another thread of the process may be waiting for the lock: a
            // thread that must not wait does not wait for it either, and one
            // told to exit stops waiting.
            turnHeld = state.turn.take (longest);

            if (! turnHeld)
                return;

            if (state.lockDepth > 0)
            {
                ++state.lockDepth;
                counted = true;
                return;
            }

            // No folder, no file: there is nothing to guard.
            if (folder == Folder::whenThere && ! file.getParentDirectory().isDirectory())
                return;

            // The lock file lives in the folder: a folder this user does not
            // control gets none.
            problemText = folderProblem (file);

            if (problemText.isNotEmpty())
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
                return;
            }

            if (state.outOfReachSince.load() <= 0.0)
                state.outOfReachSince = juce::jmax (1.0, started);

            if (entry == ProcessLock::Entry::failed)
            {
                problemText = juce::String (notSaved) + "their lock file cannot be used (" + lock->getFailure()
                              + "). Remove it, and they are saved again.";
                lockFileRefused = true;
            }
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

        // Why the lock cannot be had at all (the folder or the lock file
        // cannot be used); empty when it is only busy, or was had.
        juce::String problem() const { return problemText; }

        // The problem is the lock file's (someone may remove it), not the
        // folder's.
        bool isLockFileProblem() const { return lockFileRefused; }

    private:
        FileState& state;
        bool turnHeld = false;
        bool counted = false;
        bool lockFileRefused = false;
        juce::String problemText;
        std::unique_ptr<ProcessLock> lock; // only the outermost operation of the thread enters it
        FolderLock folderLock;             // with it

        JUCE_DECLARE_NON_COPYABLE (FileLock)
    };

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

    WaitingNow waitingOf (FileState& state, Include include)
    {
        WaitingNow waiting;
        const std::lock_guard<std::mutex> inMemory (memoryLock());

        for (const auto& change : state.pending)
            waiting.pending.push_back (change.change);

        if (include == Include::allWaiting)
            for (const auto& known : state.kept.known)
            {
                waiting.kept.push_back (known);
                waiting.keptRead.add (known.file);
            }

        waiting.lastPending = state.lastNumber;
        return waiting;
    }

    // The document with the changes that wait, and those made by the call
    // (made: this process's own, the latest).
    View settle (Document document, const WaitingNow& waiting, Bound bound, const Changes& made = {})
    {
        View view;
        view.document = std::move (document);

        if (! view.document.readable())
            return view;

        view.keptRead = waiting.keptRead;
        view.lastPending = waiting.lastPending;

        std::vector<Candidate> changes;

        for (const auto& change : waiting.pending)
            changes.push_back ({ &change, true });

        for (const auto& found : waiting.kept)
            for (const auto& change : found.changes)
                changes.push_back ({ &change, false });

        for (const auto& change : made)
            changes.push_back ({ &change, true });

        sortByStamp (changes);

        if (bound == Bound::onDisk)
            view.document.value = withChangesWithinBound (view.document.value, changes, view.leftOut, view.overruled);
        else
            view.document.value = withChanges (view.document.value, changes, 0, nullptr);

        return view;
    }

    View settle (Document document, FileState& state, Bound bound, Include include = Include::allWaiting, const Changes& made = {})
    {
        return settle (std::move (document), waitingOf (state, include), bound, made);
    }

    // The file as it is, with what waits. What waits is taken before the file
    // is read: a read without the lock may meet the store's thread writing a
    // change and then forgetting it, and the change must show in one or the
    // other.
    View readView (const juce::File& file, FileState& state)
    {
        auto waiting = waitingOf (state, Include::allWaiting);
        return settle (readDocument (file), waiting, Bound::none);
    }

    // Why a link in place of the settings file is not written through; the
    // link and what it names are left as they are.
    juce::String linkNotFollowed (const juce::File& file, const juce::String& leadsTo)
    {
        return file.getFullPathName() + " is a link that cannot be followed to a file (" + leadsTo + ")";
    }

    juce::String linkToNoFileOfItsOwn (const juce::File& file, const juce::File& target)
    {
        return file.getFullPathName() + " is a link to " + target.getFullPathName()
               + ", which is not a file of this user's alone; it is left as it is";
    }

#if JUCE_WINDOWS
    // A file or folder opened without access to its content, refusing
    // nobody else's; closed when it goes.
    struct OpenEntry
    {
        HANDLE handle;

        explicit OpenEntry (const juce::File& entry)
            : handle (CreateFileW (entry.getFullPathName().toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))
        {}

        ~OpenEntry()
        {
            if (isOpen())
                CloseHandle (handle);
        }

        bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }

        // Where it is once every link on the way is followed; a default
        // File when that is not known.
        juce::File finalPath() const
        {
            if (! isOpen())
                return {};

            std::vector<wchar_t> buffer (MAX_PATH + 1);

            for (int attempt = 0; attempt < 2; ++attempt)
            {
                const auto length = GetFinalPathNameByHandleW (handle, buffer.data(), (DWORD) buffer.size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);

                if (length == 0)
                    return {};

                if (length < buffer.size())
                {
                    juce::String path (buffer.data(), (size_t) length);

                    if (path.startsWith ("\\\\?\\UNC\\"))
                        path = "\\\\" + path.substring (8);
                    else if (path.startsWith ("\\\\?\\"))
                        path = path.substring (4);

                    return juce::File (path);
                }

                buffer.resize ((size_t) length + 1);
            }

            return {};
        }

        JUCE_DECLARE_NON_COPYABLE (OpenEntry)
    };
#else
    // Whether the entry is a symbolic link, not followed.
    bool isLink (const juce::File& file)
    {
        struct stat info;
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
    }
#endif

    // Where a write of the settings goes: the settings file or, when it is a
    // link (into a folder of dotfiles), the file the link names, which stays
    // linked. That file must be a regular file of this user's with no other
    // name, as the settings file itself is once the store wrote it, or be
    // missing in a folder that is there. Empty, with why, when it cannot be.
    //
    // On Windows a link is a reparse point (a symbolic link), or, under wine,
    // a POSIX link that the system follows without saying so: either way the
    // file is found elsewhere than where its name is. Replacing the name
    // would replace the link by a plain file (and wine's replace deletes the
    // file the link names). The file's owner is not checked there (the
    // user's application-data folder is the user's own), and a link whose
    // file cannot be reached is left alone.
    juce::File writeTarget (const juce::File& file, juce::String& why)
    {
#if JUCE_WINDOWS
        const auto attributes = GetFileAttributesW (file.getFullPathName().toWideCharPointer());

        // Nothing there (under wine, also a link whose file is missing,
        // which shows as nothing): the file is made.
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return file;

        const OpenEntry opened (file);
        const auto reached = opened.finalPath();
        const auto folder = OpenEntry (file.getParentDirectory()).finalPath();

        if (reached == juce::File() || folder == juce::File())
        {
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
                return file;

            why = linkNotFollowed (file, "its file cannot be reached");
            return {};
        }

        // Found where its name is: no link (also a reparse point of another
        // kind, such as a file kept in the cloud).
        if (reached == folder.getChildFile (file.getFileName()))
            return file;

        FILE_STANDARD_INFO info;

        if (! GetFileInformationByHandleEx (opened.handle, FileStandardInfo, &info, sizeof (info)) || info.Directory
            || info.NumberOfLinks != 1)
        {
            why = linkToNoFileOfItsOwn (file, reached);
            return {};
        }

        return reached;
#else
        if (! isLink (file))
            return file;

        const auto named = file.getLinkedTarget();
        char resolved[PATH_MAX];

        if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        {
            // A link to a file not made yet is followed into its folder.
            if (errno != ENOENT || ! named.getParentDirectory().isDirectory() || isLink (named))
            {
                why = linkNotFollowed (file, named.getFullPathName());
                return {};
            }

            return named;
        }

        const juce::File target (juce::String::fromUTF8 (resolved));
        struct stat info;

        if (::stat (resolved, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1)
        {
            why = linkToNoFileOfItsOwn (file, target);
            return {};
        }

        return target;
#endif
    }

    // A settings file that was no settings document is kept aside as
    // "settings.json.unreadable-<time>" (a second one within the same second
    // gets "-2", and so on): people and tidy-up tools find every copy by the
    // start of its name.
    juce::String asideNameStart (const juce::File& file)
    {
        return file.getFileName() + ".unreadable-";
    }

    // A copy kept aside already that holds exactly these bytes: kept by an
    // earlier try whose write then failed (a file that cannot be replaced,
    // a full disk), by another process, or when the same damage came back.
    // Looks at a bounded number of names and reads only copies of the same
    // size, each through the bounded reader.
    juce::File asideCopyHolding (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        constexpr int maxNames = maxListed;
        constexpr int maxReads = 8;
        int names = 0, reads = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, asideNameStart (file) + "*",
                                                                 juce::File::findFiles))
        {
            if (++names > maxNames || reads >= maxReads)
                break;

            if (entry.getFileSize() != (juce::int64) bytes.getSize())
                continue;

            juce::MemoryBlock held;
            ++reads;

            if (BoundedRead::readFile (entry.getFile(), bytes.getSize(), held, BoundedRead::Links::refuse) == BoundedRead::FileRead::ok
                && held == bytes)
                return entry.getFile();
        }

        return {};
    }

    // A name for a new copy kept aside, taken by nothing; none when even the
    // numbered names of this second are taken.
    juce::File newAsideName (const juce::File& file)
    {
        const auto start = asideNameStart (file) + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
        const auto taken = [] (const juce::File& f) { return f.exists() || f.isSymbolicLink(); };
        auto aside = file.getSiblingFile (start);

        for (int number = 2; taken (aside); ++number)
        {
            if (number > 1000)
                return {};

            aside = file.getSiblingFile (start + "-" + juce::String (number));
        }

        return aside;
    }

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
    Commit commit (const juce::File& file, FileState& state, const View& view)
    {
        Commit done;
        const auto text = textOf (view.document.value);

        if (! text.has_value())
        {
            done.result = Commit::Result::tooLarge;
            return done;
        }

        const auto target = writeTarget (file, done.why);

        if (target == juce::File())
        {
            done.result = Commit::Result::failed;
            return done;
        }

        if (view.document.defect.isNotEmpty())
        {
            // One copy for each damaged content, however often a write that
            // fails after it is tried again, in whichever process.
            auto aside = asideCopyHolding (file, view.document.original);

            if (aside == juce::File())
            {
                aside = newAsideName (file);
                const auto kept = aside == juce::File()
                                      ? juce::Result::fail ("every name for it is taken")
                                      : AtomicFile::write (aside, view.document.original.getData(), view.document.original.getSize(),
                                                           AtomicFile::Access::ownerOnly);

                if (kept.failed())
                {
                    // In words that stay the same from one try to the next
                    // (the copy's name holds the time), so that it is said once.
                    done.result = Commit::Result::failed;
                    done.why = file.getFullPathName() + " is no settings file, and a copy of it cannot be kept aside ("
                               + kept.getErrorMessage().replace (aside.getFileName(), asideNameStart (file) + "<time>") + ")";
                    return done;
                }
            }

            done.notice = "Settings: " + file.getFullPathName() + " was no settings file (" + view.document.defect + "); it is kept as "
                          + aside.getFullPathName() + ", and the settings start afresh.";
        }

        // The install's identifiers are in it: readable by its owner only.
        const auto written = AtomicFile::writeText (target, *text, AtomicFile::Access::ownerOnly);

        if (written.failed())
        {
            done.result = Commit::Result::failed;
            done.why = written.getErrorMessage();
            return done;
        }

        for (const auto* legacy : { "telemetry.json", "update-check.json", "ui_scale.json" })
            file.getSiblingFile (legacy).deleteFile();

        std::set<juce::String> notRemoved;

        for (const auto& kept : view.keptRead)
            if (! kept.deleteFile())
                notRemoved.insert (kept.getFileName());

        const std::lock_guard<std::mutex> inMemory (memoryLock());
        state.forget (view.lastPending);
        state.kept.leftAlone.insert (notRemoved.begin(), notRemoved.end());
        auto& known = state.kept.known;

        for (const auto& k : known)
            if (view.keptRead.contains (k.file))
                state.kept.knownBytes -= std::min (state.kept.knownBytes, k.bytes);

        known.erase (std::remove_if (known.begin(), known.end(), [&] (const Kept::Found& k) { return view.keptRead.contains (k.file); }),
                     known.end());
        return done;
    }

    // What one change names, for what is said about it.
    juce::String placeOf (const Change& change)
    {
        return change.kind == Change::Kind::replaceSection ? "\"" + change.section + "\"" : "\"" + change.section + "/" + change.key + "\"";
    }

    // Changes that could not be written, or that a later change made
    // elsewhere left out, are said, not dropped silently.
    void sayWhatWasLeftOut (const juce::File& file, Problems& problems, const View& view)
    {
        if (! view.leftOut.empty())
            problems.say (juce::String (notSaved) + juce::String ((int) view.leftOut.size()) + " change(s) would take " + file.getFullPathName()
                          + " past 1 MiB, more than can be read back; they are left out.");

        if (! view.overruled.empty())
            problems.say ("Settings: the change of " + placeOf (view.overruled.front()) + " made here is not saved: a later one, made in another instance, is kept.");
    }

    enum class Waited
    {
        nothing, // everything is written
        busy,    // the lock was not had: another try may do
        failed,  // the write failed (a full disk), or the lock file cannot be a lock: another try, a while later, may do
        stuck    // the folder or the lock file cannot be used, or the file cannot be read: waiting does not help
    };

    juce::String failedWriteProblem (const Commit& done)
    {
        return juce::String (notSaved) + done.why + ". They wait, and are written once it works.";
    }

    // Writes the changes that wait (this process's, and the kept ones it has
    // read), applied to the file as read under its lock.
    Waited writeWaiting (const juce::File& file, Problems& problems, LockWait wait)
    {
        auto& state = stateOf (file);
        {
            const std::lock_guard<std::mutex> inMemory (memoryLock());
            if (! state.somethingWaits())
                return Waited::nothing;
        }

        const FileLock lock (file, state, wait, FileLock::Folder::make);

        if (! lock.isLocked())
        {
            if (lock.problem().isEmpty())
                return Waited::busy;

            // A lock file that cannot be a lock is tried again now and then
            // (it may be removed); a folder of another user is not.
            problems.note (lock.problem());
            return lock.isLockFileProblem() ? Waited::failed : Waited::stuck;
        }

        const auto view = settle (readDocument (file), state, Bound::onDisk);

        if (! view.document.readable())
        {
            problems.note (view.document.problem);
            return Waited::stuck;
        }

        problems.clearAfterRead();
        const auto done = commit (file, state, view);

        if (done.result == Commit::Result::tooLarge)
        {
            // What is on disk alone is past the bound: nothing can be added.
            problems.note (juce::String (notSaved) + file.getFullPathName() + " is at its bound of 1 MiB; nothing can be added to it.");
            return Waited::stuck;
        }

        if (done.result == Commit::Result::failed)
        {
            problems.note (failedWriteProblem (done), Problems::Until::written);
            return Waited::failed;
        }

        problems.clearAfterWrite();

        if (done.notice.isNotEmpty())
            problems.say (done.notice);

        sayWhatWasLeftOut (file, problems, view);
        return Waited::nothing;
    }

    // One pass of the store's own thread over one settings file: lists the
    // files of kept changes beside it when asked, reads a few, and writes
    // what waits. Its work is bounded whatever the number and size of the
    // files, and it stops between files when its thread is told to exit.
    struct Pass
    {
        bool progress = false; // something was read, removed or written
        bool more = false;     // something is left to do
        Waited waited = Waited::nothing;
    };

    Pass takeCareOf (const juce::File& file, Problems& problems)
    {
        auto& state = stateOf (file);
        Pass pass;

        std::optional<std::set<juce::String>> skip;
        {
            const std::lock_guard<std::mutex> inMemory (memoryLock());
            auto& kept = state.kept;

            if (kept.listAgain && kept.listed.isEmpty())
            {
                skip = kept.leftAlone;
                for (const auto& known : kept.known)
                    skip->insert (known.file.getFileName());
                kept.listAgain = false;
                kept.listedAtMs = juce::Time::getMillisecondCounterHiRes();
            }
        }

        if (skip.has_value())
        {
            const auto listed = Kept::list (file, maxListed, *skip);
            const std::lock_guard<std::mutex> inMemory (memoryLock());
            state.kept.listed = listed;
            state.kept.listAgain = listed.size() >= maxListed; // the rest next time
        }

        for (;;)
        {
            juce::File candidate;
            {
                const std::lock_guard<std::mutex> inMemory (memoryLock());
                auto& kept = state.kept;

                if (kept.listed.isEmpty() || kept.known.size() >= maxKnown || kept.knownBytes >= maxKnownBytes
                    || juce::Thread::currentThreadShouldExit())
                    break;

                candidate = kept.listed.removeAndReturn (0);
            }

            auto found = Kept::read (candidate);
            pass.progress = true;

            switch (found.kind)
            {
                case Kept::Found::Kind::untrusted:
                    // Removes a name, never what a link points to. One that
                    // cannot be removed (a folder with files in it) is not
                    // looked at again.
                    if (candidate.deleteFile())
                        break;

                    [[fallthrough]];

                case Kept::Found::Kind::later:
                {
                    const std::lock_guard<std::mutex> inMemory (memoryLock());
                    state.kept.leftAlone.insert (candidate.getFileName());
                    break;
                }

                case Kept::Found::Kind::changes:
                {
                    const std::lock_guard<std::mutex> inMemory (memoryLock());
                    state.kept.knownBytes += found.bytes;
                    state.kept.known.push_back (std::move (found));
                    break;
                }
            }
        }

        if (! juce::Thread::currentThreadShouldExit())
        {
            pass.waited = writeWaiting (file, problems, retryWait);

            if (pass.waited == Waited::nothing)
                pass.progress = true;
        }

        const std::lock_guard<std::mutex> inMemory (memoryLock());
        pass.more = state.somethingWaits() || ! state.kept.listed.isEmpty() || state.kept.listAgain;
        return pass;
    }

    // Keeps what waits in files of their own beside the settings, for the
    // next store of any process; true when nothing waits any more.
    bool keepInFile (const juce::File& file)
    {
        auto& state = stateOf (file);
        Changes changes;
        juce::uint64 last = 0;
        {
            const std::lock_guard<std::mutex> inMemory (memoryLock());
            for (const auto& waiting : state.pending)
                changes.push_back (waiting.change);
            last = state.lastNumber;
        }

        if (changes.empty())
            return true;

        // Into a folder of this user's alone, or nowhere: the process ends,
        // and what cannot be kept is lost with it.
        const bool kept = folderProblem (file).isEmpty() && Kept::write (file, changes);

        const std::lock_guard<std::mutex> inMemory (memoryLock());
        state.forget (last);
        return kept;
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
// Shared by every store of one namespace in the process: the store's own
// thread, which writes the changes that wait and takes up the files of kept
// changes, and what keeps changes from being saved.
class SettingsStore::Shared
{
public:
    Shared() = default;

    // The last store of the namespace in the process goes (the plug-in is
    // being unloaded): the thread stops, and what still waits gets one more
    // try. What that does not write is kept in a file of its own beside the
    // settings, so that the unload never waits for another process and the
    // next store of any process writes it.
    ~Shared()
    {
        // Its passes are bounded and it stops between two steps of one.
        worker.reset();

        juce::Array<juce::File> used;
        {
            const std::lock_guard<std::mutex> inMemory (memoryLock());
            used.swapWith (files);

            // Kept files of other processes stay for the next store, which
            // reads them anew: the last try writes only this process's own
            // changes, however many kept ones were read.
            for (const auto& file : used)
                stateOf (file).kept = {};
        }

        for (const auto& file : used)
            if (writeWaiting (file, problems, oneTry) != Waited::nothing)
                keepInFile (file);
    }

    // A call uses the file: its kept changes are looked for when it is first
    // used in the process, and again a while after the last look, by the
    // store's own thread. Costs the caller a look at the clock.
    void noteUse (const juce::File& file)
    {
        auto& state = stateOf (file);
        const std::lock_guard<std::mutex> inMemory (memoryLock());
        auto& kept = state.kept;

        if (! files.contains (file))
            files.add (file);

        if (kept.listAgain && kept.listedAtMs > 0.0)
            return; // asked already

        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (! kept.listAgain && now - kept.listedAtMs < listAgainAfterMs)
            return;

        kept.listAgain = true;
        kept.listedAtMs = now;
        wakeWorker();
    }

    // Changes for the file wait; they are tried again soon.
    void retrySoon (const juce::File& file)
    {
        const std::lock_guard<std::mutex> inMemory (memoryLock());

        if (! files.contains (file))
            files.add (file);

        wakeWorker();
    }

    Problems problems;

private:
    class Worker : public juce::Thread
    {
    public:
        explicit Worker (Shared& s)
            : juce::Thread ("SettingsRetry")
            , shared (s)
        {}

        ~Worker() override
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
                juce::Array<juce::File> used;
                {
                    const std::lock_guard<std::mutex> inMemory (memoryLock());
                    used = shared.files;
                }

                Pass all;
                bool busy = false, failed = false;

                for (const auto& file : used)
                {
                    if (threadShouldExit())
                        return;

                    const auto pass = takeCareOf (file, shared.problems);
                    all.progress = all.progress || pass.progress;
                    all.more = all.more || pass.more;
                    busy = busy || (pass.more && (pass.waited == Waited::busy || pass.waited == Waited::nothing));
                    failed = failed || pass.waited == Waited::failed;
                }

                if (! all.more)
                {
                    pauseMs = firstRetryPauseMs;
                    wait (-1); // until a call asks for something, or the end
                    continue;
                }

                // Going on with many files: a short breath, so that callers
                // get their turn at the file between two passes.
                if (all.progress)
                {
                    pauseMs = firstRetryPauseMs;
                    wait (1);
                    continue;
                }

                // What can never be written waits for the next call (which
                // wakes the thread), or a long while.
                if (! busy && ! failed)
                {
                    wait (stuckPauseMs);
                    continue;
                }

                wait (pauseMs);
                pauseMs = juce::jmin (pauseMs * 2, failed ? longestFailedWritePauseMs : longestRetryPauseMs);
            }
        }

    private:
        Shared& shared;
    };

    // memoryLock held.
    void wakeWorker()
    {
        if (worker == nullptr)
            worker = std::make_unique<Worker> (*this);

        worker->startThread();
        worker->notify();
    }

    juce::Array<juce::File> files;   // memoryLock: the settings files the namespace used
    std::unique_ptr<Worker> worker;  // made and started under memoryLock

    JUCE_DECLARE_NON_COPYABLE (Shared)
};

SettingsStore::SettingsStore (const juce::String& ns)
    : settingsNamespace (ns)
{
    const auto levels = namespaceLevels (settingsNamespace);

    if (levels.isEmpty())
        return;

    // Made before the first store, so that they outlive every store, static
    // ones included: the last store's final write runs as it goes, and a
    // static store goes after main has returned.
    memoryLock();
    fileStates();
    juce::StringPool::getGlobalPool();
    juce::Random::getSystemRandom();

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

juce::String SettingsStore::getLastSaid() const
{
    return shared != nullptr ? shared->problems.said() : juce::String();
}

bool SettingsStore::hasChangesWaiting() const
{
    const auto file = getSettingsFile();

    if (file == juce::File())
        return false;

    auto& state = stateOf (file);
    const std::lock_guard<std::mutex> inMemory (memoryLock());
    return state.somethingWaits();
}

juce::var SettingsStore::getSection (const juce::String& section) const
{
    const auto file = getSettingsFile();

    if (section.isEmpty() || file == juce::File())
        return {};

    auto& state = stateOf (file);
    shared->noteUse (file);

    // Changes that an earlier store could not write before it went wait
    // for the lock again.
    bool waits = false;
    {
        const std::lock_guard<std::mutex> inMemory (memoryLock());
        waits = ! state.pending.empty();
    }

    if (waits)
        shared->retrySoon (file);

    juce::var document;
    {
        // Reads take the lock when they may wait for it (the message thread
        // tries once). When the lock cannot be had, the file is read without
        // it: writers replace it in one move, so the read still sees a whole
        // file, and the bounded reader shares deletion while it holds the
        // file open, so that the read never makes another process's replace
        // fail (Windows refuses to replace a file held open without it).
        const FileLock lock (file, state, state.callerLockWait (readWait), FileLock::Folder::whenThere);
        const auto view = readView (file, state);

        if (lock.problem().isNotEmpty())
            shared->problems.note (lock.problem());
        else if (! view.document.readable())
            shared->problems.note (view.document.problem);
        else if (view.document.defect.isNotEmpty())
            shared->problems.noteDefect (defectProblem (file, view.document));
        else if (lock.isLocked())
            shared->problems.clearAfterRead();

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

    // The record of changes and "schema" are the file's own.
    if (! SettingsChanges::isSectionName (section))
    {
        shared->problems.say (juce::String (notSaved) + "\"" + section + "\" is a member of the settings file of its own, no section; the change is refused.");
        return false;
    }

    auto& state = stateOf (file);
    shared->noteUse (file);

    // The moment of the user's choice, before any wait; and the settings as
    // the user saw them when making it (this process's reads show what
    // waits). The change goes in over every change recorded there, even one
    // recorded ahead of the clock: its stamp comes after them.
    const auto made = Stamp::now();
    const auto waitingSeen = waitingOf (state, Include::allWaiting);
    auto seen = readDocument (file);
    auto shown = settle (seen, waitingSeen, Bound::none);
    auto stamp = made;

    if (shown.document.readable())
    {
        const SettingsChanges::Change probe { kind == Change::key ? SettingsChanges::Change::Kind::setKey : SettingsChanges::Change::Kind::replaceSection,
                                              section, key, {}, {} };
        stamp = made.atLeastAfter (SettingsChanges::recordedFor (*shown.document.value.getDynamicObject(), probe));
    }

    // The message thread never writes to the disk itself (a busy disk holds
    // a synced write up for seconds): its change is handed to the store's
    // own thread, as when the lock is busy.
    std::optional<FileLock> lock;
    juce::String problem;

    if (onMessageThread())
        problem = folderProblem (file);
    else
        problem = lock.emplace (file, state, state.callerLockWait (writeWait), FileLock::Folder::make).problem();

    const bool locked = lock.has_value() && lock->isLocked();
    const auto document = locked ? readDocument (file) : std::move (seen);

    // The settings the change is made from: as read under the lock, or as
    // they are after a wait for it that failed; on the message thread,
    // which waits for nothing, as they were just seen.
    const auto view = lock.has_value() ? settle (document, state, Bound::none) : std::move (shown);

    if (problem.isEmpty() && ! view.document.readable())
        problem = view.document.problem;

    if (problem.isNotEmpty())
        shared->problems.note (problem);
    else if (view.document.defect.isNotEmpty())
        shared->problems.noteDefect (defectProblem (file, view.document));
    else if (locked)
        shared->problems.clearAfterRead();

    // A file that cannot be read is never written over, and changes to it
    // are not kept: they could never be written.
    if (! view.document.readable())
        return false;

    auto& object = *view.document.value.getDynamicObject();

    auto current = object.getProperty (juce::Identifier (section));
    if (current.getDynamicObject() == nullptr)
        current = juce::var();

    // A copy: what the change function keeps of it is not changed below.
    const auto value = valueFor (current.clone());

    if (kind != Change::key && value.getDynamicObject() == nullptr)
        return false;

    // Only what the caller changed: for updateSection, the keys its change
    // made differ, so that the other values it was made from are never
    // written back over newer ones.
    Changes changes;

    if (kind == Change::key)
        changes.push_back ({ SettingsChanges::Change::Kind::setKey, section, key, value, stamp });
    else if (kind == Change::section)
        changes.push_back ({ SettingsChanges::Change::Kind::replaceSection, section, {}, value, stamp });
    else
        changes = changedKeys (section, current, value, stamp);

    // What a read would refuse is never written (the whole file would read
    // as empty, and the next write replace it).
    for (const auto& change : changes)
        if (const auto why = Kept::whyUnreadable (change); why.isNotEmpty())
        {
            shared->problems.say (juce::String (notSaved) + "the change of " + placeOf (change) + " could not be read back (" + why
                                  + "); it is refused.");
            return false;
        }

    const auto sayRefused = [&] {
        shared->problems.say (juce::String (notSaved) + "the change of " + placeOf (changes.front()) + " would take " + file.getFullPathName()
                              + " past 1 MiB, more than can be read back; it is refused.");
        return false;
    };

    if (! locked)
    {
        if (changes.empty())
            return false;

        // Kept only when it could ever be written: the file with this
        // process's changes and it within the bound (changes that other
        // processes kept are weighed when they are written), and it within
        // a kept file's.
        auto own = settle (document, state, Bound::none, Include::ownOnly, changes);

        if (! fitsOnDisk (own.document.value) || Kept::keptSize (changes) > Kept::maxKeptBytes)
            return sayRefused();

        {
            const std::lock_guard<std::mutex> inMemory (memoryLock());

            for (auto& change : changes)
                state.keep (std::move (change));
        }

        shared->retrySoon (file);
        return false;
    }

    // The file with what waits and this change, the latest first where they
    // do not all fit.
    auto toWrite = settle (document, state, Bound::onDisk, Include::allWaiting, changes);
    const auto isOwn = [&] (const SettingsChanges::Change& change) { return change.stamp == stamp && change.section == section; };

    if (std::any_of (toWrite.leftOut.begin(), toWrite.leftOut.end(), isOwn))
        return sayRefused();

    const bool overruled = std::any_of (toWrite.overruled.begin(), toWrite.overruled.end(), isOwn);

    // The section as the change made it, keys in its order.
    if (kind == Change::update && ! overruled)
    {
        const juce::Identifier name (section);
        const auto stored = toWrite.document.value.getDynamicObject()->getProperty (name);
        auto* ordered = new juce::DynamicObject();
        const juce::var orderedSection (ordered);

        if (auto* storedObject = stored.getDynamicObject())
        {
            for (const auto& property : value.getDynamicObject()->getProperties())
                if (storedObject->hasProperty (property.name))
                    ordered->setProperty (property.name, storedObject->getProperty (property.name));

            for (const auto& property : storedObject->getProperties())
                if (! ordered->hasProperty (property.name))
                    ordered->setProperty (property.name, property.value);

            toWrite.document.value.getDynamicObject()->setProperty (name, orderedSection);
        }
    }

    const auto done = commit (file, state, toWrite);

    if (done.result == Commit::Result::tooLarge)
        return sayRefused();

    if (done.result == Commit::Result::failed)
    {
        // Kept, as a change that missed the lock: written once it works.
        {
            const std::lock_guard<std::mutex> inMemory (memoryLock());

            for (auto& change : changes)
                state.keep (std::move (change));
        }

        shared->problems.note (failedWriteProblem (done), Problems::Until::written);
        shared->retrySoon (file);
        return false;
    }

    shared->problems.clearAfterWrite();

    if (done.notice.isNotEmpty())
        shared->problems.say (done.notice);

    sayWhatWasLeftOut (file, shared->problems, toWrite);
    return ! overruled;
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
