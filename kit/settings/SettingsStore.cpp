// SPDX-License-Identifier: GPL-3.0-or-later
// The store's operations (SettingsStore.h). Each takes the file's lock
// (SettingsFileLock), reads the file and settles what waits on it
// (SettingsDocument) and writes the result (SettingsCommit); a change that is
// not written waits, and the store's own thread (SettingsStoreShared) writes
// it later. What the process knows of each file is in SettingsFileState, how
// long calls wait in SettingsBounds, and what is said in SettingsProblems.
#include "kit/settings/SettingsStore.h"

#include "kit/json/JsonWriter.h"
#include "kit/settings/SettingsChanges.h"
#include "kit/settings/SettingsCommit.h"
#include "kit/settings/SettingsDocument.h"
#include "kit/settings/SettingsBounds.h"
#include "kit/settings/SettingsFileLock.h"
#include "kit/settings/SettingsFileState.h"
#include "kit/settings/SettingsFolder.h"
#include "kit/settings/SettingsProblems.h"
#include "kit/settings/SettingsStoreShared.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tulvex
{
using namespace SettingsStoreParts;

namespace
{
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

    // The namespace's folder levels, without empty ones.
    juce::StringArray namespaceLevels (const juce::String& settingsNamespace)
    {
        auto tokens = juce::StringArray::fromTokens (settingsNamespace, "/\\", "");
        tokens.removeEmptyStrings (false);
        return tokens;
    }
} // namespace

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

    // Where the write goes (a link's file), found once under the lock: what
    // is written is made from what was read there.
    const auto destination = locked ? destinationOf (file) : Destination {};
    const auto document = locked ? readDocument (destination.toRead (file)) : std::move (seen);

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

    const auto done = commit (file, destination, state, toWrite);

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
