// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/sync/InstanceSyncCoordinator.h"

#include "kit/files/ProcessLock.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LockHoldingProcess.h"
#include "tests/support/PathSwapper.h"

#include <gtest/gtest.h>

using namespace marovane;

using namespace InstanceSync;

namespace
{
// Coordinators on a file in a temporary folder and a lock of their own, with
// a clock the test moves. Ticks are driven by calling timerCallback, so no
// test waits for a timer.
struct SyncCoordinator : ::testing::Test
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("marovane-sync-test-" + juce::Uuid().toString());
    juce::File sharedFile = folder.getChildFile ("TULVEX").getChildFile ("Marovane").getChildFile ("leader-sync.json");
    juce::String lockName = "com.tulvex.marovane.test-" + juce::Uuid().toString();
    juce::int64 nowMs = 1767225600000;

    struct Instance
    {
        std::unique_ptr<InstanceSyncCoordinator> coordinator;
        juce::String progression { "C G" };
        int selection = 0;
        std::vector<SharedSnapshot> applied;
        std::vector<Mode> reported;

        ~Instance() { coordinator.reset(); } // its last report still finds the lists
        InstanceSyncCoordinator* operator->() { return coordinator.get(); }
    };

    std::vector<std::unique_ptr<Instance>> instances;

    ~SyncCoordinator() override
    {
        instances.clear();
        folder.deleteRecursively();
        sharedTemporaryLockFile().deleteFile();
    }

    CoordinatorConfig config() const
    {
        CoordinatorConfig c;
        c.sharedFile = sharedFile;
        c.lockName = lockName;
        c.clock = [this] { return nowMs; };
        return c;
    }

    Instance& make (const juce::String& id)
    {
        auto instance = std::make_unique<Instance>();
        auto* i = instance.get();
        i->coordinator = std::make_unique<InstanceSyncCoordinator> (config(), id);
        i->coordinator->setSnapshotProvider ([i] {
            auto* payload = new juce::DynamicObject();
            payload->setProperty ("progression", i->progression);
            return SharedSnapshot { i->selection, juce::var (payload) };
        });
        i->coordinator->setSnapshotApplier ([i] (const SharedSnapshot& s) { i->applied.push_back (s); });
        i->coordinator->setModeListener ([i] (Mode m) { i->reported.push_back (m); });
        instances.push_back (std::move (instance));
        return *i;
    }

    LeaderRecord onFile() const { return readLeaderRecord (sharedFile); }

    void writeFile (const juce::String& text) const
    {
        sharedFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (sharedFile.replaceWithText (text));
    }

    // A record as another process would write it.
    juce::String record (const juce::String& leaderId, juce::int64 updatedAt, juce::int64 leaseUntil,
                         const juce::String& progression = "Am F") const
    {
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("progression", progression);
        return formatLeaderRecord (leaderId, updatedAt, leaseUntil, { 1, juce::var (payload) });
    }

    juce::File lockFile() const { return tulvex::ProcessLock::besides (sharedFile); }

    // Where JUCE's InterProcessLock would keep the lock: a folder every user
    // can write to.
    juce::File sharedTemporaryLockFile() const
    {
        const juce::File varTmp ("/var/tmp");
        return (varTmp.isDirectory() ? varTmp : juce::File ("/tmp")).getChildFile (lockName);
    }

    // Hidden files beside the shared file but its lock: temporary files left behind.
    int leftoverTemporaryFiles() const
    {
        int count = 0;
        for (const auto& f : sharedFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*"))
            count += f != lockFile() ? 1 : 0;
        return count;
    }
};

juce::String progressionOf (const juce::var& payload)
{
    return payload.getProperty ("progression", {}).toString();
}

} // namespace

//==============================================================================
TEST_F (SyncCoordinator, LeaderWritesItsRecordWithALease)
{
    auto& a = make ("leader-a");
    a.selection = 2;

    ASSERT_TRUE (a->setMode (Mode::Leader));
    EXPECT_EQ (a->getMode(), Mode::Leader);
    EXPECT_EQ (a.reported, std::vector<Mode> { Mode::Leader });
    EXPECT_TRUE (a->isTimerRunning());
    EXPECT_EQ (a->getTimerInterval(), 2000);

    // The folder is created with its parents; the text is multi-line JSON with
    // CR LF line ends, no byte-order mark, keys in the file's order.
    const auto text = sharedFile.loadFileAsString();
    EXPECT_FALSE (text.startsWithChar ((juce::juce_wchar) 0xfeff));
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    int last = -1;
    for (const auto* key : { "\"schemaVersion\"", "\"leaderId\"", "\"updatedAtMs\"", "\"leaseUntilMs\"", "\"activeSectionIndex\"", "\"payload\"" })
    {
        const auto at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }

    const auto r = onFile();
    ASSERT_TRUE (r.valid);
    EXPECT_EQ (r.leaderId, "leader-a");
    EXPECT_EQ (r.updatedAtMs, nowMs);
    EXPECT_EQ (r.leaseUntilMs, nowMs + 10000);
    EXPECT_EQ (r.activeSectionIndex, 2);
    EXPECT_EQ (progressionOf (r.payload), "C G");

    // Nothing is left beside the file but the file itself.
    EXPECT_EQ (sharedFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (leftoverTemporaryFiles(), 0);

    // A local change republishes at once with a new time stamp.
    nowMs += 5;
    a.progression = "Dm G";
    EXPECT_TRUE (a->publishChange());
    EXPECT_EQ (onFile().updatedAtMs, nowMs);
    EXPECT_EQ (progressionOf (onFile().payload), "Dm G");

    // So does the heartbeat.
    nowMs += 2000;
    a->timerCallback();
    EXPECT_EQ (onFile().updatedAtMs, nowMs);
    EXPECT_EQ (onFile().leaseUntilMs, nowMs + 10000);
}

// Before each write of a leader's record the owner may settle what the
// record carries (a choice its host made that nothing took in yet), with the
// lock free: what it settles is in that record, and no other process waits
// for the lock meanwhile.
TEST_F (SyncCoordinator, EveryWriteOfALeaderIsPreparedOutsideTheLockFirst)
{
    auto& a = make ("leader-a");
    auto& b = make ("leader-b");
    int prepared = 0;
    bool lockWasFree = true;
    const auto prepare = [&] (Instance& i) {
        return [&] {
            tulvex::ProcessLock probe (lockFile(), lockName);
            lockWasFree = lockWasFree && probe.enter (0);
            if (probe.isHeld())
                probe.exit();
            i.selection = ++prepared;
        };
    };
    a->setPublishPreparer (prepare (a));
    b->setPublishPreparer (prepare (b));

    const std::pair<const char*, std::function<bool()>> writes[] = {
        { "taking the lead", [&] { return a->setMode (Mode::Leader); } },
        { "a republish", [&] { return a->publishChange(); } },
        { "a heartbeat", [&] { a->timerCallback(); return true; } },
        { "a take-over", [&] { return b->takeOver(); } },
    };
    for (const auto& [what, write] : writes)
    {
        nowMs += 10;
        const auto before = prepared;
        ASSERT_TRUE (write()) << what;
        EXPECT_EQ (prepared, before + 1) << what;
        EXPECT_EQ (onFile().activeSectionIndex, prepared) << what;
        EXPECT_TRUE (lockWasFree) << what;
    }

    // A follower writes nothing and prepares nothing.
    ASSERT_TRUE (a->setMode (Mode::Follower));
    const auto before = prepared;
    a->timerCallback();
    EXPECT_EQ (prepared, before);
}

TEST_F (SyncCoordinator, TimeStampsGrowEvenWhenTheClockGoesBack)
{
    auto& a = make ("leader-a");
    ASSERT_TRUE (a->setMode (Mode::Leader));
    const auto first = onFile().updatedAtMs;

    nowMs -= 60000;
    EXPECT_TRUE (a->publishChange());
    EXPECT_EQ (onFile().updatedAtMs, first + 1);
    a->timerCallback();
    EXPECT_EQ (onFile().updatedAtMs, first + 2);
    EXPECT_EQ (onFile().leaseUntilMs, first + 2 + 10000);
}

TEST_F (SyncCoordinator, ALiveLeaderKeepsASecondOneOff)
{
    auto& a = make ("leader-a");
    auto& b = make ("leader-b");
    ASSERT_TRUE (a->setMode (Mode::Leader));

    nowMs += 50;
    EXPECT_FALSE (b->setMode (Mode::Leader));
    EXPECT_EQ (b->getMode(), Mode::Off);
    EXPECT_TRUE (b.reported.empty()); // it never left Off
    EXPECT_FALSE (b->isTimerRunning());
    EXPECT_EQ (onFile().leaderId, "leader-a");

    EXPECT_TRUE (b->isOtherLeaderActive());
    EXPECT_FALSE (a->isOtherLeaderActive());

    // Off, a follower and a leader without the file do not publish.
    EXPECT_FALSE (b->publishChange());
    ASSERT_TRUE (b->setMode (Mode::Follower));
    EXPECT_FALSE (b->publishChange());
    EXPECT_EQ (onFile().leaderId, "leader-a");
}

TEST_F (SyncCoordinator, ExpiredLeaseFreesTheFileAndTheOldLeaderStepsDown)
{
    auto& a = make ("leader-a");
    auto& b = make ("leader-b");
    ASSERT_TRUE (a->setMode (Mode::Leader));
    const auto written = nowMs;

    // At the last millisecond of the lease the record is still live.
    nowMs = written + 10000;
    EXPECT_FALSE (b->setMode (Mode::Leader));

    nowMs = written + 10001;
    EXPECT_FALSE (b->isOtherLeaderActive());
    ASSERT_TRUE (b->setMode (Mode::Leader));
    EXPECT_EQ (onFile().leaderId, "leader-b");

    // The old leader finds the other's live record at its next heartbeat.
    a->timerCallback();
    EXPECT_EQ (a->getMode(), Mode::Off);
    EXPECT_EQ (a.reported, (std::vector<Mode> { Mode::Leader, Mode::Off }));
    EXPECT_FALSE (a->isTimerRunning());
    EXPECT_EQ (onFile().leaderId, "leader-b");

    // A leader whose own lease ran out renews it at its heartbeat.
    nowMs += 30000;
    b->timerCallback();
    EXPECT_EQ (b->getMode(), Mode::Leader);
    EXPECT_EQ (onFile().leaseUntilMs, nowMs + 10000);
}

TEST_F (SyncCoordinator, TakeOverWinsOverALiveLeaderWhichDropsAtItsNextChange)
{
    auto& a = make ("leader-a");
    auto& b = make ("follower-b");
    ASSERT_TRUE (a->setMode (Mode::Leader));
    ASSERT_TRUE (b->setMode (Mode::Follower));

    nowMs += 10;
    ASSERT_TRUE (b->takeOver());
    EXPECT_EQ (b->getMode(), Mode::Leader);
    EXPECT_EQ (b->getTimerInterval(), 2000);
    EXPECT_EQ (onFile().leaderId, "follower-b");
    EXPECT_EQ (b.reported, (std::vector<Mode> { Mode::Follower, Mode::Leader }));

    // The old leader learns it at its next local change.
    nowMs += 10;
    EXPECT_FALSE (a->publishChange());
    EXPECT_EQ (a->getMode(), Mode::Off);
    EXPECT_EQ (onFile().leaderId, "follower-b");

    // A leader with nobody else on file keeps its record as it is.
    const auto before = onFile().updatedAtMs;
    nowMs += 10;
    EXPECT_TRUE (b->takeOver());
    EXPECT_EQ (onFile().updatedAtMs, before);

    // The old leader takes it back by force.
    EXPECT_TRUE (a->takeOver());
    EXPECT_EQ (onFile().leaderId, "leader-a");
}

TEST_F (SyncCoordinator, FollowerAppliesOnlyNewRecordsOfLiveLeaders)
{
    auto& a = make ("leader-a");
    auto& f = make ("follower");
    ASSERT_TRUE (a->setMode (Mode::Leader));

    // Entering follower mode applies the live record at once.
    ASSERT_TRUE (f->setMode (Mode::Follower));
    EXPECT_EQ (f->getTimerInterval(), 100);
    ASSERT_EQ (f.applied.size(), 1u);
    EXPECT_EQ (f.applied[0].activeSectionIndex, 0);
    EXPECT_EQ (progressionOf (f.applied[0].payload), "C G");

    // The same record again is not new.
    f->timerCallback();
    EXPECT_EQ (f.applied.size(), 1u);

    // Each heartbeat brings a new time stamp.
    nowMs += 2000;
    a->timerCallback();
    f->timerCallback();
    EXPECT_EQ (f.applied.size(), 2u);

    struct Case
    {
        const char* what;
        juce::String leaderId;
        juce::int64 updatedAt;
        juce::int64 leaseUntil;
        bool applied;
    };
    const auto t = nowMs;
    const Case cases[] = {
        { "same leader, same time stamp", "leader-a", t, t + 10000, false },
        { "same leader, older time stamp", "leader-a", t - 5, t + 10000, false },
        { "same leader, newer time stamp", "leader-a", t + 1, t + 10000, true },
        { "another leader, older time stamp", "leader-b", t - 99, t + 10000, true },
        { "that leader again, same time stamp", "leader-b", t - 99, t + 20000, false },
        { "expired lease", "leader-c", t + 5, t - 1, false },
        { "the follower's own id", "follower", t + 6, t + 10000, false },
    };

    ASSERT_TRUE (a->setMode (Mode::Off));
    for (const auto& c : cases)
    {
        writeFile (record (c.leaderId, c.updatedAt, c.leaseUntil, c.what));
        const auto before = f.applied.size();
        f->timerCallback();
        EXPECT_EQ (f.applied.size() - before, c.applied ? 1u : 0u) << c.what;
        if (c.applied && ! f.applied.empty())
        {
            EXPECT_EQ (progressionOf (f.applied.back().payload), c.what);
        }
    }

    // A missing file leaves the follower with what it applied last.
    sharedFile.deleteFile();
    f->timerCallback();
    EXPECT_EQ (f->getMode(), Mode::Follower);
}

TEST_F (SyncCoordinator, LeavingLeadershipDeletesOnlyItsOwnRecord)
{
    {
        auto& a = make ("leader-a");
        ASSERT_TRUE (a->setMode (Mode::Leader));
        ASSERT_TRUE (a->setMode (Mode::Off));
        EXPECT_FALSE (sharedFile.exists());
        EXPECT_EQ (a.reported, (std::vector<Mode> { Mode::Leader, Mode::Off }));
    }

    // Destroying a leader deletes its record.
    {
        InstanceSyncCoordinator leader (config(), "leader-d");
        leader.setSnapshotProvider ([] { return SharedSnapshot { -1, juce::var (new juce::DynamicObject()) }; });
        ASSERT_TRUE (leader.setMode (Mode::Leader));
        EXPECT_TRUE (sharedFile.existsAsFile());
    }
    EXPECT_FALSE (sharedFile.exists());

    // A leader taken over leaves the other's record alone when it goes.
    auto& b = make ("leader-b");
    auto& c = make ("leader-c");
    ASSERT_TRUE (b->setMode (Mode::Leader));
    ASSERT_TRUE (c->takeOver());
    b->stop();
    EXPECT_EQ (onFile().leaderId, "leader-c");

    // Followers never touch the file, not even when they go.
    const auto text = sharedFile.loadFileAsString();
    {
        auto& f = make ("follower");
        ASSERT_TRUE (f->setMode (Mode::Follower));
        f->timerCallback();
        f->stop();
    }
    instances.erase (instances.begin() + 3, instances.end());
    EXPECT_EQ (sharedFile.loadFileAsString(), text);
}

TEST_F (SyncCoordinator, WithoutIdOrProviderNoLeadershipIsTaken)
{
    InstanceSyncCoordinator anonymous (config(), {});
    anonymous.setSnapshotProvider ([] { return SharedSnapshot { 0, juce::var (new juce::DynamicObject()) }; });
    EXPECT_FALSE (anonymous.setMode (Mode::Leader));
    EXPECT_FALSE (anonymous.takeOver());

    InstanceSyncCoordinator silent (config(), "no-provider");
    EXPECT_FALSE (silent.setMode (Mode::Leader));
    EXPECT_EQ (silent.getMode(), Mode::Off);
    EXPECT_FALSE (sharedFile.exists());

    // A follower without an applier just polls nothing.
    EXPECT_TRUE (silent.setMode (Mode::Follower));
    silent.timerCallback();
}

TEST_F (SyncCoordinator, AFileThatCannotBeWrittenLeavesTheRoleUntaken)
{
    auto& a = make ("leader-a");

    // A folder (not empty) where the file should be: the move over it fails.
    ASSERT_TRUE (sharedFile.getChildFile ("keep").create());
    EXPECT_FALSE (a->setMode (Mode::Leader));
    EXPECT_EQ (a->getMode(), Mode::Off);
    EXPECT_EQ (leftoverTemporaryFiles(), 0);
    ASSERT_TRUE (sharedFile.deleteRecursively());

    // A leader whose heartbeat write fails stays leader and tries again.
    ASSERT_TRUE (a->setMode (Mode::Leader));
    ASSERT_TRUE (sharedFile.deleteFile());
    ASSERT_TRUE (sharedFile.getChildFile ("keep").create());
    nowMs += 2000;
    a->timerCallback();
    EXPECT_EQ (a->getMode(), Mode::Leader);
    EXPECT_FALSE (a->publishChange());
    ASSERT_TRUE (sharedFile.deleteRecursively());
    EXPECT_TRUE (a->publishChange());
    EXPECT_EQ (onFile().updatedAtMs, nowMs);

    // A disk that takes only part of a record (here a file-size limit, as a
    // nearly full disk would cut it): followers keep reading the last whole
    // record, and the leader writes the next one once there is room.
    const auto whole = sharedFile.loadFileAsString();
    a.progression = juce::String::repeatedString ("Am F C G ", 200).trim();
    nowMs += 5;
    {
        FileSizeLimit limit ((rlim_t) whole.getNumBytesAsUTF8());
        ASSERT_TRUE (limit.isActive());
        EXPECT_FALSE (a->publishChange());
    }
    EXPECT_TRUE (sharedFile.loadFileAsString() == whole) << sharedFile.getSize() << " bytes";
    EXPECT_EQ (leftoverTemporaryFiles(), 0);
    EXPECT_EQ (a->getMode(), Mode::Leader);
    EXPECT_TRUE (a->publishChange());
    EXPECT_EQ (progressionOf (onFile().payload), a.progression);
}

TEST_F (SyncCoordinator, ALockHeldByAnotherProcessSkipsTheStepAfterItsTimeOut)
{
    auto& a = make ("leader-a");
    auto& f = make ("follower");
    ASSERT_TRUE (a->setMode (Mode::Leader));
    ASSERT_TRUE (f->setMode (Mode::Follower));
    const auto before = onFile();

    LockHoldingProcess other (lockFile());
    ASSERT_TRUE (other.isHolding());

    // Nothing is written or deleted while the other process holds the lock;
    // each step gives up after the lock time-out.
    auto& b = make ("leader-b");
    nowMs += 20000; // a's lease has run out: only the lock stops b
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (b->setMode (Mode::Leader));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_GE (waited, 75.0);
    EXPECT_LT (waited, 5000.0);
    EXPECT_EQ (b->getMode(), Mode::Off);

    EXPECT_FALSE (a->publishChange());
    a->timerCallback();
    EXPECT_EQ (a->getMode(), Mode::Leader); // a skipped heartbeat keeps the role
    EXPECT_FALSE (b->takeOver());
    EXPECT_EQ (onFile().updatedAtMs, before.updatedAtMs);

    // Reads take no lock: the follower still polls.
    writeFile (record ("leader-z", nowMs, nowMs + 10000));
    f->timerCallback();
    EXPECT_EQ (f.applied.size(), 2u);

    // Releasing without the lock leaves the file for its lease to end.
    writeFile (record ("leader-a", nowMs, nowMs + 10000));
    a->stop();
    EXPECT_EQ (a->getMode(), Mode::Off);
    EXPECT_TRUE (sharedFile.existsAsFile());

    other.release();
    EXPECT_FALSE (b->setMode (Mode::Leader)); // the record of leader-a is live again
    nowMs += 10001;
    EXPECT_TRUE (b->setMode (Mode::Leader));
    EXPECT_EQ (onFile().leaderId, "leader-b");

    // A lock file in the folder every user can write to, where JUCE would
    // keep it under a name anyone can guess, stops nothing: the lock lives in
    // the user's own folder.
    LockHoldingProcess stranger (sharedTemporaryLockFile());
    ASSERT_TRUE (stranger.isHolding());
    ASSERT_TRUE (b->setMode (Mode::Off));
    EXPECT_TRUE (b->setMode (Mode::Leader));
    EXPECT_TRUE (b->publishChange());
}

TEST_F (SyncCoordinator, MalformedOversizedAndHostileFilesCountAsNoRecord)
{
    const auto t = nowMs;
    const auto valid = record ("leader-x", t, t + 10000);
    const juce::String deep = juce::String::repeatedString ("[", 100000);

    struct Case
    {
        const char* what;
        juce::String text;
    };
    const Case cases[] = {
        { "empty file", {} },
        { "not JSON", "leader!" },
        { "truncated record", valid.substring (0, valid.length() / 2) },
        { "array root", "[1, 2, 3]" },
        { "schema 2", valid.replace ("\"schemaVersion\": 1", "\"schemaVersion\": 2") },
        { "schema missing", valid.replace ("\"schemaVersion\": 1,", "") },
        { "schema as huge number", valid.replace ("\"schemaVersion\": 1", "\"schemaVersion\": 1e300") },
        { "payload an array", R"({"schemaVersion": 1, "leaderId": "x", "updatedAtMs": 1, "leaseUntilMs": 9e15, "payload": []})" },
        { "payload missing", R"({"schemaVersion": 1, "leaderId": "x", "updatedAtMs": 1, "leaseUntilMs": 9e15})" },
        { "leader id empty", R"({"schemaVersion": 1, "leaderId": "", "leaseUntilMs": 9e15, "payload": {}})" },
        { "leader id a number", R"({"schemaVersion": 1, "leaderId": 7, "leaseUntilMs": 9e15, "payload": {}})" },
        { "leader id an object", R"({"schemaVersion": 1, "leaderId": {}, "leaseUntilMs": 9e15, "payload": {}})" },
        { "nested without end", deep },
        { "binary garbage", juce::String::fromUTF8 ("\x01\xff\xfe\x00zz", 6) },
        { "oversized", valid.replace ("\"Am F\"", "\"" + juce::String::repeatedString ("C ", 600000) + "\"") },
    };

    auto& f = make ("follower");
    ASSERT_TRUE (f->setMode (Mode::Follower));

    for (const auto& c : cases)
    {
        writeFile (c.text);
        EXPECT_FALSE (onFile().valid) << c.what;
        EXPECT_FALSE (f->isOtherLeaderActive()) << c.what;
        f->timerCallback();
        EXPECT_TRUE (f.applied.empty()) << c.what;

        // Such a file is free for a new leader.
        auto leader = std::make_unique<InstanceSyncCoordinator> (config(), "leader-new");
        leader->setSnapshotProvider ([] { return SharedSnapshot { 0, juce::var (new juce::DynamicObject()) }; });
        EXPECT_TRUE (leader->setMode (Mode::Leader)) << c.what;
        leader.reset();
    }

    // Numbers no field can hold make the record unreadable (JUCE's own
    // parser overflowed on the integer); large ones saturate instead of
    // wrapping; texts are no numbers.
    for (const auto* number : { "99999999999999999999", "-1e300", "1e300" })
    {
        writeFile (R"({"schemaVersion": 1, "leaderId": "x", "updatedAtMs": )" + juce::String (number) + R"(, "leaseUntilMs": 1, "payload": {}})");
        EXPECT_FALSE (onFile().valid) << number;
    }
    writeFile (R"({"schemaVersion": 1, "leaderId": "x", "updatedAtMs": -9.2e18, "leaseUntilMs": 9.2e18, "activeSectionIndex": 1e18, "payload": {}})");
    auto r = onFile();
    ASSERT_TRUE (r.valid);
    EXPECT_EQ (r.updatedAtMs, std::numeric_limits<juce::int64>::min());
    EXPECT_EQ (r.leaseUntilMs, std::numeric_limits<juce::int64>::max());
    EXPECT_EQ (r.activeSectionIndex, std::numeric_limits<int>::max());

    writeFile (R"({"schemaVersion": 1, "leaderId": "x", "updatedAtMs": "12", "leaseUntilMs": [5], "payload": {}})");
    r = onFile();
    ASSERT_TRUE (r.valid);
    EXPECT_EQ (r.updatedAtMs, 0);
    EXPECT_EQ (r.leaseUntilMs, 0);
    EXPECT_EQ (r.activeSectionIndex, -1);

    // Any layout is read.
    writeFile (R"({"payload":{"progression":"E"},"leaderId":"y","leaseUntilMs":)" + juce::String (t + 1) + R"(,"schemaVersion":1})");
    r = onFile();
    ASSERT_TRUE (r.valid);
    EXPECT_TRUE (r.isLive (t));
    EXPECT_EQ (progressionOf (r.payload), "E");
}

// Another process swaps the file for a FIFO at any moment: a FIFO met
// between a check of the path and its open blocked the message thread for
// good. A FIFO, and a link the plug-in never makes, count as no record.
TEST_F (SyncCoordinator, AFifoInPlaceOfTheFileNeverBlocksAFollower)
{
    const auto valid = record ("leader-x", nowMs, nowMs + 3600000);
    writeFile (valid);
    const auto elsewhere = folder.getChildFile ("elsewhere.json");
    ASSERT_TRUE (sharedFile.moveFileTo (elsewhere));
    ASSERT_TRUE (elsewhere.createSymbolicLink (sharedFile, true));
    EXPECT_FALSE (onFile().valid) << "a link";
    ASSERT_TRUE (sharedFile.deleteFile());
    ASSERT_EQ (::mkfifo (sharedFile.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (onFile().valid) << "a FIFO";
    ASSERT_TRUE (sharedFile.deleteFile());

    auto& f = make ("follower");
    ASSERT_TRUE (f->setMode (Mode::Follower));

    const juce::MemoryBlock bytes (valid.toRawUTF8(), valid.getNumBytesAsUTF8());
    PathSwapper swapper (sharedFile, bytes);
    int polls = 0;
    const auto returned = swapper.readsNeverStall ([&] {
        f->timerCallback();
        ++polls;
    });

    EXPECT_TRUE (returned) << "a poll blocked in a FIFO after " << swapper.reads() << " polls, " << swapper.swaps() << " swaps";
    ASSERT_EQ (f.applied.size(), 1u); // the record, once, whenever it was in place
    EXPECT_EQ (progressionOf (f.applied[0].payload), "Am F");
}

TEST_F (SyncCoordinator, LeadershipIsTakenOverAFreeExpiredOrOwnRecordOnly)
{
    auto& a = make ("leader-a");
    const auto t = nowMs;

    struct Case
    {
        const char* what;
        juce::String text;
        bool taken;
    };
    const Case cases[] = {
        { "no file", {}, true },
        { "own live record", record ("leader-a", t - 5, t + 10000), true },
        { "own expired record", record ("leader-a", t - 20000, t - 10000), true },
        { "another's record, lease ends now", record ("leader-b", t - 10000, t), false },
        { "another's live record", record ("leader-b", t + 50, t + 10050), false },
        { "another's expired record", record ("leader-b", t - 10001, t - 1), true },
    };

    for (const auto& c : cases)
    {
        sharedFile.deleteFile();
        if (c.text.isNotEmpty())
            writeFile (c.text);
        const auto before = sharedFile.loadFileAsString();

        EXPECT_EQ (a->setMode (Mode::Leader), c.taken) << c.what;
        EXPECT_EQ (a->getMode(), c.taken ? Mode::Leader : Mode::Off) << c.what;
        if (c.taken)
        {
            // A fresh record with this instance's id, time stamp and lease.
            EXPECT_EQ (onFile().leaderId, "leader-a") << c.what;
            EXPECT_EQ (onFile().updatedAtMs, t) << c.what;
            EXPECT_EQ (onFile().leaseUntilMs, t + 10000) << c.what;
        }
        else
        {
            EXPECT_EQ (sharedFile.loadFileAsString(), before) << c.what;
        }

        ASSERT_TRUE (a->setMode (Mode::Off));
        EXPECT_EQ (sharedFile.existsAsFile(), ! c.taken) << c.what; // only an own record is deleted
    }
}
