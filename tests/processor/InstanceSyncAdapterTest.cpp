// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorFixture.h"

#include "processor/sync/InstanceSyncAdapter.h"
#include "processor/state/StateTree.h"
#include "kit/files/ProcessLock.h"
#include "tests/support/PlayingTransport.h"

#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace marovane;

// The sync roles as the processor's operations and its state take them.
namespace Role
{
constexpr int Off = 0, Leader = 1, Follower = 2;
}

namespace
{
// Two processors in one process, a leader and a follower, on the shared file
// of the plug-in (the test binary runs with a home folder of its own). The
// coordinators' timers are ticked by hand.
struct InstanceSyncAdapterTest : ProcessorFixture
{
    std::unique_ptr<MarovaneProcessor> other = std::make_unique<MarovaneProcessor>();
    MarovaneProcessor& leader = *processor;
    MarovaneProcessor& follower = *other;

    juce::File syncFile = InstanceSyncAdapter::makeCoordinatorConfig().sharedFile;

    InstanceSyncAdapterTest() { syncFile.deleteFile(); }

    ~InstanceSyncAdapterTest() override
    {
        other.reset();
        processor.reset();
        syncFile.deleteFile();
    }

    static InstanceSync::InstanceSyncCoordinator& coordinatorOf (MarovaneProcessor& p) { return p.getInstanceSync()->getCoordinator(); }

    // A leader's heartbeat: a record with a newer time stamp.
    static void heartbeat (MarovaneProcessor& p) { coordinatorOf (p).timerCallback(); }

    static void poll (MarovaneProcessor& p) { coordinatorOf (p).timerCallback(); }

    InstanceSync::LeaderRecord onFile() const { return InstanceSync::readLeaderRecord (syncFile); }

    static SectionMode::SectionData richSection (const juce::String& name, const juce::String& progression)
    {
        auto s = section (name, progression);
        s.rootKey = "D";
        s.scale = "Dorian";
        s.suggestedBpm = "60-80 BPM";
        s.bodyVoicing = "Pianist";
        s.arrangeShimmerTopNoteEnabled = true;
        return s;
    }

    static juce::var json (const juce::String& text)
    {
        auto value = juce::JSON::parse (text);
        EXPECT_TRUE (value.isObject()) << text;
        return value;
    }
};

juce::StringArray namesOf (const SectionMode::SectionList& sections)
{
    juce::StringArray names;
    for (const auto& s : sections)
        names.add (s.name);
    return names;
}

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}
} // namespace

//==============================================================================
TEST_F (InstanceSyncAdapterTest, LeaderPublishesItsMaterialAtOnceAfterEachChange)
{
    // The selected section's key and tempo are the edited state's.
    auto chorus = section ("Chorus", "C F");
    chorus.rootKey = "C";
    chorus.scale = "Major";
    chorus.suggestedBpm = "100 BPM";
    leader.setSectionsAndSelect ({ richSection ("Verse", "  Dm7 G7  "), chorus }, 1);

    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    EXPECT_EQ (leader.getSyncMode(), Role::Leader);
    EXPECT_EQ (leader.getStateCopy().syncMode, Role::Leader);
    EXPECT_EQ (parameter ("syncMode").getCurrentValueAsText(), "Leader");

    auto record = onFile();
    ASSERT_TRUE (record.valid);
    EXPECT_EQ (record.leaderId, leader.getInstanceSync()->getSessionId());
    EXPECT_TRUE (record.leaderId.startsWith (leader.getStateCopy().syncInstanceId + ":"));
    EXPECT_EQ (record.activeSectionIndex, 1);
    EXPECT_EQ (keysOf (record.payload), juce::StringArray ({ "progression", "rootKey", "scale", "suggestedBpm", "sections" }));
    EXPECT_EQ (record.payload["progression"].toString(), "C F");
    EXPECT_EQ (record.payload["suggestedBpm"].toString(), "100 BPM");

    // Sections are portable objects with the plain texts on top: "scale"
    // keeps its place with the plain name, the other two go to the end.
    const auto verse = record.payload["sections"][0];
    EXPECT_EQ (keysOf (verse), juce::StringArray ({ "name", "progression", "scale", "bpm", "bass_voicing", "body_voicing",
                                                    "shimmer_voicing", "arrangement", "rootKey", "suggestedBpm" }));
    EXPECT_EQ (verse["scale"].toString(), "Dorian");
    EXPECT_EQ (verse["rootKey"].toString(), "D");
    EXPECT_EQ (verse["suggestedBpm"].toString(), "60-80 BPM");
    EXPECT_EQ ((int) verse["bpm"], 60);
    EXPECT_EQ (verse["progression"].toString(), "  Dm7 G7  ");

    // Every reported change republishes at once.
    leader.setProgression ("Am G");
    EXPECT_EQ (onFile().payload["progression"].toString(), "Am G");
    leader.selectNoSection();
    EXPECT_EQ (onFile().activeSectionIndex, -1);
    const auto before = onFile().updatedAtMs;
    leader.setBassOctave (2); // not shared material: nothing is written
    EXPECT_EQ (onFile().updatedAtMs, before);
}

TEST_F (InstanceSyncAdapterTest, FollowerShowsTheLeadersMaterialAndGetsItsOwnBackWhenLeaving)
{
    leader.setSections ({ richSection ("Verse", "Dm7 G7"), richSection ("Chorus", "Cmaj7 A7") }, true);
    selectSectionNowAt (leader, 1);
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));

    follower.setSections ({ section ("Own", "E A") }, true);
    follower.setProgression ("E A B");
    follower.setOutputLayerMode (2);
    follower.setBodyVoicing (6);
    follower.setMoodId (9);
    const auto own = StateTree::makePersistentStateTree (follower.getStateCopy());

    // Entering follower mode applies the leader's record at once.
    follower.getActiveSectionChangedFlag().store (false);
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));
    auto state = follower.getStateCopy();
    EXPECT_EQ (state.syncMode, Role::Follower);
    EXPECT_EQ (namesOf (state.sections), juce::StringArray ({ "Verse", "Chorus" }));
    EXPECT_EQ (state.selectedSectionViewIndex, 1);
    EXPECT_EQ (state.progression, "Cmaj7 A7");
    EXPECT_EQ (state.currentRootKey, "D");
    EXPECT_EQ (state.currentScaleName, "Dorian");
    EXPECT_EQ (state.currentSuggestedBpm, "60-80 BPM");
    EXPECT_EQ (state.bodyVoicing, 4);     // the section's Pianist
    EXPECT_EQ (state.outputLayerMode, 2); // the own channel-1 mix stays
    EXPECT_TRUE (state.preFollowerState.isValid());
    EXPECT_TRUE (follower.getActiveSectionChangedFlag().exchange (false));
    EXPECT_EQ (follower.getSyncMode(), Role::Follower);
    EXPECT_EQ (ProcessorFixture::sectionNamedByParameter (follower), 1);

    // The backup in the saved state is the own state with the role Off.
    const auto backup = StateTree::readPersistentState (state.preFollowerState);
    EXPECT_EQ (backup.progression, "E A B");
    EXPECT_EQ (backup.syncMode, Role::Off);

    // Leaving gives back exactly the state from before following.
    ASSERT_TRUE (follower.setSyncMode (Role::Off));
    const auto back = StateTree::makePersistentStateTree (follower.getStateCopy());
    EXPECT_TRUE (back.isEquivalentTo (own)) << back.toXmlString() << own.toXmlString();
    EXPECT_EQ (follower.getSyncMode(), Role::Off);
    EXPECT_TRUE (follower.getActiveSectionChangedFlag().load());

    // The leader's file was never touched by the follower.
    EXPECT_EQ (onFile().leaderId, leader.getInstanceSync()->getSessionId());
}

TEST_F (InstanceSyncAdapterTest, LeaderChangesReachTheFollowerAndOverwriteItsOwnEdits)
{
    leader.setSections ({ richSection ("A", "C G"), richSection ("B", "Am F") }, true);
    selectSectionNowAt (leader, 0);
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));

    // A follower's local change of shared material lasts until the next record.
    follower.setProgression ("F#m B");
    heartbeat (leader);
    poll (follower);
    EXPECT_EQ (follower.getProgression(), "C G");

    // A bass voicing alone is no change for the follower ...
    auto sections = leader.getSections();
    sections[1].bassVoicing = "Jazz";
    leader.setSections (sections, true);
    poll (follower);
    EXPECT_EQ (follower.getSections()[1].bassVoicing, "Smooth");

    // ... until a compared field changes too.
    sections[1].shimmerOctave = -2;
    leader.setSections (sections, true);
    const auto version = follower.getGenerationVersion();
    poll (follower);
    EXPECT_EQ (follower.getSections()[1].bassVoicing, "Jazz");
    EXPECT_EQ (follower.getSections()[1].shimmerOctave, -2);
    EXPECT_GT (follower.getGenerationVersion(), version);

    // Records that change nothing apply nothing.
    const auto settled = follower.getGenerationVersion();
    heartbeat (leader);
    poll (follower);
    EXPECT_EQ (follower.getGenerationVersion(), settled);

    // A section the leader empties is emptied on the follower too.
    sections[1].progression = {};
    leader.setSections (sections, true);
    poll (follower);
    EXPECT_TRUE (follower.getSections()[1].progression.isEmpty());
}

// The host's automation of a voicing lands in the leader's selected section
// with no window open, and reaches its follower as a write-back from the
// window would.
TEST_F (InstanceSyncAdapterTest, TheLeadersHostVoicingReachesTheFollowersSection)
{
    leader.setSections ({ section ("A", "C G"), section ("B", "Am F") }, true);
    selectSectionNowAt (leader, 1);
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));
    poll (follower);

    parameter ("bodyVoicing").setValueNotifyingHost (1.0f); // Jazz
    runAsyncUpdate();
    EXPECT_EQ (onFile().payload["sections"][1]["body_voicing"].toString(), "Jazz");

    poll (follower);
    EXPECT_EQ (follower.getSections()[1].bodyVoicing, "Jazz");
    EXPECT_EQ (follower.getBodyVoicing(), 6);
    EXPECT_EQ (follower.getSections()[0].bodyVoicing, "Smooth");
}

TEST_F (InstanceSyncAdapterTest, TextBeyondTheBasicPlaneSurvivesTheSyncFileAndTheFollowersChunk)
{
    // JUCE's writer escapes such characters as surrogate pairs and its parser
    // turned each half into broken UTF-8 of its own.
    const auto intro = juce::String::fromUTF8 ("Intro \xf0\x9f\x8e\xb5");
    leader.setSections ({ section (intro, "C G"), section ("B", "Am F") }, true);
    selectSectionNowAt (leader, 0);
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));

    EXPECT_EQ (onFile().payload["sections"][0]["name"].toString(), intro);
    ASSERT_EQ (follower.getSections().size(), 2u);
    EXPECT_EQ (follower.getSections()[0].name, intro);

    juce::MemoryBlock saved;
    follower.getStateInformation (saved);
    MarovaneProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reloaded.getSections()[0].name, intro);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (reloaded.getSections()[0].name.toRawUTF8(), 64));
}

TEST_F (InstanceSyncAdapterTest, AMergeKeepsTheSectionBoundAndSaysWhatItDropped)
{
    juce::String sections;
    for (int i = 0; i < 40; ++i)
        sections << (i > 0 ? ", " : "") << R"({"name": ")" << i << R"(", "progression": "C G"})";
    auto& adapter = *follower.getInstanceSync();
    adapter.applySharedSnapshot ({ 0, json (R"({"progression": "C G", "sections": [)" + sections + "]}") });
    EXPECT_EQ (follower.getSections().size(), 32u);
    EXPECT_EQ (follower.getLastInputNotice(), "Kept the first 32 of the leader's 40 sections.");
}

TEST_F (InstanceSyncAdapterTest, AMergeNeverRevertsAnEditMadeMeanwhileOnAnotherThread)
{
    // A merge used to copy the state, merge into the copy and apply it: an
    // edit landing in between was lost, fields that sync does not share
    // included.
    auto& adapter = *follower.getInstanceSync();
    const InstanceSync::SharedSnapshot records[] = {
        { 0, json (R"({"progression": "C G", "sections": [{"name": "A", "progression": "C G"}, {"name": "B", "progression": "F"}]})") },
        { 1, json (R"({"progression": "Am", "sections": [{"name": "A", "progression": "Dm"}, {"name": "B", "progression": "Am"}]})") },
    };

    std::atomic<bool> running { true };
    std::atomic<int> lost { 0 }, checks { 0 };
    std::thread editor ([&] {
        for (int i = 2; running.load(); ++i)
        {
            follower.setMoodId (i);
            lost += follower.getMoodId() == i ? 0 : 1;
            ++checks;
        }
    });

    // Both sides must have run a while together, however busy the machine.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    for (int i = 0; (i < 400 || checks.load() < 2000) && juce::Time::getMillisecondCounter() < deadline; ++i)
        adapter.applySharedSnapshot (records[i % 2]);
    running = false;
    editor.join();

    EXPECT_GE (checks.load(), 2000);
    EXPECT_EQ (lost.load(), 0);
}

TEST_F (InstanceSyncAdapterTest, ASelectionChangeSwitchesAPlayingFollowerAtTheNextFourBeatBoundary)
{
    leader.setSections ({ section ("A", "C F"), section ("B", "Am G") }, true);
    selectSectionNowAt (leader, 0);
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));

    PlayingTransport head;
    follower.setPlayHead (&head);
    follower.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    const auto playAt = [&] (double ppq) {
        head.ppq = ppq;
        juce::MidiBuffer midi;
        follower.processBlock (audio, midi);
        return follower.getActiveSectionIndex();
    };

    EXPECT_EQ (playAt (4.5), 0);
    EXPECT_EQ (playAt (5.0), 0);

    follower.getActiveSectionChangedFlag().store (false);
    const auto version = follower.getGenerationVersion();
    selectSectionNowAt (leader, 1);
    poll (follower);

    // The selection and the host's "Section" parameter follow; playback runs on.
    EXPECT_EQ (follower.getSelectedSectionViewIndex(), 1);
    EXPECT_EQ (ProcessorFixture::sectionNamedByParameter (follower), 1);
    EXPECT_EQ (follower.getProgression(), "Am G");
    EXPECT_GT (follower.getGenerationVersion(), version);
    EXPECT_FALSE (follower.getActiveSectionChangedFlag().load()); // the host plays

    EXPECT_EQ (playAt (5.1), 0);
    EXPECT_EQ (playAt (7.99), 0);
    EXPECT_EQ (playAt (8.0), 1);
    EXPECT_TRUE (follower.getActiveSectionChangedFlag().load());

    follower.setPlayHead (nullptr);
}

TEST_F (InstanceSyncAdapterTest, SnapshotsMergeIntoTheFollowersSections)
{
    follower.setSections ({ section ("One", "C"), section ("Two", "D"), section ("Three", "E") }, true);
    selectSectionNowAt (follower, 2);
    follower.setProgression ("Bb Eb");
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));
    auto& adapter = *follower.getInstanceSync();
    const auto ownTemplate = marovane::makeSectionFromState (follower.getStateCopy());

    // Five sections over three: the last two are built on the own state.
    adapter.applySharedSnapshot ({ -1, json (R"({"progression": "x", "sections": [
        {"name": "1", "progression": " G  D "}, {"name": "2"}, {"name": "3"},
        {"name": "4", "bass_voicing": "bassist"}, {"name": "5", "arrangement": {"body_octave": 9}}]})") });
    auto state = follower.getStateCopy();
    ASSERT_EQ (state.sections.size(), 5u);
    EXPECT_EQ (state.selectedSectionViewIndex, 0);       // -1 selects the first section
    EXPECT_EQ (state.sections[0].progression, " G  D "); // the exact text
    EXPECT_EQ (state.progression, " G  D ");
    EXPECT_EQ (state.sections[1].progression, "D"); // absent keys keep the own values
    EXPECT_EQ (state.sections[3].progression, ownTemplate.progression);
    EXPECT_EQ (state.sections[3].bassVoicing, "bassist");
    EXPECT_EQ (state.sections[4].bodyOctave, 5); // clamped
    EXPECT_EQ (state.syncMode, Role::Follower);

    // Forty sections: the first 32 count; the index is clamped into them.
    juce::Array<juce::var> many;
    for (int i = 0; i < 40; ++i)
        many.add (json ("{\"name\": \"S" + juce::String (i) + "\", \"progression\": \"C\"}"));
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("sections", many);
    adapter.applySharedSnapshot ({ 99, juce::var (payload) });
    state = follower.getStateCopy();
    EXPECT_EQ (state.sections.size(), 32u);
    EXPECT_EQ (state.selectedSectionViewIndex, 31);
    EXPECT_EQ (state.sections.back().name, "S31");

    // A leader without sections shares only its chords, key and tempo: the
    // follower keeps its sections, and its selected one takes them.
    adapter.applySharedSnapshot ({ -1, json (R"({"progression": "Em", "rootKey": "E", "scale": "Minor", "suggestedBpm": "70 BPM", "sections": []})") });
    const auto before = state;
    state = follower.getStateCopy();
    EXPECT_EQ (state.sections.size(), 32u);
    EXPECT_EQ (state.selectedSectionViewIndex, 31);
    EXPECT_EQ (state.progression, "Em");
    EXPECT_EQ (state.currentRootKey, "E");
    EXPECT_EQ (state.currentScaleName, "Minor");
    EXPECT_EQ (state.currentSuggestedBpm, "70 BPM");
    auto expected = before.sections;
    expected[31].progression = "Em";
    expected[31].rootKey = "E";
    expected[31].scale = "Minor";
    expected[31].suggestedBpm = "70 BPM";
    EXPECT_PRED_FORMAT2 (sameContent, state.sections, expected);
}

// Before, a follower of a leader without sections took the leader's chords
// into its edited state only: it went on playing its own selected section,
// and a save and reload dropped them.
TEST_F (InstanceSyncAdapterTest, AFollowerOfALeaderWithoutSectionsPlaysAndSavesTheLeadersChords)
{
    leader.setProgression ("Dm7 G7 Cmaj7");
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    follower.setSectionsAndSelect ({ section ("Own", "E A"), section ("Other", "B E") }, 0);
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));
    poll (follower);

    const auto sections = follower.getSections();
    EXPECT_EQ (sections[0].progression, "Dm7 G7 Cmaj7");
    EXPECT_EQ (sections[1].progression, "B E");
    while (follower.isGenerationPending())
        juce::Thread::sleep (1);
    EXPECT_EQ (follower.getActiveSnapshot()->section.progression, "Dm7 G7 Cmaj7");

    juce::MemoryBlock saved;
    follower.getStateInformation (saved);
    MarovaneProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reloaded.getSections()[0].progression, "Dm7 G7 Cmaj7");
    EXPECT_EQ (reloaded.getProgression(), "Dm7 G7 Cmaj7");
}

TEST_F (InstanceSyncAdapterTest, HostileSnapshotsChangeNothingOrOnlyWhatReads)
{
    follower.setSections ({ section ("Own", "C G") }, true);
    selectSectionNowAt (follower, 0);
    follower.setProgression ("C G");
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));
    auto& adapter = *follower.getInstanceSync();
    const auto before = StateTree::makePersistentStateTree (follower.getStateCopy());

    const juce::var nothing[] = { {}, juce::var (5), juce::var ("text"), juce::var (juce::Array<juce::var> { 1, 2 }), json (R"({"progression": {}, "rootKey": [1], "scale": null, "suggestedBpm": true})"), json (R"({"sections": [1, "two", null, []]})"), json (R"({"sections": {"name": "not an array"}})") };
    for (const auto& payload : nothing)
    {
        adapter.applySharedSnapshot ({ 0, payload });
        EXPECT_TRUE (StateTree::makePersistentStateTree (follower.getStateCopy()).isEquivalentTo (before)) << juce::JSON::toString (payload);
    }

    // An unknown voicing keeps the section's portable fields; the plain
    // texts still apply. Numbers are texts; other values are not.
    adapter.applySharedSnapshot ({ std::numeric_limits<int>::min(), json (R"({"sections": [
        {"name": 7, "progression": "Dm", "body_voicing": "Shredder", "arrangement": {"bass_octave": 1e300}, "scale": {"x": 1}}]})") });
    const auto merged = follower.getSections();
    ASSERT_EQ (merged.size(), 1u);
    EXPECT_EQ (merged[0].name, "7");
    EXPECT_EQ (merged[0].progression, "Dm");
    EXPECT_EQ (merged[0].bodyVoicing, "Smooth");
    EXPECT_EQ (merged[0].bassOctave, 0);
    EXPECT_EQ (follower.getSelectedSectionViewIndex(), 0);

    // Octaves from the portable reader are clamped.
    adapter.applySharedSnapshot ({ 0, json (R"({"sections": [{"name": "7", "arrangement": {"bass_octave": -1e300, "shimmer_octave": 99}}]})") });
    EXPECT_EQ (follower.getSections()[0].bassOctave, -5);
    EXPECT_EQ (follower.getSections()[0].shimmerOctave, 5);
}

TEST_F (InstanceSyncAdapterTest, OnlyOneLeaderAndALostLeadershipIsStoredAsOff)
{
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));

    // A second leader is refused while the first one's lease is live.
    EXPECT_FALSE (follower.setSyncMode (Role::Leader));
    EXPECT_EQ (follower.getSyncMode(), Role::Off);
    EXPECT_EQ (follower.getStateCopy().syncMode, Role::Off);
    EXPECT_EQ (follower.getParameterState().getParameter ("syncMode")->getCurrentValueAsText(), "Off");
    EXPECT_TRUE (follower.isOtherLeaderActive());
    EXPECT_FALSE (leader.isOtherLeaderActive());

    // A follower that takes over gets its own material back and leads.
    follower.setProgression ("Own");
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));
    ASSERT_TRUE (follower.takeOverLeadership());
    EXPECT_EQ (follower.getSyncMode(), Role::Leader);
    EXPECT_EQ (follower.getProgression(), "Own");
    EXPECT_FALSE (follower.getStateCopy().preFollowerState.isValid());
    EXPECT_EQ (onFile().payload["progression"].toString(), "Own");

    // The old leader drops to Off at its next local change, in its state and
    // for the host.
    leader.setProgression ("Mine");
    EXPECT_EQ (leader.getSyncMode(), Role::Off);
    EXPECT_EQ (leader.getStateCopy().syncMode, Role::Off);
    EXPECT_EQ (parameter ("syncMode").getCurrentValueAsText(), "Off");
    EXPECT_TRUE (leader.isOtherLeaderActive());
    EXPECT_EQ (onFile().payload["progression"].toString(), "Own");

    // Having lost the role, a loaded state no longer brings one.
    auto loaded = leader.getStateCopy();
    loaded.syncMode = Role::Follower;
    MarovaneProcessor third;
    restoreRecordAsHost (third, loaded);
    juce::MemoryBlock chunk;
    third.getStateInformation (chunk);
    leader.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (leader.getSyncMode(), Role::Off);
}

TEST_F (InstanceSyncAdapterTest, DestroyingTheLeaderRemovesItsFileAFollowerLeavesIt)
{
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));
    const auto text = syncFile.loadFileAsString();

    other.reset();
    EXPECT_EQ (syncFile.loadFileAsString(), text);

    processor.reset();
    EXPECT_FALSE (syncFile.exists());
}

TEST_F (InstanceSyncAdapterTest, StoredRolesAreReenteredWhenAStateLoads)
{
    leader.setSections ({ section ("A", "C G") }, true);
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    juce::MemoryBlock leaderChunk;
    leader.getStateInformation (leaderChunk);

    // A follower's saved state keeps its backup and re-enters following.
    follower.setProgression ("Before");
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));
    juce::MemoryBlock followerChunk;
    follower.getStateInformation (followerChunk);

    MarovaneProcessor reloaded;
    reloaded.setStateInformation (followerChunk.getData(), (int) followerChunk.getSize());
    EXPECT_EQ (reloaded.getSyncMode(), Role::Follower);
    EXPECT_EQ (reloaded.getProgression(), "C G");
    ASSERT_TRUE (reloaded.setSyncMode (Role::Off));
    EXPECT_EQ (reloaded.getProgression(), "Before");

    // A saved leader cannot lead while the original one holds the file.
    MarovaneProcessor copy;
    copy.setStateInformation (leaderChunk.getData(), (int) leaderChunk.getSize());
    EXPECT_EQ (copy.getSyncMode(), Role::Off);
    EXPECT_EQ (copy.getStateCopy().syncMode, Role::Off);

    // Once the file is free it can.
    ASSERT_TRUE (leader.setSyncMode (Role::Off));
    EXPECT_FALSE (syncFile.exists());
    MarovaneProcessor later;
    later.setStateInformation (leaderChunk.getData(), (int) leaderChunk.getSize());
    EXPECT_EQ (later.getSyncMode(), Role::Leader);
    EXPECT_EQ (later.getStateCopy().syncMode, Role::Leader);
}

TEST_F (InstanceSyncAdapterTest, ABusyLockNeverRewritesARestoredLeadersRole)
{
    leader.setSections ({ section ("A", "C G") }, true);
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    juce::MemoryBlock chunk;
    leader.getStateInformation (chunk);
    ASSERT_TRUE (leader.setSyncMode (Role::Off)); // the file is free

    // Another instance is writing the file: it holds the lock.
    const auto config = InstanceSyncAdapter::makeCoordinatorConfig();
    tulvex::ProcessLock writer (tulvex::ProcessLock::besides (config.sharedFile), config.lockName);
    ASSERT_TRUE (writer.enter (0));

    // The role in the chunk the host saves.
    const auto savedRole = [] (MarovaneProcessor& p) {
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        return xml == nullptr ? -1 : StateTree::readPersistentState (StateTree::findPersistentState (juce::ValueTree::fromXml (*xml))).syncMode;
    };

    MarovaneProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (restored.getSyncMode(), Role::Off) << "not leading without the lock";
    EXPECT_EQ (restored.getStateCopy().syncMode, Role::Leader);
    EXPECT_EQ (savedRole (restored), Role::Leader) << "the host saves the user's choice";

    // Once the lock is free the stored role is taken up without being asked again.
    writer.exit();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return restored.getSyncMode() == Role::Leader; }));
    EXPECT_EQ (onFile().leaderId, restored.getInstanceSync()->getSessionId());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return restored.getParameterState().getParameter ("syncMode")->getCurrentValueAsText() == "Leader"; }));

    // Another leader that took the file while this one waited wins: the role
    // then becomes Off, as when the lock was free from the start.
    ASSERT_TRUE (restored.setSyncMode (Role::Off));
    ASSERT_TRUE (writer.enter (0));
    MarovaneProcessor late;
    late.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (late.getStateCopy().syncMode, Role::Leader);
    const auto now = juce::Time::currentTimeMillis();
    ASSERT_TRUE (syncFile.replaceWithText (InstanceSync::formatLeaderRecord ("someone-else", now, now + 60000, { 0, juce::var (new juce::DynamicObject()) })));
    writer.exit();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return late.getStateCopy().syncMode == Role::Off; }));
    EXPECT_EQ (late.getSyncMode(), Role::Off);
    EXPECT_EQ (onFile().leaderId, "someone-else");
}

// A saved leader whose folder or record cannot be made at the moment it is
// restored (another process making the folder, a disk that refuses the
// write) keeps the role the host saves and leads at a later try; only
// another live leader ends it.
TEST_F (InstanceSyncAdapterTest, ARestoredLeaderKeepsItsRoleUntilItsRecordCanBeWritten)
{
    leader.setSections ({ section ("A", "C G") }, true);
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    juce::MemoryBlock chunk;
    leader.getStateInformation (chunk);
    ASSERT_TRUE (leader.setSyncMode (Role::Off));

    const auto folder = syncFile.getParentDirectory();
    struct Case
    {
        const char* what;
        juce::File blocked; // a file or folder in the way, removed later
    };
    const Case cases[] = {
        { "no folder", folder },
        { "no record", syncFile.getChildFile ("in-the-way") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (folder.deleteRecursively());
        ASSERT_TRUE (c.blocked.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.blocked.create());

        MarovaneProcessor restored;
        restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (restored.getSyncMode(), Role::Off) << "not leading without a record";
        EXPECT_EQ (restored.getStateCopy().syncMode, Role::Leader);

        // Still in the way at the next try: still waiting.
        coordinatorOf (restored).timerCallback();
        EXPECT_EQ (restored.getStateCopy().syncMode, Role::Leader);

        ASSERT_TRUE (c.blocked.deleteRecursively());
        ASSERT_TRUE (syncFile.deleteRecursively());
        coordinatorOf (restored).timerCallback();
        EXPECT_EQ (restored.getSyncMode(), Role::Leader);
        EXPECT_EQ (onFile().leaderId, restored.getInstanceSync()->getSessionId());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return restored.getParameterState().getParameter ("syncMode")->getCurrentValueAsText() == "Leader"; }));
    }

    // A live leader that took the file meanwhile still wins.
    ASSERT_TRUE (syncFile.deleteFile());
    ASSERT_TRUE (syncFile.createDirectory());
    MarovaneProcessor late;
    late.setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_EQ (late.getStateCopy().syncMode, Role::Leader);
    ASSERT_TRUE (syncFile.deleteRecursively());
    const auto now = juce::Time::currentTimeMillis();
    ASSERT_TRUE (syncFile.replaceWithText (InstanceSync::formatLeaderRecord ("someone-else", now, now + 60000, { 0, juce::var (new juce::DynamicObject()) })));
    coordinatorOf (late).timerCallback();
    EXPECT_EQ (late.getSyncMode(), Role::Off);
    EXPECT_EQ (late.getStateCopy().syncMode, Role::Off);
}

// A lock file of the shared file that can never be a lock (here a folder in
// its place; a FIFO, a link or another user's file alike) keeps this
// instance from leading: the role is Off, as for any role that cannot be
// taken, and the processor says why once, where it reports such problems.
TEST_F (InstanceSyncAdapterTest, ALockFileThatCannotBeALockIsSaidOnceAndTheRoleIsOff)
{
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    juce::MemoryBlock chunk;
    leader.getStateInformation (chunk);
    ASSERT_TRUE (leader.setSyncMode (Role::Off));

    const auto lockFile = tulvex::ProcessLock::besides (syncFile);
    ASSERT_TRUE (lockFile.deleteFile());
    ASSERT_TRUE (lockFile.createDirectory());

    MarovaneProcessor restored;
    const auto noticesBefore = restored.inputNoticeCount.load();
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (restored.getSyncMode(), Role::Off);
    EXPECT_EQ (restored.getStateCopy().syncMode, Role::Off);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return restored.inputNoticeCount.load() > noticesBefore; }));
    EXPECT_TRUE (restored.getLastInputNotice().contains (lockFile.getFullPathName())) << restored.getLastInputNotice();
    EXPECT_TRUE (restored.getLastInputNotice().contains ("choose Leader again")) << restored.getLastInputNotice();

    // Asked again: refused, not said again.
    EXPECT_FALSE (restored.setSyncMode (Role::Leader));
    pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_EQ (restored.inputNoticeCount.load(), noticesBefore + 1);

    // Removed, the role can be chosen again.
    ASSERT_TRUE (lockFile.deleteRecursively());
    EXPECT_TRUE (restored.setSyncMode (Role::Leader));
}

// The folder of the shared file belongs to another user (a host once run
// with sudo made it; mode 0777): nothing is written into it, not even the
// lock file, and a restored leader says so once and is Off, instead of
// trying again every heartbeat for good without a word.
TEST_F (InstanceSyncAdapterTest, AFolderOfAnotherUserIsSaidOnceAndTheRoleIsOff)
{
    if (::geteuid() != 0)
    {
        std::printf ("skipped (needs root to give a folder away)\n");
        return;
    }

    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    juce::MemoryBlock chunk;
    leader.getStateInformation (chunk);
    ASSERT_TRUE (leader.setSyncMode (Role::Off));

    const auto folder = syncFile.getParentDirectory();
    const auto lockFile = tulvex::ProcessLock::besides (syncFile);
    lockFile.deleteFile();
    ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), 4321, 4321), 0);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);

    MarovaneProcessor restored;
    const auto noticesBefore = restored.inputNoticeCount.load();
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return restored.getInstanceSync()->getLockProblemCount() > 0; }));
    const auto notice = restored.getInstanceSync()->getLockProblemNotice();
    EXPECT_TRUE (notice.contains (folder.getFullPathName())) << notice;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return restored.inputNoticeCount.load() > noticesBefore; }));
    EXPECT_EQ (restored.getInstanceSync()->getLockProblemCount(), 1u);
    EXPECT_EQ (restored.getSyncMode(), Role::Off);
    EXPECT_FALSE (coordinatorOf (restored).isWaitingToLead());
    EXPECT_FALSE (lockFile.exists());
    EXPECT_FALSE (syncFile.exists());

    // Not tried again, and not said again (the settings, in the same
    // folder, say their own once).
    pumpMessagesUntil ([] { return false; }, 300);
    const auto noticesSaid = restored.inputNoticeCount.load();
    EXPECT_GT (noticesSaid, noticesBefore);
    for (int i = 0; i < 3; ++i)
        coordinatorOf (restored).timerCallback();
    pumpMessagesUntil ([] { return false; }, 300);
    EXPECT_EQ (restored.inputNoticeCount.load(), noticesSaid);
    EXPECT_EQ (restored.getInstanceSync()->getLockProblemCount(), 1u);

    ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), 0, 0), 0);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0700), 0);
}

TEST_F (InstanceSyncAdapterTest, AStateLoadFromAHostThreadIsCarriedOutOnTheMessageThread)
{
    leader.setSections ({ section ("A", "C G") }, true);
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    juce::MemoryBlock chunk;
    leader.getStateInformation (chunk);
    processor.reset(); // frees the file

    std::thread host ([&] { follower.setStateInformation (chunk.getData(), (int) chunk.getSize()); });
    host.join();

    // The state is there at once; the role follows on the message thread.
    EXPECT_EQ (namesOf (follower.getSections()), juce::StringArray ({ "A" }));
    EXPECT_EQ (follower.getSyncMode(), Role::Off);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return follower.getSyncMode() == Role::Leader; }));
    EXPECT_EQ (follower.getStateCopy().syncMode, Role::Leader);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return follower.getParameterState().getParameter ("syncMode")->getCurrentValueAsText() == "Leader"; }));
    EXPECT_EQ (onFile().leaderId, follower.getInstanceSync()->getSessionId());

    // A local change reported from a host thread republishes there too.
    const auto before = onFile().updatedAtMs;
    std::thread edit ([&] { follower.setProgression ("Dm G"); });
    edit.join();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return onFile().updatedAtMs > before; }));
    EXPECT_EQ (onFile().payload["progression"].toString(), "Dm G");
}

TEST_F (InstanceSyncAdapterTest, AMergedSectionKeepsItsBassMotionAndBaseOctaveAndTakesTheExactTexts)
{
    auto base = section ("Base", "C G");
    base.bassMotion = "Moving";
    base.baseOctave = 5;
    base.bassOctave = 1;
    base.bodyOctave = 1;

    // The layer octaves are taken as written (the leader folded its base
    // octave in); bass motion and base octave are not shared.
    const auto merged = InstanceSyncAdapter::mergeSectionJson (base, json (R"({"name": "Verse", "progression": "  Am   F ",
        "scale": "Harmonic Minor", "rootKey": "F#", "suggestedBpm": "90-100 BPM", "bpm": 95,
        "bass_motion": "Strict", "base_octave": 1,
        "arrangement": {"bass_octave": -1, "body_octave": 2, "bass_legato": true}})"));
    EXPECT_EQ (merged.name, "Verse");
    EXPECT_EQ (merged.progression, "  Am   F ");
    EXPECT_EQ (merged.rootKey, "F#");
    EXPECT_EQ (merged.scale, "Harmonic Minor");
    EXPECT_EQ (merged.suggestedBpm, "90-100 BPM");
    EXPECT_EQ (merged.bassMotion, "Moving");
    EXPECT_EQ (merged.baseOctave, 5);
    EXPECT_EQ (merged.bassOctave, -1);
    EXPECT_EQ (merged.bodyOctave, 2);
    EXPECT_EQ (merged.shimmerOctave, 1);
    EXPECT_TRUE (merged.arrangeBassLegato);

    // A section that does not read keeps all its portable fields, also those
    // read before the failing key; the plain texts still apply.
    const auto refused = InstanceSyncAdapter::mergeSectionJson (base, json (R"({"name": "Bridge", "progression": "Dm",
        "arrangement": {"bass_legato": true, "shimmer_mode": "Sparkle", "body_octave": 4}})"));
    EXPECT_EQ (refused.name, "Bridge");
    EXPECT_EQ (refused.progression, "Dm");
    EXPECT_FALSE (refused.arrangeBassLegato);
    EXPECT_EQ (refused.bodyOctave, 1);
}

TEST_F (InstanceSyncAdapterTest, SectionListsCompareOnTheSharedFieldsOnly)
{
    using Change = std::function<void (SectionMode::SectionData&)>;
    struct Case
    {
        const char* what;
        Change change;
        bool equal;
    };
    const Case cases[] = {
        { "name (case counts)", [] (auto& s) { s.name = "a"; }, false },
        { "progression", [] (auto& s) { s.progression = "C G "; }, false },
        { "root key", [] (auto& s) { s.rootKey = "E"; }, false },
        { "scale", [] (auto& s) { s.scale = "Minor"; }, false },
        { "tempo text", [] (auto& s) { s.suggestedBpm = "90 BPM"; }, false },
        { "body voicing", [] (auto& s) { s.bodyVoicing = "Jazz"; }, false },
        { "shimmer voicing", [] (auto& s) { s.shimmerVoicing = "Jazz"; }, false },
        { "bass legato", [] (auto& s) { s.arrangeBassLegato = ! s.arrangeBassLegato; }, false },
        { "body legato", [] (auto& s) { s.arrangeBodyLegato = ! s.arrangeBodyLegato; }, false },
        { "shimmer legato", [] (auto& s) { s.arrangeShimmerLegato = ! s.arrangeShimmerLegato; }, false },
        { "bass add octave", [] (auto& s) { s.arrangeBassAddOctave = ! s.arrangeBassAddOctave; }, false },
        { "bass add fifth", [] (auto& s) { s.arrangeBassAddFifth = ! s.arrangeBassAddFifth; }, false },
        { "body add root", [] (auto& s) { s.arrangeBodyAddRoot = ! s.arrangeBodyAddRoot; }, false },
        { "body add fifth", [] (auto& s) { s.arrangeBodyAddFifth = ! s.arrangeBodyAddFifth; }, false },
        { "body with shimmer", [] (auto& s) { s.arrangeBodyWithShimmer = ! s.arrangeBodyWithShimmer; }, false },
        { "shimmer top note", [] (auto& s) { s.arrangeShimmerTopNoteEnabled = ! s.arrangeShimmerTopNoteEnabled; }, false },
        { "shimmer colour notes", [] (auto& s) { s.arrangeShimmerColorNotesEnabled = ! s.arrangeShimmerColorNotesEnabled; }, false },
        { "bass octave", [] (auto& s) { s.bassOctave = 2; }, false },
        { "body octave", [] (auto& s) { s.bodyOctave = -1; }, false },
        { "shimmer octave", [] (auto& s) { s.shimmerOctave = 3; }, false },
        { "bass voicing", [] (auto& s) { s.bassVoicing = "Bassist"; }, true },
        { "older single voicing", [] (auto& s) { s.voicing = "Pianist"; }, true },
        { "bass motion", [] (auto& s) { s.bassMotion = "Strict"; }, true },
        { "base octave", [] (auto& s) { s.baseOctave = 6; }, true },
    };

    auto first = richSection ("A", "C G");
    const SectionMode::SectionList list { section ("Intro", "F"), first };
    EXPECT_TRUE (InstanceSyncAdapter::sectionsEqual (list, list));
    EXPECT_FALSE (InstanceSyncAdapter::sectionsEqual (list, { list[0] }));
    EXPECT_TRUE (InstanceSyncAdapter::sectionsEqual ({}, {}));

    for (const auto& c : cases)
    {
        auto changed = list;
        c.change (changed[1]);
        EXPECT_EQ (InstanceSyncAdapter::sectionsEqual (list, changed), c.equal) << c.what;
    }
}

TEST_F (InstanceSyncAdapterTest, APayloadEntryMergesOverTheFollowersSectionOfTheSameIndex)
{
    follower.setSections ({ section ("One", "C"), section ("Two", "D") }, true);
    selectSectionNowAt (follower, 1);
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));

    // The first entry is no object and is skipped; the second one lies over
    // the follower's second section and becomes the only section.
    follower.getInstanceSync()->applySharedSnapshot ({ 0, json (R"({"sections": [5, {"name": "X"}]})") });
    const auto state = follower.getStateCopy();
    ASSERT_EQ (state.sections.size(), 1u);
    EXPECT_EQ (state.sections[0].name, "X");
    EXPECT_EQ (state.sections[0].progression, "D");
    EXPECT_EQ (state.selectedSectionViewIndex, 0);
    EXPECT_EQ (state.progression, "D");
    EXPECT_EQ (state.syncMode, Role::Follower);
}

TEST_F (InstanceSyncAdapterTest, ASelectionChangeReachesAStoppedFollowerAtOnce)
{
    leader.setSections ({ richSection ("A", "C F"), section ("B", "Am G") }, true);
    selectSectionNowAt (leader, 0);
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));
    ASSERT_EQ (follower.getProgression(), "C F");

    follower.getActiveSectionChangedFlag().store (false);
    const auto version = follower.getGenerationVersion();
    selectSectionNowAt (leader, 1);
    poll (follower);

    // Section B's texts become the header, with B's voicing in the state.
    const auto state = follower.getStateCopy();
    EXPECT_EQ (state.selectedSectionViewIndex, 1);
    EXPECT_EQ (state.progression, "Am G");
    EXPECT_EQ (state.currentRootKey, "");
    EXPECT_EQ (state.bodyVoicing, 2);
    EXPECT_EQ (ProcessorFixture::sectionNamedByParameter (follower), 1);
    EXPECT_TRUE (follower.getActiveSectionChangedFlag().load());
    EXPECT_GT (follower.getGenerationVersion(), version);
}

// The leader's host chooses another section through "Section" while nothing
// takes the choice in (no window, no save): the leader's next record names
// it, and the follower selects it.
TEST_F (InstanceSyncAdapterTest, TheLeadersHostSectionChoiceReachesTheFollower)
{
    leader.setSectionsAndSelect ({ section ("A", "C F"), section ("B", "Am G"), section ("C", "Dm E") }, 0);
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));
    ASSERT_EQ (follower.getSelectedSectionViewIndex(), 0);

    for (const auto& [place, chords] : { std::pair (2, "Dm E"), std::pair (1, "Am G") })
    {
        chooseSectionAsHost (leader, place);
        heartbeat (leader);
        EXPECT_EQ (onFile().activeSectionIndex, place);
        EXPECT_EQ (leader.getSelectedSectionViewIndex(), place);
        EXPECT_EQ (leader.getProgression(), juce::String (chords));

        poll (follower);
        EXPECT_EQ (follower.getSelectedSectionViewIndex(), place);
        EXPECT_EQ (follower.getProgression(), juce::String (chords));
    }
}

TEST_F (InstanceSyncAdapterTest, LeavingFollowerModeWithoutABackupKeepsTheLeadersMaterial)
{
    leader.setSections ({ section ("A", "C G") }, true);
    selectSectionNowAt (leader, 0);
    ASSERT_TRUE (leader.setSyncMode (Role::Leader));

    follower.setProgression ("Own");
    ASSERT_TRUE (follower.setSyncMode (Role::Follower));
    ASSERT_EQ (follower.getProgression(), "C G");

    // A follower state loaded without its backup: nothing to go back to.
    follower.getInstanceSync()->storeMode (InstanceSync::Mode::Follower, true);
    ASSERT_FALSE (follower.getStateCopy().preFollowerState.isValid());

    ASSERT_TRUE (follower.setSyncMode (Role::Off));
    EXPECT_EQ (follower.getSyncMode(), Role::Off);
    EXPECT_EQ (follower.getStateCopy().syncMode, Role::Off);
    EXPECT_EQ (follower.getProgression(), "C G");
    EXPECT_EQ (namesOf (follower.getSections()), juce::StringArray ({ "A" }));
}
