// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/files/ProcessLock.h"
#include "processor/sync/InstanceSyncMode.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace marovane::InstanceSync
{

// Where the shared file lives and how the protocol is timed. The plug-in's
// values come from the sync adapter; tests point it at a folder and a lock of
// their own and may drive the clock.
struct CoordinatorConfig
{
    juce::File sharedFile;
    juce::String lockName; // the named lock on Windows; empty: "com.tulvex.instance-sync"
    int leaderHeartbeatMs = 2000;
    int followerPollMs = 100;
    int leaseMs = 10000;
    int lockTimeoutMs = 80;

    // Milliseconds since 1970; the wall clock when empty.
    std::function<juce::int64()> clock;
};

// The leader-sync file as read. A record is valid when the file held a JSON
// object of schema 1 with a leader id and an object payload; anything else
// (missing, unreadable, oversized, malformed) reads as the invalid record.
//
// {
//   "schemaVersion": 1,
//   "leaderId": "<instance id>:<session id>",
//   "updatedAtMs": 1767225600000,
//   "leaseUntilMs": 1767225610000,
//   "activeSectionIndex": 0,
//   "payload": { "progression": "...", "rootKey": "A", "scale": "Minor", "suggestedBpm": "90 BPM", "sections": [ ... ] }
// }
struct LeaderRecord
{
    bool valid = false;
    juce::String leaderId;
    juce::int64 updatedAtMs = 0;
    juce::int64 leaseUntilMs = 0;
    int activeSectionIndex = -1;
    juce::var payload;

    bool isLive (juce::int64 nowMs) const { return valid && leaseUntilMs >= nowMs; }
};

// Files larger than this are not read: the file is written by other
// processes, and a real record is a few tens of kilobytes.
constexpr juce::int64 maxLeaderRecordBytes = 1024 * 1024;

LeaderRecord parseLeaderRecord (const juce::String& jsonText);
LeaderRecord parseLeaderRecord (const void* utf8, std::size_t numBytes); // the file's bytes as read
LeaderRecord readLeaderRecord (const juce::File& file);

// The record as the file holds it: multi-line JSON with CR LF line ends.
juce::String formatLeaderRecord (const juce::String& leaderId, juce::int64 updatedAtMs, juce::int64 leaseUntilMs,
                                 const SharedSnapshot& snapshot);

//==============================================================================
// The leader/follower protocol between instances on one machine. A leader
// writes its snapshot into the shared file with a time stamp and a lease, at
// once after each local change (publishChange) and on its heartbeat timer; a
// follower polls the file and hands every new record of a live leader to its
// applier. Writes and deletions of the file happen inside an inter-process
// lock (a lock file beside the shared file, in the user's own folder; the
// named lock lockName on Windows) that is waited for at most lockTimeoutMs; a
// step that does not get it is skipped. Reads take no lock: writers replace
// the file in one move.
//
// Message thread only, like its timer. getMode and isOtherLeaderActive may be
// called from any thread.
class InstanceSyncCoordinator : public juce::Timer
{
public:
    using SnapshotProvider = std::function<SharedSnapshot()>;
    using SnapshotApplier = std::function<void (const SharedSnapshot&)>;
    using ModeListener = std::function<void (Mode)>;
    using PublishPreparer = std::function<void()>;

    InstanceSyncCoordinator (CoordinatorConfig config, juce::String ownId);
    ~InstanceSyncCoordinator() override;

    void setSnapshotProvider (SnapshotProvider provider) { snapshotProvider = std::move (provider); }
    void setSnapshotApplier (SnapshotApplier applier) { snapshotApplier = std::move (applier); }
    void setModeListener (ModeListener listener) { modeListener = std::move (listener); }
    // Called before each write of a leader's record (taking the lead, a
    // heartbeat, a republish), outside the lock: what the owner settles there
    // is in the snapshot, and other processes never wait for the lock while
    // it does.
    void setPublishPreparer (PublishPreparer preparer) { publishPreparer = std::move (preparer); }

    // Off releases a leader's file; Leader succeeds when the file is free,
    // expired or this instance's; Follower always succeeds and polls at once.
    bool setMode (Mode newMode);

    // Leader as a restored state asks for it: like setMode (Leader), but when
    // the lock is busy, or the folder or the record cannot be written at
    // that moment, the mode stays Off and the timer keeps trying, one try at
    // a time (a busy lock every follower poll, a failed write every leader
    // heartbeat), until it leads; the mode listener then hears Leader, or
    // Off when another leader holds the file by then or the lock file cannot
    // be a lock (or its folder cannot be made the user's alone). Only those
    // end the try. True when leading now.
    bool resumeLeadership();

    // resumeLeadership is waiting to try again.
    bool isWaitingToLead() const { return waitingToLead; }

    // Why the lock of the shared file cannot be had at all (the lock file
    // is a folder, a FIFO, a link, or another user's; or the folder it lives
    // in is there but cannot be made the user's alone): the lock file or
    // folder and what is wrong with it, as the last step that tried it found;
    // empty once a step found the lock usable again (had it, or found it
    // held). The count grows with each new such problem, so that an owner
    // says each once.
    const juce::String& getLockProblem() const { return lockProblem; }
    std::uint64_t getLockProblemCount() const { return lockProblemCount; }

    // Leadership whatever the file says (when the lock is obtained).
    bool takeOver();

    // A leader rewrites the file now. False when not leading, when the lock
    // was not obtained, the write failed or leadership was lost.
    bool publishChange();

    // The file holds a live record of another leader.
    bool isOtherLeaderActive() const;

    // Stops the timer, releases a leader's file, mode Off.
    void stop();

    Mode getMode() const { return mode.load(); }
    const juce::String& getOwnId() const { return ownId; }
    const CoordinatorConfig& getConfig() const { return config; }

    // One tick: a leader's heartbeat, a follower's poll.
    void timerCallback() override;

private:
    enum class HeartbeatResult
    {
        written,
        notWritten,
        lost
    };

    juce::int64 now() const;
    enum class Acquired
    {
        taken,
        refused,    // another live leader (or no id or provider)
        notWritten, // the folder or the record could not be written
        busy,       // the lock was not had in time
        unusable    // the lock file cannot be a lock
    };

    HeartbeatResult heartbeat();
    bool writeLeaderRecord (juce::int64 nowMs, bool force, const LeaderRecord& current);
    Acquired tryAcquireLeadership (bool force, int lockTimeoutMs);
    bool noteLockOutcome (const tulvex::ProcessLock::Scoped& step); // true when the step holds the lock
    void noteFolderProblem (const juce::String& failure);          // the folder cannot be made the user's alone
    bool lead (bool waitWhenBusy);
    static bool mayComeLater (Acquired acquired);
    void waitToLead (Acquired why);
    void becomeLeader();
    void retryLeadership();
    void releaseLeadership();
    void pollLeader();
    void changeMode (Mode newMode);
    void prepareToPublish();
    void forgetLastRecords();

    SnapshotProvider snapshotProvider;
    SnapshotApplier snapshotApplier;
    ModeListener modeListener;
    PublishPreparer publishPreparer;

    const CoordinatorConfig config;
    const juce::String ownId;
    tulvex::ProcessLock lock;

    std::atomic<Mode> mode { Mode::Off };
    bool waitingToLead = false;
    juce::String lastLeaderId;
    juce::int64 lastUpdatedAtMs = 0;
    juce::int64 lastWrittenAtMs = 0;
    juce::String lockProblem;
    std::uint64_t lockProblemCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceSyncCoordinator)
};

} // namespace marovane::InstanceSync
