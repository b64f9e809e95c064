// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostFixture.h"

using namespace marovane::host;

namespace
{
// Two instances in one host: a leader and a follower, chosen through the
// "Sync Mode" parameter as a DAW user would. The plug-in serves its own
// message thread, so everything it does in reply is waited for with a
// deadline. HOME points at a folder of the test's own, which makes the
// shared file private.
struct HostedSync : HostedInOwnHome
{
    juce::File syncFile() const { return home.getChildFile (".config/TULVEX/Marovane/leader-sync.json"); }

    static std::unique_ptr<juce::XmlElement> persistentState (juce::AudioPluginInstance& plugin)
    {
        auto xml = stateXml (plugin);
        if (xml == nullptr || xml->getChildByName ("PersistentState") == nullptr)
            return {};
        return std::make_unique<juce::XmlElement> (*xml->getChildByName ("PersistentState"));
    }

    static juce::String attribute (juce::AudioPluginInstance& plugin, const char* name)
    {
        const auto state = persistentState (plugin);
        return state != nullptr ? state->getStringAttribute (name) : juce::String ("<no state>");
    }

    // "name:progression" of each section, joined by "|".
    static juce::String sectionsOf (juce::AudioPluginInstance& plugin)
    {
        const auto state = persistentState (plugin);
        const auto* holder = state != nullptr ? state->getChildByName ("Sections") : nullptr;
        const auto* chain = holder != nullptr ? holder->getFirstChildElement() : nullptr;
        juce::StringArray sections;
        if (chain != nullptr)
            for (const auto* s : chain->getChildIterator())
                sections.add (s->getStringAttribute ("name") + ":" + s->getStringAttribute ("progression"));
        return sections.joinIntoString ("|");
    }

    static juce::String parameterText (juce::AudioPluginInstance& plugin, const char* name)
    {
        auto* p = findParameter (plugin, name);
        return p != nullptr ? p->getCurrentValueAsText() : juce::String ("<no parameter>");
    }

    static bool set (juce::AudioPluginInstance& plugin, const char* name, const char* value)
    {
        auto* p = findParameter (plugin, name);
        return p != nullptr && setParameter (*p, value);
    }

    // Loads the instance's current state with one attribute of it changed.
    static void loadWithAttribute (juce::AudioPluginInstance& plugin, const char* name, const juce::String& value)
    {
        auto xml = stateXml (plugin);
        ASSERT_NE (xml, nullptr);
        xml->getChildByName ("PersistentState")->setAttribute (name, value);
        setPluginChunk (plugin, chunkFromXml (xml->toString()));
    }

    static void renameSection (juce::AudioPluginInstance& plugin, int index, const juce::String& name)
    {
        auto xml = stateXml (plugin);
        ASSERT_NE (xml, nullptr);
        auto* chain = xml->getChildByName ("PersistentState")->getChildByName ("Sections")->getFirstChildElement();
        chain->getChildElement (index)->setAttribute ("name", name);
        setPluginChunk (plugin, chunkFromXml (xml->toString()));
    }

    // A fresh instance holding the project of the given state XML.
    static std::unique_ptr<juce::AudioPluginInstance> loadWith (const char* xml)
    {
        auto plugin = load();
        if (plugin != nullptr)
            setPluginChunk (*plugin, chunkFromXml (xml));
        return plugin;
    }

    static constexpr const char* leaderXml = R"(
        <MarovaneState>
          <PersistentState progression="C F" currentScaleName="Major" currentRootKey="C" currentSuggestedBpm="120 BPM"
                           selectedSectionViewIndex="0">
            <Sections><SectionChain>
              <Section name="A" progression="C F" scale="Major" rootKey="C" suggestedBpm="120 BPM"/>
              <Section name="B" progression="Am G" scale="Major" rootKey="C" suggestedBpm="120 BPM"/>
            </SectionChain></Sections>
          </PersistentState>
        </MarovaneState>)";

    static constexpr const char* followerXml = R"(
        <MarovaneState>
          <PersistentState progression="E B" currentScaleName="Major" currentRootKey="E" bodyVoicing="4" outputLayerMode="0"/>
        </MarovaneState>)";
};

bool hasNoteOn (const std::vector<HostedEvent>& events, int channel, int pitchClass)
{
    for (const auto& e : events)
        if (e.message.isNoteOn() && e.message.getChannel() == channel && e.message.getNoteNumber() % 12 == pitchClass)
            return true;
    return false;
}

bool hasAnyNoteOn (const std::vector<HostedEvent>& events)
{
    for (const auto& e : events)
        if (e.message.isNoteOn())
            return true;
    return false;
}

// The note-ons, one "block sample on channel note velocity" a line, for a
// failure to name what sounded.
juce::String noteOns (const std::vector<HostedEvent>& events)
{
    juce::StringArray lines;
    for (const auto& e : events)
        if (e.message.isNoteOn())
            lines.add (e.describe());
    return lines.joinIntoString ("\n");
}
} // namespace

TEST_F (HostedSync, LeaderAndFollowerThroughTheSyncModeParameter)
{
    auto leader = loadWith (leaderXml);
    auto follower = loadWith (followerXml);
    ASSERT_NE (leader, nullptr);
    ASSERT_NE (follower, nullptr);

    // The leader takes the shared file.
    ASSERT_TRUE (set (*leader, "Sync Mode", "Leader"));
    ASSERT_TRUE (waitFor ([&] { return attribute (*leader, "syncMode") == "1" && syncFile().existsAsFile(); }));
    EXPECT_EQ (parameterText (*leader, "Sync Mode"), "Leader");

    // The follower shows the leader's sections.
    ASSERT_TRUE (set (*follower, "Sync Mode", "Follower"));
    ASSERT_TRUE (waitFor ([&] { return sectionsOf (*follower) == "A:C F|B:Am G"; }, 2000)) << sectionsOf (*follower);
    EXPECT_EQ (attribute (*follower, "syncMode"), "2");
    EXPECT_EQ (attribute (*follower, "progression"), "C F");
    EXPECT_EQ (attribute (*follower, "bodyVoicing"), "2");
    EXPECT_TRUE (waitFor ([&] { return parameterText (*follower, "Sync Mode") == "Follower"; }));

    // A leader change arrives within a few follower ticks.
    renameSection (*leader, 1, "Chorus");
    EXPECT_TRUE (waitFor ([&] { return sectionsOf (*follower) == "A:C F|Chorus:Am G"; }, 3000)) << sectionsOf (*follower);

    // Shared material is refused, the channel-1 output layer is not.
    ASSERT_TRUE (set (*follower, "Body Voicing", "Jazz"));
    ASSERT_TRUE (set (*follower, "Output Layer", "Bass"));
    ASSERT_TRUE (waitFor ([&] { return attribute (*follower, "outputLayerMode") == "1"; }));
    EXPECT_EQ (attribute (*follower, "bodyVoicing"), "2");
    EXPECT_TRUE (waitFor ([&] { return parameterText (*follower, "Body Voicing") == "Smooth"; })) << parameterText (*follower, "Body Voicing");
    EXPECT_EQ (parameterText (*follower, "Output Layer"), "Bass");

    // Leaving follower mode gives the own state back.
    ASSERT_TRUE (set (*follower, "Sync Mode", "Off"));
    ASSERT_TRUE (waitFor ([&] { return attribute (*follower, "syncMode") == "0"; }));
    EXPECT_EQ (attribute (*follower, "progression"), "E B");
    EXPECT_EQ (attribute (*follower, "bodyVoicing"), "4");
    EXPECT_EQ (attribute (*follower, "outputLayerMode"), "0");
    EXPECT_EQ (sectionsOf (*follower), "");
    EXPECT_TRUE (waitFor ([&] { return parameterText (*follower, "Body Voicing") == "Pianist"; }));

    // Destroying the leader removes its record; a follower leaves the file
    // alone. (The leader renews its record every two seconds meanwhile,
    // which an unload that slow, as under a sanitizer, lets it do: the file
    // is compared by whose record it holds.)
    ASSERT_TRUE (set (*follower, "Sync Mode", "Follower"));
    ASSERT_TRUE (waitFor ([&] { return attribute (*follower, "syncMode") == "2"; }));
    const auto leaderOnFile = [this] { return juce::JSON::parse (syncFile().loadFileAsString())["leaderId"].toString(); };
    const auto leaderId = leaderOnFile();
    ASSERT_TRUE (leaderId.isNotEmpty());
    follower.reset();
    EXPECT_EQ (leaderOnFile(), leaderId);
    leader.reset();
    EXPECT_FALSE (syncFile().exists());
}

TEST_F (HostedSync, APlayingFollowerSwitchesSectionsAtTheNextFourBeatBoundary)
{
    auto leader = loadWith (leaderXml);
    auto follower = loadWith (followerXml);
    ASSERT_NE (leader, nullptr);
    ASSERT_NE (follower, nullptr);

    ASSERT_TRUE (set (*leader, "Sync Mode", "Leader"));
    ASSERT_TRUE (waitFor ([&] { return attribute (*leader, "syncMode") == "1"; }));
    ASSERT_TRUE (set (*follower, "Sync Mode", "Follower"));
    ASSERT_TRUE (waitFor ([&] { return sectionsOf (*follower) == "A:C F|B:Am G"; }));

    BlockRunner runner (*follower, sampleRate, blockSize);

    // Section A ("C F", one bar each) sounds once its compile is published:
    // C in the bass at the start.
    ASSERT_TRUE (waitFor ([&] {
        runner.playHead.playing = true;
        runner.playHead.ppq = 0.0;
        const auto events = runner.processBlock();
        runner.playHead.playing = false;
        runner.processBlock();
        return hasNoteOn (events, 2, 0);
    })) << "section A never sounded";

    // Play into the second bar of A, to position 5.
    runner.playHead.playing = true;
    runner.playHead.ppq = 0.0;
    std::vector<HostedEvent> beforeChange;
    while (runner.playHead.ppq < 5.0)
    {
        auto events = runner.processBlock();
        beforeChange.insert (beforeChange.end(), events.begin(), events.end());
    }

    // The leader selects B. The follower takes the selection and moves its
    // host "Section" parameter along, while the transport stands at 5.
    loadWithAttribute (*leader, "selectedSectionViewIndex", "1");
    ASSERT_TRUE (waitFor ([&] { return attribute (*follower, "selectedSectionViewIndex") == "1"; }, 3000));
    EXPECT_EQ (attribute (*follower, "progression"), "Am G");
    auto* section = findParameter (*follower, "Section");
    ASSERT_NE (section, nullptr);
    ASSERT_TRUE (waitFor ([&] { return section->getValue() > 0.99f; }));
    EXPECT_EQ (section->getCurrentValueAsText(), "B");

    // Play on past the boundary at 8.
    std::vector<HostedEvent> beforeBoundary, atBoundary;
    while (runner.playHead.ppq < 8.0)
    {
        auto events = runner.processBlock();
        beforeBoundary.insert (beforeBoundary.end(), events.begin(), events.end());
    }
    atBoundary = runner.processBlock();

    // A's F chord holds until the boundary, without a restart of playback;
    // at 8 the A minor of section B begins, not the C of A's loop.
    EXPECT_TRUE (hasNoteOn (beforeChange, 2, 5));
    EXPECT_FALSE (hasAnyNoteOn (beforeBoundary)) << noteOns (beforeBoundary);
    EXPECT_TRUE (hasNoteOn (atBoundary, 2, 9));
    EXPECT_FALSE (hasNoteOn (atBoundary, 2, 0));
}

// The host of a follower chooses another section through "Section" with no
// window open, and its leader (without sections of its own) sends new chords
// before anything took the choice in: the chords go into the section the
// host chose, which stays chosen. Before, they replaced the chords of the
// section selected before, and "Section" was moved back to it.
TEST_F (HostedSync, AFollowerKeepsTheHostsSectionChoiceWhenItsLeaderSendsChords)
{
    auto leader = loadWith (R"(<MarovaneState><PersistentState progression="Am F C G E7" selectedSectionViewIndex="-1" syncMode="1"/></MarovaneState>)");
    const auto project = juce::File (MAROVANE_SOURCE_DIR "/tests/host/projects/chorus-chosen-by-host.xml").loadFileAsString();
    auto follower = loadWith (project.toRawUTF8());
    ASSERT_NE (leader, nullptr);
    ASSERT_NE (follower, nullptr);
    ASSERT_TRUE (waitFor ([&] { return attribute (*leader, "syncMode") == "1" && syncFile().existsAsFile(); }));

    ASSERT_TRUE (set (*follower, "Sync Mode", "Follower"));
    ASSERT_TRUE (waitFor ([&] { return sectionsOf (*follower) == "A:Am F C G E7|Chorus:F G|Bridge:Am Em|Outro:Dm E"; }))
        << sectionsOf (*follower);

    // From here on nothing saves the follower until it plays the new chords.
    ASSERT_TRUE (set (*follower, "Section", "Bridge"));
    loadWithAttribute (*leader, "progression", "Dm G C Am");

    BlockRunner runner (*follower, sampleRate, blockSize);
    EXPECT_TRUE (waitFor ([&] {
        runner.playHead.playing = true;
        runner.playHead.ppq = 0.0;
        const auto events = runner.processBlock();
        runner.playHead.playing = false;
        runner.processBlock();
        return hasNoteOn (events, 2, 2); // the D of "Dm G C Am"
    }));

    EXPECT_EQ (parameterText (*follower, "Section"), "Bridge");
    EXPECT_EQ (attribute (*follower, "selectedSectionViewIndex"), "2");
    EXPECT_EQ (sectionsOf (*follower), "A:Am F C G E7|Chorus:F G|Bridge:Dm G C Am|Outro:Dm E");
}

// The leader's host chooses another section through "Section" with no window
// open and nothing saving the leader: the leader's next record names that
// section, and the follower plays it. Before, the leader published the
// section selected before until a save or an outside tool took the choice in.
TEST_F (HostedSync, TheLeadersHostSectionChoiceReachesTheFollower)
{
    auto leader = loadWith (R"(
        <MarovaneState>
          <PersistentState progression="C F" selectedSectionViewIndex="0" syncMode="1">
            <Sections><SectionChain>
              <Section name="A" progression="C F"/>
              <Section name="B" progression="Am G"/>
              <Section name="C" progression="Dm E"/>
            </SectionChain></Sections>
          </PersistentState>
        </MarovaneState>)");
    auto follower = loadWith (followerXml);
    ASSERT_NE (leader, nullptr);
    ASSERT_NE (follower, nullptr);
    ASSERT_TRUE (waitFor ([&] { return syncFile().existsAsFile(); }));

    ASSERT_TRUE (set (*follower, "Sync Mode", "Follower"));
    ASSERT_TRUE (waitFor ([&] { return sectionsOf (*follower) == "A:C F|B:Am G|C:Dm E"; })) << sectionsOf (*follower);
    ASSERT_EQ (attribute (*follower, "selectedSectionViewIndex"), "0");

    // The leader is never saved here: a save would take the choice in. The
    // leader takes it in as it is made, and its next record names it.
    ASSERT_TRUE (set (*leader, "Section", "B"));
    EXPECT_TRUE (waitFor ([&] { return attribute (*follower, "selectedSectionViewIndex") == "1"; }))
        << "the follower is on " << attribute (*follower, "selectedSectionViewIndex");
    EXPECT_EQ (attribute (*follower, "progression"), "Am G");
    EXPECT_TRUE (waitFor ([&] { return parameterText (*follower, "Section") == "B"; })) << parameterText (*follower, "Section");
}
