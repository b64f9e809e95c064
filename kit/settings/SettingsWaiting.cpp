// SPDX-License-Identifier: GPL-3.0-or-later
// Writing what waits, the pass over the files of kept changes, and keeping
// what still waits when the process lets the settings go.
#include "kit/settings/SettingsWaiting.h"

#include "kit/settings/SettingsChanges.h"
#include "kit/settings/SettingsCommit.h"
#include "kit/settings/SettingsDocument.h"
#include "kit/settings/SettingsFileLock.h"
#include "kit/settings/SettingsFileState.h"
#include "kit/settings/SettingsFolder.h"

#include <mutex>
#include <optional>
#include <set>

namespace tulvex
{
namespace SettingsStoreParts
{
    // Checks under memoryLock whether anything waits and returns nothing without touching the disk
    // if not. Only then, with memoryLock released, it takes the file lock, so other callers are
    // not held up while the lock is waited for. The file is read and settled within the on-disk
    // bound, and this process's changes and the kept ones it has read are committed. Each outcome
    // becomes a Waited value, and the store's thread picks its next pause from that value.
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
            // Not locked with no problem text means another holder has the file; busy lets the
            // thread retry with its doubling pause.
            if (lock.problem().isEmpty())
                return Waited::busy;

            // A lock file that cannot be a lock is tried again now and then
            // (it may be removed); a folder of another user is not.
            problems.note (lock.problem());
            return lock.isLockFileProblem() ? Waited::failed : Waited::stuck;
        }

        // Where it goes, found once: what is written is what was read.
        const auto destination = destinationOf (file);
        // The one destination is used both for the read and for the commit, so the write lands
        // where the document was read from.
        const auto view = settle (readDocument (destination.toRead (file)), state, Bound::onDisk);

        if (! view.document.readable())
        {
            problems.note (view.document.problem);
            return Waited::stuck;
        }

        // A readable document clears read problems even if the commit after it fails.
        problems.clearAfterRead();
        const auto done = commit (file, destination, state, view);

        // Retrying cannot shrink what is on disk, so this is stuck, not failed.
        if (done.result == Commit::Result::tooLarge)
        {
            // What is on disk alone is past the bound: nothing can be added.
            problems.note (juce::String (notSaved) + file.getFullPathName() + " is at its bound of 1 MiB; nothing can be added to it.");
            return Waited::stuck;
        }

        if (done.result == Commit::Result::failed)
        {
            // Failed makes the store's thread cap its doubling pause at the longer failed-write
            // bound.
            problems.note (failedWriteProblem (done), Problems::Until::written);
            return Waited::failed;
        }

        problems.clearAfterWrite();

        if (done.notice.isNotEmpty())
            problems.say (done.notice);

        sayWhatWasLeftOut (file, problems, view);
        return Waited::nothing;
    }

    // Three steps: a listing when one was asked for, reading listed files of kept changes within
    // the count and byte caps, and then writing what waits with retryWait. Between steps only
    // memoryLock is held, and never across disk work.
    Pass takeCareOf (const juce::File& file, Problems& problems)
    {
        auto& state = stateOf (file);
        Pass pass;

        std::optional<std::set<juce::String>> skip;
        {
            const std::lock_guard<std::mutex> inMemory (memoryLock());
            auto& kept = state.kept;

            // A new listing starts only when one was asked for and the last list is used up. It
            // skips names left alone and names already read. Clearing listAgain and stamping the
            // time here lets noteUse ask again only after listAgainAfterMs.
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
            // The listing runs outside memoryLock because it reads the folder. A full list of
            // maxListed names leaves listAgain set, so the next pass lists further.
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

                // The caps are checked before each read, so the last file read may carry
                // knownBytes past maxKnownBytes by up to its own size.
                if (kept.listed.isEmpty() || kept.known.size() >= maxKnown || kept.knownBytes >= maxKnownBytes
                    || juce::Thread::currentThreadShouldExit())
                    break;

                candidate = kept.listed.removeAndReturn (0);
            }

            auto found = Kept::read (candidate);
            // Any read counts as progress, so the thread takes a 1 ms breath instead of backing
            // off.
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

                // Names in leftAlone go into the skip set of the next listing.
                case Kept::Found::Kind::later:
                {
                    const std::lock_guard<std::mutex> inMemory (memoryLock());
                    state.kept.leftAlone.insert (candidate.getFileName());
                    break;
                }

                // Kept changes that were read count toward both caps and are written by
                // writeWaiting together with this process's own.
                case Kept::Found::Kind::changes:
                {
                    const std::lock_guard<std::mutex> inMemory (memoryLock());
                    state.kept.knownBytes += found.bytes;
                    state.kept.known.push_back (std::move (found));
                    break;
                }
            }
        }

        // An exiting thread skips the write, so the destructor's join waits for no lock.
        if (! juce::Thread::currentThreadShouldExit())
        {
            pass.waited = writeWaiting (file, problems, retryWait);

            if (pass.waited == Waited::nothing)
                pass.progress = true;
        }

        const std::lock_guard<std::mutex> inMemory (memoryLock());
        // False here lets the thread sleep until noteUse or retrySoon wakes it.
        pass.more = state.somethingWaits() || ! state.kept.listed.isEmpty() || state.kept.listAgain;
        return pass;
    }

    // Copies the pending changes and lastNumber under one lock, writes the copy outside it, and
    // then forgets up to that same number. Changes that Kept::write could not take are put back
    // with keep, so they still wait, and the Result tells why.
    juce::Result keepInFile (const juce::File& file)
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

        // Nothing waits: ok, and the folder is not looked at.
        if (changes.empty())
            return juce::Result::ok();

        // Into a folder of this user's alone, or nowhere.
        if (const auto problem = folderProblem (file); problem.isNotEmpty())
            return juce::Result::fail (problem.fromFirstOccurrenceOf (notSaved, false, false));

        Changes notKept;
        const auto kept = Kept::write (file, changes, notKept);

        const std::lock_guard<std::mutex> inMemory (memoryLock());
        state.forget (last);

        for (auto& change : notKept)
            state.keep (std::move (change));

        return kept;
    }

    // Alternates one lockless write try with keepInFile, sleeping between rounds with a pause that
    // doubles and is clipped to the time left in unloadRetryMs. With a first pause p the sleeps
    // run p, 2p, 4p and so on. A folder problem ends the loop at once.
    void keepAtUnload (const juce::File& file, Problems& problems)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto pauseMs = firstUnloadRetryPauseMs;
        juce::String why;

        for (;;)
        {
            if (writeWaiting (file, problems, oneTry) == Waited::nothing)
                return;

            const auto kept = keepInFile (file);

            if (kept.wasOk())
                return;

            why = kept.getErrorMessage();

            // A folder that cannot take them does not change its mind.
            const auto left = (double) unloadRetryMs - (juce::Time::getMillisecondCounterHiRes() - started);

            if (left <= 0.0 || folderProblem (file).isNotEmpty())
                break;

            juce::Thread::sleep (juce::jmin (pauseMs, (int) left));
            pauseMs *= 2;
        }

        // Anything still pending after the loop is dropped from memory here and logged, since no
        // store remains to retry it.
        auto& state = stateOf (file);
        Changes lost;
        {
            const std::lock_guard<std::mutex> inMemory (memoryLock());
            for (const auto& waiting : state.pending)
                lost.push_back (waiting.change);
            state.forget (state.lastNumber);
        }

        if (lost.empty())
            return;

        // At most three distinct places are named. "..." is added whenever there are more changes
        // than names, so 5 changes in 2 places print "a, b, ...".
        juce::StringArray places;
        for (const auto& change : lost)
            if (places.size() < 3)
                places.addIfNotAlreadyThere (placeOf (change));

        juce::Logger::writeToLog (juce::String (notSaved) + juce::String ((int) lost.size()) + " change(s) made here ("
                                  + places.joinIntoString (", ") + (lost.size() > (std::size_t) places.size() ? ", ..." : "")
                                  + ") could not be kept beside " + file.getFullPathName() + " as the plug-in was unloaded (" + why
                                  + "); they are lost.");
    }
} // namespace SettingsStoreParts
} // namespace tulvex
