// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostFixture.h"
#include "tests/support/WrapperTrailer.h"

using namespace marovane::host;
using HostedState = HostedMarovane;

namespace
{
// Four sections, A selected; "Section" at 0.2 names the Chorus.
juce::MemoryBlock chorusChosenByHost()
{
    return HostedMarovane::chunkFromXml (juce::File (MAROVANE_SOURCE_DIR "/tests/host/projects/chorus-chosen-by-host.xml").loadFileAsString());
}

// Two bars from bar 0, an event a line.
juce::StringArray play (juce::AudioPluginInstance& plugin)
{
    BlockRunner runner (plugin, HostedMarovane::sampleRate, HostedMarovane::blockSize);
    juce::StringArray lines;
    for (const auto& e : runner.processBlocks (runner.blocksForBars (2)))
        lines.add (e.describe());
    return lines;
}

juce::String attributeOfState (juce::AudioPluginInstance& plugin, const char* name)
{
    const auto xml = HostedMarovane::stateXml (plugin);
    const auto* state = xml != nullptr ? xml->getChildByName ("PersistentState") : nullptr;
    return state != nullptr ? state->getStringAttribute (name) : juce::String ("<no state>");
}
}

TEST_F (HostedState, FreshChunkHoldsTheStateTree)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const auto xml = stateXml (*plugin);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MarovaneState");
    auto* state = xml->getChildByName ("PersistentState");
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1), state);
    EXPECT_EQ (state->getStringAttribute ("syncInstanceId").length(), 32);
    EXPECT_NE (state->getChildByName ("Sections"), nullptr);
}

TEST_F (HostedState, ChunkMovesAProjectToAFreshInstance)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    setPluginChunk (*first, chunkFromXml (juce::File (MAROVANE_SOURCE_DIR "/examples/demo-project.xml").loadFileAsString()));
    const auto saved = getPluginChunk (*first);

    auto second = load();
    ASSERT_NE (second, nullptr);
    setPluginChunk (*second, saved);

    const auto a = stateXml (*first), b = stateXml (*second);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_TRUE (a->getChildByName ("PersistentState")->isEquivalentTo (b->getChildByName ("PersistentState"), false));

    const auto* chain = b->getChildByName ("PersistentState")->getChildByName ("Sections")->getFirstChildElement();
    ASSERT_EQ (chain->getNumChildElements(), 2);
    EXPECT_EQ (chain->getChildElement (1)->getStringAttribute ("name"), "B - Chorus");
    EXPECT_EQ (chain->getChildElement (1)->getStringAttribute ("bodyVoicing"), "Pianist");
}

TEST_F (HostedState, OlderFlatChunkRestoresItsProgressionAndSettings)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    setPluginChunk (*plugin, chunkFromXml (R"(<Marovane progression="Dm7 G7 Cmaj7" inversionType="4" baseOctave="2" bassMotion="Strict" outputLayerMode="3"/>)"));

    EXPECT_EQ (attributeOfState (*plugin, "progression"), "Dm7 G7 Cmaj7");
    EXPECT_EQ (attributeOfState (*plugin, "bodyVoicing"), "4");
    EXPECT_EQ (attributeOfState (*plugin, "baseOctave"), "2");
    EXPECT_EQ (attributeOfState (*plugin, "bassMotion"), "0");
    EXPECT_EQ (attributeOfState (*plugin, "outputLayerMode"), "3");

    settle();
    auto* layer = findParameter (*plugin, "Output Layer");
    ASSERT_NE (layer, nullptr);
    EXPECT_EQ (layer->getCurrentValueAsText(), "Shimmer");
}

// The flat format's sections carried names, chords and scales; voicing,
// bass motion, octaves and switches were the element's own, and the edited
// progression was the user's last edit of the selected section. Before, the
// sections took defaults for all of that (the Bass played 69 where the
// project has it two octaves up with its added octave, 93 and 105) and the
// typed E7 was gone.
TEST_F (HostedState, OlderFlatSectionsKeepTheElementsSettingsAndTheLastEdit)
{
    const auto flat = [] (const char* progression) {
        return juce::String (R"(<Marovane progression=")") + progression
               + R"(" inversionType="5" bassMotion="moving" baseOctave="4" defaultDuration="1" subOctaveBass="1" bassOctave="2")"
                 R"( shimmerOctave="2" currentScaleName="Minor" currentRootKey="A" currentSuggestedBpm="90 BPM" selectedSectionViewIndex="0">)"
                 R"(<SectionChain jsonPayload='{"sections":[{"name":"A","progression":"Am F C G","scale":"A Minor"},)"
                 R"({"name":"B","progression":"Dm G C","scale":"A Minor"}]}'/></Marovane>)";
    };

    for (const auto* progression : { "Am F C G", "Am F C G E7" })
    {
        SCOPED_TRACE (progression);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        setPluginChunk (*plugin, chunkFromXml (flat (progression)));

        BlockRunner runner (*plugin, sampleRate, blockSize);
        std::vector<int> bass;
        for (const auto& e : runner.processBlocks (runner.blocksForBars (1)))
            if (e.message.isNoteOn() && e.message.getChannel() == 2)
                bass.push_back (e.message.getNoteNumber());
        EXPECT_EQ (bass, (std::vector<int> { 93, 105 }));

        const auto xml = stateXml (*plugin);
        ASSERT_NE (xml, nullptr);
        const auto* state = xml->getChildByName ("PersistentState");
        EXPECT_EQ (state->getStringAttribute ("progression"), progression);
        const auto* chain = state->getChildByName ("Sections")->getFirstChildElement();
        ASSERT_EQ (chain->getNumChildElements(), 2);
        for (int i = 0; i < 2; ++i)
        {
            const auto* section = chain->getChildElement (i);
            EXPECT_EQ (section->getStringAttribute ("bodyVoicing"), "Bassist") << i;
            EXPECT_EQ (section->getStringAttribute ("bassMotion"), "Moving") << i;
            EXPECT_EQ (section->getIntAttribute ("baseOctave"), 4) << i;
            EXPECT_EQ (section->getIntAttribute ("bassOctave"), 2) << i;
            EXPECT_EQ (section->getStringAttribute ("suggestedBpm"), "90 BPM") << i;
        }
        EXPECT_EQ (chain->getChildElement (0)->getStringAttribute ("progression"), progression);
        EXPECT_EQ (chain->getChildElement (1)->getStringAttribute ("progression"), "Dm G C");
    }
}

// An older flat project whose selection names no section (past the list)
// keeps its last section's chords and plays them, as a project of the
// current format does; the edit the selection would have carried is named.
// Before, the edit was written over the last section.
TEST_F (HostedState, AnOlderFlatSelectionPastTheListKeepsTheLastSectionsChords)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    setPluginChunk (*plugin, chunkFromXml (R"(<Marovane progression="Am F C G E7" selectedSectionViewIndex="5">)"
                                           R"(<SectionChain jsonPayload='{"sections":[{"name":"A","progression":"Am F C G"},)"
                                           R"({"name":"B","progression":"Dm G C"}]}'/></Marovane>)"));

    BlockRunner runner (*plugin, sampleRate, blockSize);
    std::vector<int> bass;
    for (const auto& e : runner.processBlocks (runner.blocksForBars (3)))
        if (e.message.isNoteOn() && e.message.getChannel() == 2)
            bass.push_back (e.message.getNoteNumber());
    EXPECT_EQ (bass, (std::vector<int> { 62, 67, 60 })); // D, G, C

    const auto xml = stateXml (*plugin);
    ASSERT_NE (xml, nullptr);
    const auto* state = xml->getChildByName ("PersistentState");
    EXPECT_EQ (state->getIntAttribute ("selectedSectionViewIndex"), 1);
    EXPECT_EQ (state->getStringAttribute ("progression"), "Dm G C");
    const auto* chain = state->getChildByName ("Sections")->getFirstChildElement();
    ASSERT_EQ (chain->getNumChildElements(), 2);
    EXPECT_EQ (chain->getChildElement (0)->getStringAttribute ("progression"), "Am F C G");
    EXPECT_EQ (chain->getChildElement (1)->getStringAttribute ("progression"), "Dm G C");
}

TEST_F (HostedState, RandomAndTruncatedChunksCrashNothing)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    setPluginChunk (*plugin, chunkFromXml (juce::File (MAROVANE_SOURCE_DIR "/examples/demo-project.xml").loadFileAsString()));
    const auto good = getPluginChunk (*plugin);
    ASSERT_GT (good.getSize(), 100u);

    // JUCE's VST3 wrapper appends a trailer of its own after the plug-in's
    // bytes and trusts the length stored in it; corruption is aimed at the
    // plug-in's part, which is what the plug-in itself reads.
    const auto ownBytes = 8 + (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (good.getData()) + 4) + 1;
    ASSERT_LT (ownBytes, (int) good.getSize());

    juce::Random random (99);
    BlockRunner runner (*plugin, sampleRate, blockSize);
    for (int i = 0; i < 1000; ++i)
    {
        juce::MemoryBlock bad;
        switch (i % 3)
        {
            case 0: bad.append (good.getData(), (size_t) random.nextInt ((int) good.getSize())); break;
            case 1:
                bad = good;
                for (int flips = 0; flips < 16; ++flips)
                    bad[(size_t) random.nextInt (ownBytes)] = (char) random.nextInt (256);
                break;
            default:
                bad.setSize ((size_t) random.nextInt (4096));
                random.fillBitsRandomly (bad.getData(), bad.getSize());
                break;
        }
        setPluginChunk (*plugin, bad);
        runner.processBlock();
    }

    // Still a working instance with a readable state.
    const auto xml = stateXml (*plugin);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MarovaneState");
}

// A saved state ends in the framework's private trailer: its data, its size
// as 64 bits and the marker "JUCEPrivateData". A project damaged there used to
// make the wrapper read before the start of the data and crash the host while
// loading; now the trailer is ignored and the project itself still loads.
TEST_F (HostedState, ADamagedTrailerSizeIsIgnoredAndTheProjectLoads)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    const auto project = chunkFromXml (juce::File (MAROVANE_SOURCE_DIR "/examples/demo-project.xml").loadFileAsString());
    setPluginChunk (*plugin, project);
    const auto expected = attributeOfState (*plugin, "progression");
    ASSERT_TRUE (expected.isNotEmpty());

    const juce::uint64 damagedSizes[] = { 1u << 20, ~juce::uint64 { 0 }, juce::uint64 { 1 } << 40, (juce::uint64) project.getSize() + 1 };
    for (const auto damaged : damagedSizes)
    {
        SCOPED_TRACE (juce::String (static_cast<juce::int64> (damaged)));
        setPluginChunk (*plugin, chunkFromXml ("<MarovaneState/>"));

        const auto chunk = withWrapperTrailer (project, {}, damaged);
        setPluginChunk (*plugin, chunk);

        EXPECT_EQ (attributeOfState (*plugin, "progression"), expected);
    }
}

// The shortest damaged states: up to a few hundred bytes that end in the
// marker, with stated sizes that reach before the start. Loading one of 23 to
// 30 bytes used to crash the host (the wrapper's bounds check wrapped around).
// Private data whose counts the bytes cannot hold used to hang the host for
// minutes or take gigabytes. Each loads as unreadable or readable, and the
// instance still takes a project afterwards.
TEST_F (HostedState, ShortStatesAndHostilePrivateDataLoadWithoutHarm)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const juce::uint64 statedSizes[] = { 0, 1, 8, 1000, 1u << 20, 0x7fffffff, juce::uint64 { 1 } << 31, ~juce::uint64 { 0 } };
    for (size_t length = 0; length < 300; ++length)
    {
        for (const auto stated : statedSizes)
        {
            // The last 23 bytes are the stated size and the marker, as far
            // as they fit.
            auto state = withWrapperTrailer (juce::MemoryBlock (300, true), {}, stated);
            state.removeSection (0, state.getSize() - length);
            setPluginChunk (*plugin, state);
            if (length < 23)
                break;
        }
    }

    const auto project = chunkFromXml (juce::File (MAROVANE_SOURCE_DIR "/examples/demo-project.xml").loadFileAsString());
    setPluginChunk (*plugin, project);
    const auto expected = attributeOfState (*plugin, "progression");
    ASSERT_TRUE (expected.isNotEmpty());
    const auto hugeCount = [] (std::initializer_list<int> afterName) {
        juce::MemoryBlock data ("JUCEPrivateData", 16);
        for (const auto b : afterName)
            data.append (&b, 1);
        return data;
    };
    const juce::MemoryBlock hostile[] = {
        hugeCount ({ 4, 0xff, 0xff, 0xff, 0x7f }),                            // two billion properties
        hugeCount ({ 1, 1, 'B', 0, 1, 1, 7, 4, 0xff, 0xff, 0xff, 0x7f }),     // an array of two billion
        hugeCount ({ 1, 1, 'B', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8 }),           // two gigabytes of binary
    };
    for (const auto& privateData : hostile)
    {
        setPluginChunk (*plugin, chunkFromXml ("<MarovaneState/>"));
        setPluginChunk (*plugin, withWrapperTrailer (project, privateData, privateData.getSize()));
        EXPECT_EQ (attributeOfState (*plugin, "progression"), expected);
    }
}

// What a host saves pairs the selection with that section's own chords, and
// the chords that play are the selected section's: after the host chose
// another section through "Section" with the window closed, and for a project
// whose edited chords say something else than its selected section.
TEST_F (HostedState, ASavedSelectionComesWithItsOwnSectionsChords)
{
    struct Case
    {
        const char* project;
        const char* sectionValue; // set by the host before playing, or nothing
        int selected;
        const char* progression;
        int firstBass; // the first note the Bass plays (channel 2)
    };
    const Case cases[] = {
        { "/tests/host/projects/chorus-chosen-by-host.xml", "0.2", 1, "F G", 65 },
        { "/examples/demo-project.xml", nullptr, 0, "Am7 F:0.5 G/B:0.5 Cmaj9 R:T256 E7:T256", 69 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.project);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        const auto projectXml = juce::File (MAROVANE_SOURCE_DIR + juce::String (c.project)).loadFileAsString();
        setPluginChunk (*plugin, chunkFromXml (projectXml));
        if (c.sectionValue != nullptr)
        {
            ASSERT_TRUE (setParameter (*findParameter (*plugin, "Section"), c.sectionValue));
        }

        BlockRunner runner (*plugin, sampleRate, blockSize);
        const auto events = runner.processBlocks (runner.blocksForBars (2));
        const auto firstBass = std::find_if (events.begin(), events.end(), [] (const HostedEvent& e) {
            return e.message.isNoteOn() && e.message.getChannel() == 2;
        });
        ASSERT_NE (firstBass, events.end());
        EXPECT_EQ (firstBass->message.getNoteNumber(), c.firstBass);

        const auto saved = stateXml (*plugin);
        ASSERT_NE (saved, nullptr);
        const auto* state = saved->getChildByName ("PersistentState");
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getIntAttribute ("selectedSectionViewIndex"), c.selected);
        EXPECT_EQ (state->getStringAttribute ("progression"), c.progression);

        // No section was rewritten.
        const auto project = juce::parseXML (projectXml);
        const auto* before = project->getChildByName ("PersistentState")->getChildByName ("Sections")->getFirstChildElement();
        const auto* after = state->getChildByName ("Sections")->getFirstChildElement();
        ASSERT_EQ (after->getNumChildElements(), before->getNumChildElements());
        for (int i = 0; i < before->getNumChildElements(); ++i)
            EXPECT_EQ (after->getChildElement (i)->getStringAttribute ("progression"),
                       before->getChildElement (i)->getStringAttribute ("progression"));
    }
}

// Legato and voicings are section settings too: the host's automation of the
// Body Voicing with sections and no window open plays from the next block,
// and a save and reload keeps it in the selected section.
TEST_F (HostedState, AHostBodyVoicingWithSectionsPlaysAndSurvivesAReload)
{
    const auto project = chorusChosenByHost();

    auto plain = load();
    ASSERT_NE (plain, nullptr);
    setPluginChunk (*plain, project);

    auto automated = load();
    ASSERT_NE (automated, nullptr);
    setPluginChunk (*automated, project);
    ASSERT_TRUE (setParameter (*findParameter (*automated, "Body Voicing"), "Jazz"));

    const auto smooth = play (*plain);
    const auto jazz = play (*automated);
    EXPECT_NE (jazz, smooth);

    auto reloaded = load();
    ASSERT_NE (reloaded, nullptr);
    setPluginChunk (*reloaded, getPluginChunk (*automated));
    EXPECT_EQ (play (*reloaded), jazz);

    const auto saved = stateXml (*reloaded);
    ASSERT_NE (saved, nullptr);
    const auto* state = saved->getChildByName ("PersistentState");
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("bodyVoicing"), 6);
    const auto* chain = state->getChildByName ("Sections")->getFirstChildElement();
    EXPECT_EQ (chain->getChildElement (0)->getStringAttribute ("bodyVoicing"), "Jazz");
    EXPECT_EQ (chain->getChildElement (1)->getStringAttribute ("bodyVoicing", "Smooth"), "Smooth");
    settle();
    EXPECT_EQ (findParameter (*reloaded, "Body Voicing")->getCurrentValueAsText(), "Jazz");
}

// The host chooses the Chorus through "Section" and then automates a layout
// parameter: the change goes into the section it chose, is heard from then on,
// and a save made at once (before the plug-in's message thread got to the
// change) keeps it, as a reload shows. Before, the voicing went into the
// section selected before, played nowhere and was saved there. A Leader set
// by the host and saved at once is saved as Leader, not as Off.
TEST_F (HostedState, AHostsChangeGoesIntoTheSectionItChoseIsHeardAndIsSaved)
{
    const auto project = chorusChosenByHost();
    const auto chorusChosen = [&] (const char* voicing) {
        auto plugin = load();
        setPluginChunk (*plugin, project);
        EXPECT_TRUE (setParameter (*findParameter (*plugin, "Section"), "Chorus"));
        if (voicing != nullptr)
        {
            EXPECT_TRUE (setParameter (*findParameter (*plugin, "Body Voicing"), voicing));
        }
        return plugin;
    };

    auto automated = chorusChosen ("Jazz");
    const auto saved = getPluginChunk (*automated);
    const auto xml = stateXml (*automated);
    ASSERT_NE (xml, nullptr);
    const auto* state = xml->getChildByName ("PersistentState");
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getIntAttribute ("selectedSectionViewIndex"), 1);
    EXPECT_EQ (state->getIntAttribute ("bodyVoicing"), 6);
    const auto* chain = state->getChildByName ("Sections")->getFirstChildElement();
    EXPECT_EQ (chain->getChildElement (0)->getStringAttribute ("bodyVoicing", "Smooth"), "Smooth");
    EXPECT_EQ (chain->getChildElement (1)->getStringAttribute ("bodyVoicing"), "Jazz");

    auto plain = chorusChosen (nullptr);
    const auto jazz = play (*automated);
    EXPECT_NE (jazz, play (*plain));

    auto reloaded = load();
    setPluginChunk (*reloaded, saved);
    EXPECT_EQ (play (*reloaded), jazz);

    auto leader = load();
    ASSERT_TRUE (setParameter (*findParameter (*leader, "Sync Mode"), "Leader"));
    const auto leaderXml = stateXml (*leader);
    ASSERT_NE (leaderXml, nullptr);
    EXPECT_EQ (leaderXml->getChildByName ("PersistentState")->getIntAttribute ("syncMode"), 1);
}
