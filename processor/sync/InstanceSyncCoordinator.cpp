// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/sync/InstanceSyncCoordinator.h"
#include "processor/exchange/PortableJson.h"
#include "kit/files/AtomicFile.h"
#include "kit/files/BoundedRead.h"
#include "kit/files/ProcessLock.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"

#include <cmath>
#include <limits>

namespace marovane::InstanceSync
{

namespace
{
    const char* const defaultLockName = "com.tulvex.instance-sync";

    // A JSON number read as a 64-bit integer without undefined conversions:
    // floating-point values are truncated and saturate, texts and anything
    // else read as 0.
    juce::int64 toInt64 (const juce::var& value)
    {
        constexpr auto lowest = std::numeric_limits<juce::int64>::min();
        constexpr auto highest = std::numeric_limits<juce::int64>::max();

        if (value.isInt() || value.isInt64() || value.isBool())
            return (juce::int64) value;

        if (value.isDouble())
        {
            const auto d = (double) value;
            if (std::isnan (d))
                return 0;
            if (d >= 9.2e18)
                return highest;
            if (d <= -9.2e18)
                return lowest;
            return (juce::int64) d;
        }

        return 0;
    }

    // The lock file lives in the shared file's folder, so the folder must be
    // there before a step that may write enters the lock. It is the plug-in's
    // folder of the user's data, which only the user may enter: otherwise
    // anyone could put a lock file of their own in place.
    juce::Result makeFolderOf (const juce::File& file)
    {
        return tulvex::AtomicFile::createFolder (file.getParentDirectory(), tulvex::AtomicFile::Access::ownerOnly);
    }

    // A folder that is there but cannot be made the user's alone (another
    // user's, such as one a host run with sudo made): nothing is written into
    // it, not even the lock file, and waiting does not change that. One that
    // could not be made at all may be made at the next try.
    bool folderIsRefused (const juce::File& file, const juce::Result& made)
    {
        return made.failed() && file.getParentDirectory().isDirectory();
    }
}

//==============================================================================
namespace
{
    // The file is outside input: another process (or anyone) writes it. The
    // reader of outside JSON bounds its size and nesting, refuses numbers no
    // field could hold and broken UTF-8, and joins escaped surrogate pairs.
    const tulvex::JsonReader::Limits leaderRecordLimits { (std::size_t) maxLeaderRecordBytes, PortableJson::maxNestingDepth };

    LeaderRecord leaderRecordFromJson (const juce::var& parsed);
}

LeaderRecord parseLeaderRecord (const juce::String& jsonText)
{
    juce::var parsed;
    if (tulvex::JsonReader::parse (jsonText, parsed, leaderRecordLimits).failed())
        return {};
    return leaderRecordFromJson (parsed);
}

LeaderRecord parseLeaderRecord (const void* utf8, std::size_t numBytes)
{
    // Parsed from the bytes: no juce::String sees them before they are known
    // to be well-formed UTF-8.
    juce::var parsed;
    if (tulvex::JsonReader::parse (utf8, numBytes, parsed, leaderRecordLimits).failed())
        return {};
    return leaderRecordFromJson (parsed);
}

namespace
{
    LeaderRecord leaderRecordFromJson (const juce::var& parsed)
    {
        LeaderRecord record;
        auto* object = PortableJson::getObject (parsed);
        if (object == nullptr)
            return record;

        const auto& schema = object->getProperty ("schemaVersion");
        if (schema.isVoid() || PortableJson::toInteger (schema) != 1)
            return record;

        const auto& id = object->getProperty ("leaderId");
        record.leaderId = id.isString() ? id.toString() : juce::String();
        record.updatedAtMs = toInt64 (object->getProperty ("updatedAtMs"));
        record.leaseUntilMs = toInt64 (object->getProperty ("leaseUntilMs"));

        const auto& index = object->getProperty ("activeSectionIndex");
        record.activeSectionIndex = index.isVoid() ? -1 : PortableJson::toInteger (index);

        record.payload = object->getProperty ("payload");
        record.valid = record.leaderId.isNotEmpty() && PortableJson::getObject (record.payload) != nullptr;
        if (! record.valid)
            return {};
        return record;
    }
}

LeaderRecord readLeaderRecord (const juce::File& file)
{
    // Through the bounded file reader: only a regular file of a sane size is
    // read, and a FIFO or a device put in place of the file (even between a
    // check and the open) must not block or flood the message thread. The
    // plug-in replaces the file by a move, never writes through a link, so a
    // link in its place is not read.
    juce::MemoryBlock data;
    if (tulvex::BoundedRead::readFile (file, (std::size_t) maxLeaderRecordBytes, data) != tulvex::BoundedRead::FileRead::ok
        || data.getSize() == 0)
        return {};

    return parseLeaderRecord (data.getData(), data.getSize());
}

juce::String formatLeaderRecord (const juce::String& leaderId, juce::int64 updatedAtMs, juce::int64 leaseUntilMs,
                                 const SharedSnapshot& snapshot)
{
    auto* object = new juce::DynamicObject();
    const juce::var record (object);
    object->setProperty ("schemaVersion", 1);
    object->setProperty ("leaderId", leaderId);
    object->setProperty ("updatedAtMs", updatedAtMs);
    object->setProperty ("leaseUntilMs", leaseUntilMs);
    object->setProperty ("activeSectionIndex", snapshot.activeSectionIndex);
    object->setProperty ("payload", snapshot.payload);

    // JUCE's multi-line layout, with text beyond ASCII as UTF-8: JUCE 7
    // escapes characters beyond U+FFFF as surrogate pairs that its own
    // parser (in older instances) then reads as broken text.
    return tulvex::JsonWriter::multiLine (record);
}

//==============================================================================
InstanceSyncCoordinator::InstanceSyncCoordinator (CoordinatorConfig c, juce::String id)
    : config (std::move (c))
    , ownId (std::move (id))
    , lock (tulvex::ProcessLock::besides (config.sharedFile),
            config.lockName.isNotEmpty() ? config.lockName : juce::String (defaultLockName))
{
}

InstanceSyncCoordinator::~InstanceSyncCoordinator()
{
    stop();
}

juce::int64 InstanceSyncCoordinator::now() const
{
    return config.clock ? config.clock() : juce::Time::currentTimeMillis();
}

void InstanceSyncCoordinator::changeMode (Mode newMode)
{
    if (mode.exchange (newMode) != newMode && modeListener)
        modeListener (newMode);
}

void InstanceSyncCoordinator::prepareToPublish()
{
    if (publishPreparer)
        publishPreparer();
}

void InstanceSyncCoordinator::forgetLastRecords()
{
    lastLeaderId.clear();
    lastUpdatedAtMs = 0;
    lastWrittenAtMs = 0;
}

bool InstanceSyncCoordinator::setMode (Mode newMode)
{
    if (newMode == mode.load() && ! waitingToLead)
        return true;

    if (newMode == Mode::Leader)
        return lead (false);

    if (mode.load() == Mode::Leader)
        releaseLeadership();

    stopTimer();
    waitingToLead = false;
    forgetLastRecords();

    if (newMode == Mode::Follower)
    {
        changeMode (Mode::Follower);
        startTimer (juce::jmax (1, config.followerPollMs));
        pollLeader();
        return true;
    }

    changeMode (Mode::Off);
    return true;
}

bool InstanceSyncCoordinator::resumeLeadership()
{
    if (mode.load() == Mode::Leader)
        return true;

    return lead (true);
}

bool InstanceSyncCoordinator::lead (bool waitWhenBusy)
{
    stopTimer();
    waitingToLead = false;
    forgetLastRecords();

    const auto acquired = tryAcquireLeadership (false, config.lockTimeoutMs);

    if (acquired == Acquired::taken)
    {
        becomeLeader();
        return true;
    }

    changeMode (Mode::Off);

    if (waitWhenBusy && mayComeLater (acquired))
        waitToLead (acquired);

    return false;
}

bool InstanceSyncCoordinator::mayComeLater (Acquired acquired)
{
    return acquired == Acquired::busy || acquired == Acquired::notWritten;
}

void InstanceSyncCoordinator::waitToLead (Acquired why)
{
    // A busy lock is tried again soon; a record that could not be written
    // (no folder, no room on the disk) at the pace of a leader's heartbeat,
    // which would try again just so.
    waitingToLead = true;
    startTimer (juce::jmax (1, why == Acquired::busy ? config.followerPollMs : config.leaderHeartbeatMs));
}

void InstanceSyncCoordinator::retryLeadership()
{
    // One try per tick without waiting: the message thread never sits in
    // the lock while another process holds it.
    const auto acquired = tryAcquireLeadership (false, 0);

    if (mayComeLater (acquired))
    {
        waitToLead (acquired);
        return;
    }

    waitingToLead = false;
    stopTimer();

    if (acquired == Acquired::taken)
    {
        becomeLeader();
        return;
    }

    // Still Off, as while waiting; the listener hears that the role it kept
    // could not be had (another live leader, or a lock file that cannot be
    // a lock).
    if (modeListener)
        modeListener (Mode::Off);
}

void InstanceSyncCoordinator::becomeLeader()
{
    changeMode (Mode::Leader);
    startTimer (juce::jmax (1, config.leaderHeartbeatMs));
}

bool InstanceSyncCoordinator::takeOver()
{
    if (mode.load() == Mode::Leader && ! isOtherLeaderActive())
        return true;

    stopTimer();
    waitingToLead = false;
    forgetLastRecords();

    if (tryAcquireLeadership (true, config.lockTimeoutMs) != Acquired::taken)
    {
        changeMode (Mode::Off);
        return false;
    }

    becomeLeader();
    return true;
}

bool InstanceSyncCoordinator::publishChange()
{
    if (mode.load() != Mode::Leader)
        return false;

    const auto result = heartbeat();
    if (result == HeartbeatResult::lost)
    {
        stopTimer();
        changeMode (Mode::Off);
    }
    return result == HeartbeatResult::written;
}

bool InstanceSyncCoordinator::isOtherLeaderActive() const
{
    const auto record = readLeaderRecord (config.sharedFile);
    return record.isLive (now()) && record.leaderId != ownId;
}

void InstanceSyncCoordinator::stop()
{
    stopTimer();
    waitingToLead = false;
    if (mode.load() == Mode::Leader)
        releaseLeadership();
    changeMode (Mode::Off);
}

void InstanceSyncCoordinator::timerCallback()
{
    switch (mode.load())
    {
        case Mode::Leader: publishChange(); break;
        case Mode::Follower: pollLeader(); break;
        case Mode::Off:
            if (waitingToLead)
                retryLeadership();
            break;
    }
}

//==============================================================================
InstanceSyncCoordinator::HeartbeatResult InstanceSyncCoordinator::heartbeat()
{
    if (const auto made = makeFolderOf (config.sharedFile); made.failed())
    {
        if (folderIsRefused (config.sharedFile, made))
            noteFolderProblem (made.getErrorMessage());
        return HeartbeatResult::notWritten;
    }

    prepareToPublish();
    const tulvex::ProcessLock::Scoped step (lock, config.lockTimeoutMs);
    if (! noteLockOutcome (step))
        return HeartbeatResult::notWritten;

    const auto t = now();
    const auto current = readLeaderRecord (config.sharedFile);
    if (current.isLive (t) && current.leaderId != ownId)
        return HeartbeatResult::lost;

    return writeLeaderRecord (t, false, current) ? HeartbeatResult::written : HeartbeatResult::notWritten;
}

bool InstanceSyncCoordinator::writeLeaderRecord (juce::int64 nowMs, bool force, const LeaderRecord& current)
{
    if (! snapshotProvider)
        return false;

    const auto mayWrite = force || ! current.valid || current.leaseUntilMs < nowMs || current.leaderId == ownId;
    if (! mayWrite)
        return false;

    const auto snapshot = snapshotProvider();

    // Followers take a record as new by its time stamp, so it grows even
    // when the clock is set back.
    const auto updatedAt = juce::jmax (nowMs, lastWrittenAtMs + 1);
    const auto text = formatLeaderRecord (ownId, updatedAt, updatedAt + config.leaseMs, snapshot);

    if (makeFolderOf (config.sharedFile).failed())
        return false;

    // Other processes read the file at any moment: it is replaced in one
    // move, and only by a whole record. A record is worth nothing after a
    // power cut (its lease is long over), so it is not waited onto the disk.
    if (tulvex::AtomicFile::writeText (config.sharedFile, text, tulvex::AtomicFile::Access::usual,
                                       tulvex::AtomicFile::Durability::visibleOnly)
            .failed())
        return false;

    lastWrittenAtMs = updatedAt;
    return true;
}

InstanceSyncCoordinator::Acquired InstanceSyncCoordinator::tryAcquireLeadership (bool force, int lockTimeoutMs)
{
    if (ownId.isEmpty() || ! snapshotProvider)
        return Acquired::refused;

    if (const auto made = makeFolderOf (config.sharedFile); made.failed())
    {
        if (! folderIsRefused (config.sharedFile, made))
            return Acquired::notWritten;

        noteFolderProblem (made.getErrorMessage());
        return Acquired::unusable;
    }

    prepareToPublish();
    const tulvex::ProcessLock::Scoped step (lock, lockTimeoutMs);
    if (! noteLockOutcome (step))
        return lockProblem.isNotEmpty() ? Acquired::unusable : Acquired::busy;

    const auto t = now();
    const auto current = readLeaderRecord (config.sharedFile);
    if (force || ! current.valid || current.leaseUntilMs < t || current.leaderId == ownId)
        return writeLeaderRecord (t, force, current) ? Acquired::taken : Acquired::notWritten;
    return Acquired::refused;
}

bool InstanceSyncCoordinator::noteLockOutcome (const tulvex::ProcessLock::Scoped& step)
{
    if (step.isLocked())
    {
        lockProblem.clear();
        return true;
    }

    // Not had: someone else holds it (the failure is empty), or the lock
    // file cannot be a lock, which is said once until the lock works again.
    const auto failure = lock.getFailure();

    if (failure.isEmpty())
    {
        lockProblem.clear();
        return false;
    }

    if (failure != lockProblem)
    {
        lockProblem = failure;
        ++lockProblemCount;
    }

    return false;
}

void InstanceSyncCoordinator::noteFolderProblem (const juce::String& failure)
{
    // Said once, as a lock file that cannot be a lock is, until a step finds
    // the lock usable again.
    if (failure != lockProblem)
    {
        lockProblem = failure;
        ++lockProblemCount;
    }
}

void InstanceSyncCoordinator::releaseLeadership()
{
    if (ownId.isEmpty() || ! config.sharedFile.getParentDirectory().isDirectory())
        return;

    const tulvex::ProcessLock::Scoped step (lock, config.lockTimeoutMs);
    if (! noteLockOutcome (step))
        return;

    const auto current = readLeaderRecord (config.sharedFile);
    if (current.valid && current.leaderId == ownId)
        config.sharedFile.deleteFile();
}

void InstanceSyncCoordinator::pollLeader()
{
    if (! snapshotApplier)
        return;

    const auto record = readLeaderRecord (config.sharedFile);
    if (! record.isLive (now()) || record.leaderId == ownId)
        return;
    if (record.leaderId == lastLeaderId && record.updatedAtMs <= lastUpdatedAtMs)
        return;

    lastLeaderId = record.leaderId;
    lastUpdatedAtMs = record.updatedAtMs;
    snapshotApplier ({ record.activeSectionIndex, record.payload });
}

} // namespace marovane::InstanceSync
