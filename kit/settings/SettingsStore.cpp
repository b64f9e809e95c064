// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsStore.h"

#include "kit/files/AtomicFile.h"
#include "kit/files/BoundedRead.h"
#include "kit/files/ProcessLock.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tulvex
{
namespace
{
    constexpr std::size_t maxSettingsBytes = 1 << 20;
    constexpr int maxSettingsDepth = 64;

    // Shared by every store in the process; re-entrant, so a change function
    // may itself read settings.
    juce::CriticalSection& settingsLock()
    {
        static juce::CriticalSection lock;
        return lock;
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
    constexpr LockWait readWait { 200, 1000 };
    constexpr LockWait writeWait { 1000, 4000 };

    // Once the lock has been out of reach for this long without a break, a
    // process keeps it (or it is no lock at all): callers only try once, so a
    // window being resized never stutters on it. Their changes wait with the
    // others; the first attempt that gets the lock ends this.
    constexpr double outOfReachMs = 1000.0;
    constexpr LockWait oneTry { 0, 0 };

    // Changes that wait for the lock are tried again in the background, after
    // pauses that grow from the first to the longest. Each try waits only
    // briefly: it holds the process's lock meanwhile.
    constexpr int firstRetryPauseMs = 20;
    constexpr int longestRetryPauseMs = 250;
    constexpr LockWait retryWait { 50, 50 };

    // When the last store of a file goes (the plug-in is unloaded), what
    // still waits is tried again until it is written, for this long in all:
    // long enough for a holder that a busy disk holds up (no turn is counted
    // meanwhile, so one wait for the lock gives up after a second) and for
    // the turns of the processes queued before it. Each attempt waits as a
    // write does, within what is left.
    constexpr double finalWithinMs = 3000.0;
    constexpr int finalRetryPauseMs = 20;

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
    };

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

    bool sameValue (const juce::var& a, const juce::var& b)
    {
        // juce::var's own comparison converts (1 == "1" == true).
        return JsonWriter::oneLine (a) == JsonWriter::oneLine (b);
    }

    // The keys in which a section made by a change differs from the one it
    // was made from.
    std::vector<PendingChange> changedKeys (const juce::String& name, const juce::var& before, const juce::var& after)
    {
        std::vector<PendingChange> changes;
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

    // What this process knows about one settings file, for as long as it
    // runs. Guarded by settingsLock.
    struct FileState
    {
        std::vector<PendingChange> pending;
        int lockDepth = 0; // > 0 while an operation of this process holds the file's lock
        // When the first attempt that missed the lock since one got it began
        // (millisecond counter); 0: the last attempt got it.
        double outOfReachSince = 0.0;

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
            pending.push_back (std::move (change));
        }

        void overlay (Document& document) const
        {
            for (const auto& change : pending)
                apply (*document.value.getDynamicObject(), change);
        }

        // What a caller waits for the lock now.
        LockWait callerLockWait (LockWait usual) const
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            return outOfReachSince > 0.0 && now - outOfReachSince >= outOfReachMs ? oneTry : usual;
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
    // works again. The text and count are read without settingsLock.
    struct Problems
    {
        bool said = false; // settingsLock
        std::atomic<std::uint64_t> count { 0 };
        std::mutex textLock;
        juce::String text;

        void say (const juce::String& problem)
        {
            if (said)
                return;

            said = true;
            {
                const std::lock_guard<std::mutex> guard (textLock);
                text = problem;
            }
            count.fetch_add (1);
        }

        void lockWorks()
        {
            if (! said)
                return;

            said = false;
            const std::lock_guard<std::mutex> guard (textLock);
            text.clear();
        }

        juce::String current()
        {
            const std::lock_guard<std::mutex> guard (textLock);
            return text;
        }
    };

    // The file's inter-process lock for one operation; called with
    // settingsLock held, so a nested operation of the same thread (a change
    // function that reads settings) finds it held already.
    class FileLock
    {
    public:
        FileLock (const juce::File& file, FileState& s, Problems& problems, LockWait wait)
            : state (s)
        {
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

            lock = std::make_unique<ProcessLock> (ProcessLock::besides (file),
                                                  SettingsStore::lockNameForPath (file.getFullPathName()));

            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto entry = lock->tryEnter (wait.timeoutMs, wait.whilePassedOnMs);

            if (entry == ProcessLock::Entry::held)
            {
                state.lockDepth = 1;
                state.outOfReachSince = 0.0;
                counted = true;
                problems.lockWorks();
                return;
            }

            if (state.outOfReachSince <= 0.0)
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

            if (lock != nullptr && lock->isHeld())
                lock->exit();
        }

        bool isLocked() const { return counted; }

        // The lock file cannot be a lock (see ProcessLock::getFailure).
        bool isUnusable() const { return unusable; }

    private:
        FileState& state;
        bool counted = false;
        bool unusable = false;
        std::unique_ptr<ProcessLock> lock; // only the outermost operation of the thread enters it

        JUCE_DECLARE_NON_COPYABLE (FileLock)
    };

    enum class Waiting
    {
        nothing, // everything is written
        busy,    // the lock was not had, or the write failed: another try may do
        stuck    // the lock file cannot be a lock, or the file cannot be read: waiting does not help
    };

    // With settingsLock held: writes the changes that wait, applied to the
    // file as read under its lock.
    Waiting writeWaiting (const juce::File& file, Problems& problems, LockWait wait)
    {
        auto& state = stateOf (file);

        if (state.pending.empty())
            return Waiting::nothing;

        if (AtomicFile::createFolder (file.getParentDirectory(), AtomicFile::Access::ownerOnly).failed())
            return Waiting::busy;

        const FileLock lock (file, state, problems, wait);
        if (! lock.isLocked())
            return lock.isUnusable() ? Waiting::stuck : Waiting::busy;

        auto document = readDocument (file);
        if (! document.readable)
            return Waiting::stuck;

        state.overlay (document);

        if (! writeDocument (file, *document.value.getDynamicObject()))
            return Waiting::busy;

        state.pending.clear();
        return Waiting::nothing;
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
    // being unloaded): the retry stops, and what still waits is tried again
    // and again for a bounded time.
    ~Shared()
    {
        retry.reset();

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const juce::ScopedLock inProcess (settingsLock());

        for (const auto& file : waitingFiles)
        {
            // A change its caller was told is not written yet must not go
            // with the process: an attempt that misses the lock or fails to
            // write is followed by another until the time is up.
            for (;;)
            {
                const auto left = (int) (finalWithinMs - (juce::Time::getMillisecondCounterHiRes() - started));

                if (left <= 0 || writeWaiting (file, problems, { juce::jmin (writeWait.timeoutMs, left), left }) != Waiting::busy)
                    break;

                juce::Thread::sleep (juce::jmin (finalRetryPauseMs, left));
            }
        }
    }

    // With settingsLock held: changes for the file wait; they are tried
    // again soon.
    void retrySoon (const juce::File& file)
    {
        if (waitingFiles.contains (file))
            return;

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
                // Never blocks on the process's lock: the last store may go
                // on a thread that holds it, and that thread waits for this
                // one to end.
                if (! settingsLock().tryEnter())
                {
                    wait (5);
                    continue;
                }

                auto& files = shared.waitingFiles;
                const bool waiting = ! files.isEmpty();
                bool written = false;

                for (int i = files.size(); --i >= 0;)
                {
                    if (writeWaiting (files.getReference (i), shared.problems, retryWait) == Waiting::nothing)
                    {
                        files.remove (i);
                        written = true;
                    }
                }

                const bool stillWaiting = ! files.isEmpty();
                settingsLock().exit();

                if (! stillWaiting)
                {
                    pauseMs = firstRetryPauseMs;
                    wait (-1); // until retrySoon or the end
                    continue;
                }

                if (! waiting || written)
                    pauseMs = firstRetryPauseMs;

                wait (pauseMs);
                pauseMs = juce::jmin (pauseMs * 2, longestRetryPauseMs);
            }
        }

    private:
        Shared& shared;
    };

    juce::Array<juce::File> waitingFiles; // settingsLock
    std::unique_ptr<Retry> retry;         // made and started under settingsLock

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
    settingsLock();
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
    const juce::ScopedLock inProcess (settingsLock());
    Document document;

    // Changes that an earlier store could not write before it went wait
    // for the lock again.
    if (! state.pending.empty())
        shared->retrySoon (file);

    {
        // Reads take the lock too, so that a reader never holds the file open
        // while another process replaces it (Windows refuses that). When the
        // lock cannot be had, the file is read without it: writers replace it
        // in one move, so the read still sees a whole file.
        const FileLock lock (file, state, shared->problems, state.callerLockWait (readWait));
        document = readDocument (file);
    }

    state.overlay (document);
    const auto value = document.value.getProperty (juce::Identifier (section), {});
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
    const juce::ScopedLock inProcess (settingsLock());

    if (AtomicFile::createFolder (file.getParentDirectory(), AtomicFile::Access::ownerOnly).failed())
        return false;

    const FileLock lock (file, state, shared->problems, state.callerLockWait (writeWait));

    auto document = readDocument (file);
    if (! document.readable)
        return false;

    state.overlay (document);
    auto& object = *document.value.getDynamicObject();

    auto current = object.getProperty (juce::Identifier (section));
    if (current.getDynamicObject() == nullptr)
        current = juce::var();

    const auto value = valueFor (current);

    if (kind != Change::key && value.getDynamicObject() == nullptr)
        return false;

    std::vector<PendingChange> changes;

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

        for (auto& change : changes)
            state.keep (std::move (change));

        shared->retrySoon (file);
        return false;
    }

    for (const auto& change : changes)
        apply (object, change);

    if (! writeDocument (file, object))
        return false;

    state.pending.clear();
    return true;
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
