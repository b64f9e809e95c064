// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorFixture.h"

#include "engine/records/NameLists.h"
#include "processor/state/StateTree.h"

#include <atomic>
#include <thread>

using namespace marovane;

using marovane::PersistentState;
using StateChunk = ProcessorFixture;

namespace
{
using Properties = std::vector<std::pair<const char*, juce::var>>;

juce::ValueTree persistentTree (const Properties& properties)
{
    juce::ValueTree tree (StateTree::persistentStateType);
    for (const auto& [key, value] : properties)
        tree.setProperty (key, value, nullptr);
    return tree;
}

juce::ValueTree sectionTree (const Properties& properties)
{
    juce::ValueTree tree ("Section");
    for (const auto& [key, value] : properties)
        tree.setProperty (key, value, nullptr);
    return tree;
}

juce::MemoryBlock binaryOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// count attributes named a<first>, a<first + 1>, ...
std::string attributes (int first, int count)
{
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += " a" + std::to_string (i) + "=\"1\"";
    return text;
}

// A chunk in the framework's binary XML block around bytes exactly as given,
// as a host or a damaged file may hand them back.
juce::MemoryBlock rawChunk (const std::string& bytes)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) bytes.size());
    out.write (bytes.data(), bytes.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
}

TEST (StateTreeReader, VoicingKeysDefaultToTheOlderSingleVoicing)
{
    auto state = StateTree::readPersistentState (persistentTree ({ { "inversionType", 5 } }));
    EXPECT_EQ (state.bassVoicing, 5);
    EXPECT_EQ (state.bodyVoicing, 5);
    EXPECT_EQ (state.shimmerVoicing, 5);

    state = StateTree::readPersistentState (persistentTree ({ { "inversionType", 1 }, { "bodyVoicing", 4 } }));
    EXPECT_EQ (state.inversionType, 4);
    EXPECT_EQ (state.bassVoicing, 1);

    const auto section = StateTree::readSectionTree (sectionTree ({ { "voicing", "Jazz" } }));
    EXPECT_EQ (section.bassVoicing, "Jazz");
    EXPECT_EQ (section.bodyVoicing, "Jazz");
    EXPECT_EQ (section.shimmerVoicing, "Jazz");
    EXPECT_EQ (section.voicing, "Jazz");
}

TEST (StateTreeReader, OlderArrangementKeys)
{
    struct Case
    {
        Properties keys;
        bool addFifth, addRoot, bodyFifth, top, colour, addOctave;
    };
    const std::vector<Case> cases {
        { { { "arrangeBassNoFifth", true } }, false, true, true, false, false, false },
        { { { "arrangeBassNoFifth", false } }, true, true, true, false, false, false },
        { { { "arrangeBassNoFifth", true }, { "arrangeBassAddFifth", true } }, true, true, true, false, false, false },
        { { { "arrangeBodyNoRootFifth", true } }, false, false, false, false, false, false },
        { { { "arrangeBodyNoRootFifth", true }, { "arrangeBodyAddRoot", true } }, false, true, false, false, false, false },
        { { { "arrangeShimmerColorEnabled", true }, { "arrangeShimmerColorExtensionsOnly", true } }, false, true, true, false, true, false },
        { { { "arrangeShimmerColorEnabled", true } }, false, true, true, true, false, false },
        { { { "arrangeShimmerColorEnabled", true }, { "arrangeShimmerTopNoteEnabled", false } }, false, true, true, false, false, false },
        { { { "subOctaveBass", true } }, false, true, true, false, false, true },
        { { { "subOctaveBass", true }, { "arrangeBassAddOctave", false } }, false, true, true, false, false, false },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto state = StateTree::readPersistentState (persistentTree (c.keys));
        EXPECT_EQ (state.arrangeBassAddFifth, c.addFifth) << i;
        EXPECT_EQ (state.arrangeBodyAddRoot, c.addRoot) << i;
        EXPECT_EQ (state.arrangeBodyAddFifth, c.bodyFifth) << i;
        EXPECT_EQ (state.arrangeShimmerTopNoteEnabled, c.top) << i;
        EXPECT_EQ (state.arrangeShimmerColorNotesEnabled, c.colour) << i;
        EXPECT_EQ (state.arrangeBassAddOctave, c.addOctave) << i;
    }

    const auto section = StateTree::readSectionTree (sectionTree ({ { "subOctave", true }, { "arrangeBassNoFifth", true } }));
    EXPECT_TRUE (section.arrangeBassAddOctave);
    EXPECT_FALSE (section.arrangeBassAddFifth);
}

TEST (StateTreeReader, OutOfRangeValuesAreMapped)
{
    auto tree = persistentTree ({ { "bassOctave", 9 }, { "bodyOctave", "-9223372036854775808" }, { "outputLayerMode", 9 }, { "selectedArrangementVoiceTab", 4 }, { "selectedSectionViewIndex", 7 }, { "syncMode", 5 }, { "baseOctave", 40 } });
    juce::ValueTree chain ("SectionChain");
    chain.appendChild (sectionTree ({ { "baseOctave", 12 }, { "shimmerOctave", -6 } }), nullptr);
    chain.appendChild (sectionTree ({}), nullptr);
    chain.appendChild (sectionTree ({}), nullptr);
    juce::ValueTree sections ("Sections");
    sections.appendChild (chain, nullptr);
    tree.appendChild (sections, nullptr);

    const auto state = StateTree::readPersistentState (tree);
    EXPECT_EQ (state.bassOctave, 5);
    EXPECT_EQ (state.bodyOctave, -5);
    EXPECT_EQ (state.outputLayerMode, 0);
    EXPECT_EQ (state.selectedArrangementVoiceTab, 1);
    EXPECT_EQ (state.selectedSectionViewIndex, 2);
    EXPECT_EQ (state.syncMode, 0);
    EXPECT_EQ (state.baseOctave, 8);
    ASSERT_EQ (state.sections.size(), 3u);
    EXPECT_EQ (state.sections[0].baseOctave, 8);
    EXPECT_EQ (state.sections[0].shimmerOctave, -5);
}

TEST (StateTreeReader, ReadsAtMostThirtyTwoSectionsAndTheFollowerBackup)
{
    PersistentState state;
    for (int i = 0; i < 40; ++i)
    {
        SectionMode::SectionData s;
        s.name = "S" + juce::String (i);
        state.sections.push_back (s);
    }
    state.preFollowerState = StateTree::makePersistentStateTree (PersistentState());

    const auto read = StateTree::readPersistentState (StateTree::makePersistentStateTree (state));
    ASSERT_EQ (read.sections.size(), 32u);
    EXPECT_EQ (read.sections[31].name, "S31");
    ASSERT_TRUE (read.preFollowerState.isValid());
    EXPECT_TRUE (read.preFollowerState.hasType (StateTree::persistentStateType));
}

TEST (StateTreeReader, WrittenStateReadsBackEqual)
{
    PersistentState state;
    state.progression = "Am7 F:0.5 G/B R Cmaj9:T256";
    state.bassVoicing = 3;
    state.bodyVoicing = state.inversionType = 4;
    state.shimmerVoicing = 6;
    state.bassMotion = 2;
    state.baseOctave = 2;
    state.defaultDuration = "T256";
    state.arrangeBodyWithShimmer = true;
    state.shimmerOctave = -2;
    state.outputLayerMode = 5;
    state.moodBars = 8;
    state.currentScaleName = "Dorian";
    SectionMode::SectionData verse;
    verse.name = "Verse";
    verse.progression = "Dm G";
    verse.arrangeBassLegato = true;
    state.sections = { verse, SectionMode::SectionData() };
    state.selectedSectionViewIndex = 1;

    const auto read = StateTree::readPersistentState (StateTree::makePersistentStateTree (state));
    EXPECT_EQ (StateTree::makePersistentStateTree (read).toXmlString(), StateTree::makePersistentStateTree (state).toXmlString());
    EXPECT_PRED_FORMAT2 (sameContent, read.sections, state.sections);
}

TEST_F (StateChunk, SavedChunkRestoresAnEqualStateInAFreshInstance)
{
    auto chorus = section ("Chorus", "F G");
    chorus.shimmerOctave = 3;
    processor->setSectionsAndSelect ({ section ("Verse", "C G"), chorus }, 1);
    processor->setOutputLayerMode (4);
    const auto saved = chunk();

    MarovaneProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    fresh.getStateInformation (again);

    EXPECT_EQ (again, saved);
    EXPECT_PRED_FORMAT2 (sameContent, fresh.getSections(), processor->getSections());
    EXPECT_EQ (fresh.getOutputLayerMode(), 4);
    EXPECT_EQ (fresh.getSelectedSectionViewIndex(), 1);
}

// The selected section is what plays and what the window shows: a state
// whose edited fields say something else is restored with the section's.
// Without sections, or with none selected, the edited fields are all there is.
TEST_F (StateChunk, ARestoredSelectionBringsItsSectionsChords)
{
    const juce::String sections = R"(<Sections><SectionChain><Section name="A" progression="C G"/>
                                     <Section name="Chorus" progression="F G" bodyVoicing="Jazz" shimmerOctave="3" rootKey="F"/>
                                     </SectionChain></Sections>)";
    const std::pair<juce::String, juce::String> cases[] = {
        { R"(<PersistentState progression="C G" selectedSectionViewIndex="1">)" + sections, "F G" },
        { R"(<PersistentState progression="C G" selectedSectionViewIndex="-1">)" + sections, "C G" },
        { R"(<PersistentState progression="C G" selectedSectionViewIndex="1">)", "C G" },
    };

    for (const auto& [persistentState, progression] : cases)
    {
        SCOPED_TRACE (persistentState);
        const auto block = binaryOf ("<MarovaneState>" + persistentState + "</PersistentState></MarovaneState>");
        processor->setStateInformation (block.getData(), (int) block.getSize());
        const auto state = processor->getStateCopy();
        EXPECT_EQ (state.progression, progression);
        const auto fromChorus = progression == "F G";
        EXPECT_EQ (state.bodyVoicing, fromChorus ? SectionMode::voicingIndex ("Jazz") : SectionMode::defaultVoicingIndex);
        EXPECT_EQ (state.shimmerOctave, fromChorus ? 3 : 1);
        EXPECT_EQ (state.currentRootKey, fromChorus ? "F" : "");
    }
}

// A state that selects no section keeps its own chords, whatever section the
// "Section" parameter named before it came: that is no choice of the host's.
// Before, the first save took the old value for one and replaced the edited
// chords with the section's. A selection past the list is clamped to the
// last section, whose chords replace chords that no section holds: the input
// notice says so.
TEST_F (StateChunk, ARestoreSettlesTheSectionParameterAndSaysWhatAClampedSelectionReplaced)
{
    const auto seven = [] {
        SectionMode::SectionList list;
        for (int i = 0; i < 7; ++i)
            list.push_back (section (SectionMode::nextSectionName (list), "Em"));
        return list;
    }();
    const auto project = [] (const char* selection) {
        return binaryOf (R"(<MarovaneState><PersistentState progression="Em C G D Bm" selectedSectionViewIndex=")" + juce::String (selection)
                         + R"("><Sections><SectionChain><Section name="A" progression="Em C G D"/><Section name="B" progression="Am D G"/>)"
                           R"(</SectionChain></Sections></PersistentState></MarovaneState>)");
    };

    processor->setSectionsAndSelect (seven, 0);
    chooseSectionAsHost (*processor, 6);
    chunk(); // the host's choice taken in
    ASSERT_EQ (processor->getSelectedSectionViewIndex(), 6);

    const auto noSelection = project ("-1");
    processor->setStateInformation (noSelection.getData(), (int) noSelection.getSize());
    std::thread ([this] { chunk(); }).join();
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), -1);
    EXPECT_EQ (processor->getProgression(), "Em C G D Bm");
    bool immediate = true;
    EXPECT_EQ (processor->getPlaybackSectionTarget (&immediate), -1);
    EXPECT_FALSE (immediate);

    // The host moving it afterwards chooses again (its first step, with
    // nothing selected, names none).
    chooseSectionAsHost (*processor, 0);
    chunk();
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), -1);
    chooseSectionAsHost (*processor, 1);
    chunk();
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);
    EXPECT_EQ (processor->getProgression(), "Am D G");

    const auto notices = processor->inputNoticeCount.load();
    const auto pastTheList = project ("5");
    processor->setStateInformation (pastTheList.getData(), (int) pastTheList.getSize());
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);
    EXPECT_EQ (processor->getProgression(), "Am D G");
    EXPECT_EQ (processor->inputNoticeCount.load(), notices + 1);
    EXPECT_EQ (processor->getLastInputNotice(),
               "The saved selection names no section: the last one, B, was selected, and its chords replace \"Em C G D Bm\".");
}

TEST_F (StateChunk, ChunkHoldsTheStateTreeAfterTheParameters)
{
    const auto block = chunk();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MarovaneState");
    ASSERT_GT (xml->getNumChildElements(), 0);
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->getTagName(), "PersistentState");
    EXPECT_EQ (xml->getChildByName ("PARAM")->getTagName(), "PARAM");
}

TEST_F (StateChunk, UnreadableChunksRestoreTheDefaults)
{
    const std::vector<juce::MemoryBlock> chunks {
        {},
        juce::MemoryBlock ("not xml", 7),
        binaryOf ("<OtherProduct volume=\"3\"/>"),
        binaryOf ("<MarovaneState/>"),
    };

    for (const auto& bad : chunks)
    {
        processor->setProgression ("C G");
        processor->setBassOctave (3);
        processor->setStateInformation (bad.getData(), (int) bad.getSize());
        const auto state = processor->getStateCopy();
        EXPECT_TRUE (state.progression.isEmpty());
        EXPECT_EQ (state.bassOctave, 0);
    }
}

TEST_F (StateChunk, LegacyFlatFormatRestoresProgressionAndSettings)
{
    const auto block = binaryOf (R"(<Marovane progression="Am F C G" inversionType="5" bassMotionMode="0" bassMotion="moving"
                                  baseOctave="4" defaultDuration="0.5" locked="1" subOctaveBass="1" arrangeBodyNoRootFifth="1"
                                  bassOctave="9" outputLayerMode="12" moodSlashChords="0" currentScaleName="Minor"
                                  currentRootKey="A" selectedSectionViewIndex="-1"/>)");
    processor->setBodyLegato (false);
    processor->setStateInformation (block.getData(), (int) block.getSize());

    const auto state = processor->getStateCopy();
    EXPECT_EQ (state.progression, "Am F C G");
    EXPECT_EQ (state.inversionType, 5);
    EXPECT_EQ (state.bassVoicing, 5);
    EXPECT_EQ (state.shimmerVoicing, 5);
    EXPECT_EQ (state.bassMotion, 2);
    EXPECT_EQ (state.baseOctave, 4);
    EXPECT_EQ (state.defaultDuration, "0.5");
    EXPECT_TRUE (state.locked);
    EXPECT_TRUE (state.arrangeBassAddOctave);
    EXPECT_FALSE (state.arrangeBodyAddRoot);
    EXPECT_FALSE (state.arrangeBodyAddFifth);
    EXPECT_EQ (state.bassOctave, 5);
    EXPECT_EQ (state.outputLayerMode, 0);
    EXPECT_FALSE (state.moodSlashChords);
    EXPECT_EQ (state.currentScaleName, "Minor");
    EXPECT_TRUE (state.bodyLegato); // the flat format carries no legato flags
}

// The flat format's progression is the selected section's last edit. A
// selection past the list names no section: as in the current format, the
// last section keeps its chords and the edit it would have replaced is named
// (when no section holds it); a selection within the list takes the edit.
TEST_F (StateChunk, AnOlderFlatSelectionPastTheListKeepsTheLastSectionsChords)
{
    struct Case
    {
        const char* selection;
        const char* progression;
        int selected;
        const char* a;
        const char* b;
        const char* notice; // nullptr: none
    };
    const Case cases[] = {
        { "5", "Am F C G", 1, "Am F C G", "Dm G C", nullptr },
        { "5", "Am F C G E7", 1, "Am F C G", "Dm G C",
          "The saved selection names no section: the last one, B, was selected, and its chords replace \"Am F C G E7\"." },
        { "1", "Dm G C E7", 1, "Am F C G", "Dm G C E7", nullptr },
        { "0", "Am F C G E7", 0, "Am F C G E7", "Dm G C", nullptr },
        { "-1", "Em C G D", -1, "Am F C G", "Dm G C", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.selection) + ", " + c.progression);
        const auto block = binaryOf (juce::String (R"(<Marovane progression=")") + c.progression + R"(" selectedSectionViewIndex=")"
                                     + c.selection + R"("><SectionChain jsonPayload='{"sections":[{"name":"A","progression":"Am F C G"},)"
                                     + R"({"name":"B","progression":"Dm G C"}]}'/></Marovane>)");
        const auto notices = processor->inputNoticeCount.load();
        processor->setStateInformation (block.getData(), (int) block.getSize());

        const auto state = processor->getStateCopy();
        ASSERT_EQ (state.sections.size(), 2u);
        EXPECT_EQ (state.selectedSectionViewIndex, c.selected);
        EXPECT_EQ (state.sections[0].progression, juce::String (c.a));
        EXPECT_EQ (state.sections[1].progression, juce::String (c.b));
        EXPECT_EQ (state.progression, c.selected >= 0 ? state.sections[(size_t) c.selected].progression : juce::String (c.progression));
        EXPECT_EQ (processor->inputNoticeCount.load(), notices + (c.notice != nullptr ? 1 : 0));
        if (c.notice != nullptr)
        {
            EXPECT_EQ (processor->getLastInputNotice(), juce::String (c.notice));
        }
    }
}

TEST_F (StateChunk, ChosenSyncRoleSurvivesLoadingAChunk)
{
    processor->setSyncMode ((int) InstanceSync::Mode::Leader);
    const auto liveId = processor->getStateCopy().syncInstanceId;

    MarovaneProcessor other;
    other.setSyncMode ((int) InstanceSync::Mode::Follower);
    juce::MemoryBlock otherChunk;
    other.getStateInformation (otherChunk);

    processor->setStateInformation (otherChunk.getData(), (int) otherChunk.getSize());
    EXPECT_EQ (processor->getSyncMode(), (int) InstanceSync::Mode::Leader);
    EXPECT_EQ (processor->getStateCopy().syncInstanceId, liveId);
}

TEST_F (StateChunk, RandomAndTruncatedChunksCrashNothing)
{
    processor->setSections ({ section ("A", "C G"), section ("B", "Am") }, true);
    const auto good = chunk();
    juce::Random random (1234);

    for (int i = 0; i < 1000; ++i)
    {
        juce::MemoryBlock bad;
        if (i % 2 == 0)
        {
            bad.append (good.getData(), (size_t) random.nextInt ((int) good.getSize()));
        }
        else
        {
            bad = good;
            for (int flips = 0; flips < 8; ++flips)
                bad[(size_t) random.nextInt ((int) bad.getSize())] = (char) random.nextInt (256);
        }
        processor->setStateInformation (bad.getData(), (int) bad.getSize());
        const auto state = processor->getStateCopy();
        EXPECT_LE (state.sections.size(), 32u);
        EXPECT_GE (state.bassOctave, -5);
        EXPECT_LE (state.bassOctave, 5);
    }
}

//==============================================================================
// Chunks are outside input: hostile or damaged ones are refused or repaired
// before the framework's XML reader sees them.

TEST_F (StateChunk, MarkupTheFrameworksReaderCannotTakeIsRefusedBeforeParsing)
{
    const auto nested = [] (int levels) {
        std::string text = "<MarovaneState>";
        for (int i = 0; i < levels; ++i)
            text += "<a>";
        for (int i = 0; i < levels; ++i)
            text += "</a>";
        return text + "</MarovaneState>";
    };

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        // The framework's reader recurses per level: 30,000 levels overflowed the stack.
        { "30000 levels", nested (30000), "nest deeper" },
        { "17 levels", nested (16), "nest deeper" },
        // Its entity expansion has no bound either (an entity that names itself recursed forever).
        { "document type", R"(<!DOCTYPE x [<!ENTITY a "&a;&a;">]><MarovaneState><PersistentState progression="&a;"/></MarovaneState>)",
          "document type" },
        { "oversize", "<MarovaneState><PersistentState progression=\"" + std::string (StateTree::maxChunkBytes, 'C') + "\"/></MarovaneState>",
          "larger than" },
        // Its reader stepped past the end of a text ending in a numeric
        // character reference cut short (found by fuzzing).
        { "cut-short reference", "<MarovaneState><PersistentState progression=\"C\"/>&#x1", "character reference" },
        { "unknown reference", "<MarovaneState><PersistentState progression=\"&nbsp;\"/></MarovaneState>", "character reference" },
        // It looped forever on a processing instruction before text inside
        // an element (found by fuzzing).
        { "processing instruction", "<MarovaneState><?p?>x</MarovaneState>", "processing instruction" },
        { "processing instruction in broken markup", "<MarovaneState><Sectio\x01<?xml version=\"1.0\"?>x</MarovaneState>",
          "processing instruction" },
        // Broken markup can nest deeper for the reader than a walk can tell:
        // the number of elements bounds it.
        { "600 elements", "<MarovaneState>" + [] { std::string many; for (int i = 0; i < 600; ++i) many += "<a/>"; return many; }() + "</MarovaneState>", "more than 512 elements" },
        // Its reader and its pool of names slow down with the square of the
        // number of attributes: a million took many seconds.
        { "257 attributes in an element", "<MarovaneState><Section" + attributes (0, 257) + "/></MarovaneState>", "more than 256 attributes" },
        { "8193 attributes", "<MarovaneState>" + [] { std::string many; for (int i = 0; i < 8193; i += 241) many += "<Section" + attributes (i, std::min (241, 8193 - i)) + "/>"; return many; }() + "</MarovaneState>",
          "more than 8192 attributes" },
        // Values that hold references are decoded apart from the parser;
        // where the parser reads other attributes than the markup shows
        // (an unquoted value ends the element for it), their places are
        // unknown.
        { "unquoted value before references", "<MarovaneState><PersistentState b=1 progression=\"&lt;C\"/></MarovaneState>", "not well-formed" },
    };

    for (const auto& c : cases)
    {
        processor->setProgression ("C G");
        const auto noticesBefore = processor->inputNoticeCount.load();
        const auto bad = rawChunk (c.bytes);
        processor->setStateInformation (bad.getData(), (int) bad.getSize());
        EXPECT_TRUE (processor->getProgression().isEmpty()) << c.what << ": an unreadable chunk loads the defaults";
        EXPECT_GT (processor->inputNoticeCount.load(), noticesBefore) << c.what;
        EXPECT_TRUE (processor->getLastInputNotice().contains (c.reason)) << c.what << ": " << processor->getLastInputNotice();
    }

    // The state itself nests seven deep and reads.
    processor->setSections ({ section ("A", "C G") }, true);
    processor->setSyncMode ((int) InstanceSync::Mode::Follower);
    const auto good = chunk();
    MarovaneProcessor fresh;
    fresh.setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_EQ (fresh.getSections().size(), 1u);
    EXPECT_TRUE (fresh.getStateCopy().preFollowerState.isValid());
}

// The framework's reader decodes an attribute value's references one append at
// a time, copying the value each time (a value of three million took a minute
// and a half); the chunk reader decodes them itself.
TEST (StateChunkXml, ValuesThatHoldReferencesReadAsTheFrameworkReadsThem)
{
    const std::string documents[] = {
        R"(<MarovaneState><PersistentState progression="C &lt;b&gt; &amp; &quot;x&quot; &apos;y&apos;" name='&apos;&quot;'/></MarovaneState>)",
        // As the plug-in writes what is not plain ASCII, among values without references.
        R"(<MarovaneState a="1"><Sections><SectionChain><Section name="B&#9837;" progression="B&#9837;maj7 F&#9839;&#176; &#128512;" scale="Minor"/>)"
        R"(<Section name="plain" progression="C"/><Section name="&#x266D;&#x266f;" voicing="x&#9;y&#10;z&#13;" progression="&amp;amp;"/></SectionChain></Sections></MarovaneState>)",
        R"(<?xml version="1.0" encoding="UTF-8"?> <!-- a "quoted" comment --> <MarovaneState><![CDATA[<x a="&lt;">]]><P v="&#0;x"/></MarovaneState>)",
    };
    for (const auto& text : documents)
    {
        juce::String problem;
        const auto chunk = rawChunk (text);
        const auto ours = StateTree::readChunkXml (chunk.getData(), chunk.getSize(), problem);
        const auto frameworks = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
        ASSERT_NE (ours, nullptr) << problem;
        ASSERT_NE (frameworks, nullptr);
        EXPECT_TRUE (ours->isEquivalentTo (frameworks.get(), false)) << ours->toString() << "\n" << frameworks->toString();
    }

    // A number that is no character reads as U+FFFD, like ill-formed bytes
    // (the framework made ill-formed UTF-8 of it); text between elements,
    // which no state holds, is left out.
    juce::String problem;
    const auto chunk = rawChunk (R"(<MarovaneState><P v="&#55296;&#1114112;&#xD800;A">&lt;&lt;</P></MarovaneState>)");
    const auto xml = StateTree::readChunkXml (chunk.getData(), chunk.getSize(), problem);
    ASSERT_NE (xml, nullptr) << problem;
    EXPECT_EQ (xml->getChildByName ("P")->getStringAttribute ("v"), juce::String::fromUTF8 ("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "A"));
    EXPECT_EQ (xml->getChildByName ("P")->getNumChildElements(), 0);
}

TEST_F (StateChunk, AValueOfAMillionReferencesLoads)
{
    std::string text = "<MarovaneState><PersistentState progression=\"";
    for (int i = 0; i < 1000000; ++i)
        text += "&lt;";
    const auto hostile = rawChunk (text + "\"/></MarovaneState>");
    processor->setStateInformation (hostile.getData(), (int) hostile.getSize());
    EXPECT_EQ (processor->getProgression(), juce::String::repeatedString ("<", maxProgressionLength));
}

TEST_F (StateChunk, BrokenUtf8IsRepairedBeforeAnyoneReadsIt)
{
    // "e5 2e ad" in a progression made the parser step past the end of the
    // string; a chunk ending in a lead byte made the XML reader read past its
    // buffer.
    const auto withBrokenProgression = rawChunk ("<MarovaneState><PersistentState progression=\"C \xe5\x2e\xad G\"/></MarovaneState>");
    processor->setStateInformation (withBrokenProgression.getData(), (int) withBrokenProgression.getSize());
    const auto progression = processor->getProgression();
    EXPECT_EQ (progression, juce::String::fromUTF8 ("C \xef\xbf\xbd.\xef\xbf\xbd G"));
    ASSERT_TRUE (waitForCompile());
    EXPECT_EQ (processor->getInvalidTokens (-1).size(), 1);

    for (const auto* tail : { "\xc3", "\xe5\x2e", "\xf0\x9f\x8e" })
    {
        const auto cutShort = rawChunk (std::string ("<MarovaneState><PersistentState progression=\"Am\"/></MarovaneState>") + tail);
        processor->setStateInformation (cutShort.getData(), (int) cutShort.getSize());
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (processor->getProgression().toRawUTF8(), 1 << 20));
    }
}

TEST_F (StateChunk, ExtraPersistentStateChildrenNeverHideTheLatestEdit)
{
    // Older versions removed only the first such child and appended the new
    // one: a chunk holding two kept its stale first copy, which was what the
    // next load read.
    const auto twoRecords = binaryOf (R"(<MarovaneState><PersistentState progression="Stale"/><PersistentState progression="Latest"/></MarovaneState>)");
    processor->setStateInformation (twoRecords.getData(), (int) twoRecords.getSize());
    EXPECT_EQ (processor->getProgression(), "Latest");

    processor->setProgression ("Edited");
    const auto saved = chunk();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    int records = 0;
    for (auto* child : xml->getChildIterator())
        records += child->hasTagName ("PersistentState") ? 1 : 0;
    EXPECT_EQ (records, 1);

    MarovaneProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (fresh.getProgression(), "Edited");
}

TEST_F (StateChunk, TheHostsSectionChoiceIsSavedWhileNoEditorIsOpen)
{
    processor->setSectionsAndSelect ({ section ("A", "C"), section ("B", "F"), section ("C", "G") }, 0);

    // The host moves its "Section" parameter to C; only an open editor's
    // timer used to make that the selection.
    processor->getSectionParameter()->setValue (1.0f);
    const auto saved = chunk();

    MarovaneProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (fresh.getSelectedSectionViewIndex(), 2);

    // With nothing selected, the parameter's first step names no choice.
    processor->selectNoSection();
    processor->getSectionParameter()->setValue (0.0f);
    chunk();
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), -1);
}

TEST_F (StateChunk, RestoringAndEditingFromTwoThreadsKeepsStateAndTreeWhole)
{
    processor->setSections ({ section ("A", "C G"), section ("B", "Am F") }, true);
    const auto saved = chunk();
    std::atomic<bool> running { true };

    std::thread host ([&] {
        for (int i = 0; i < 300; ++i)
        {
            processor->setStateInformation (saved.getData(), (int) saved.getSize());
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            EXPECT_NE (juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()), nullptr);
        }
        running = false;
    });

    for (int i = 0; running.load(); ++i)
    {
        processor->setProgression (i % 2 == 0 ? "Dm7 G7" : "Cmaj7");
        processor->setSections ({ section ("A", "C G"), section ("B", "Am F"), section ("C", juce::String (i)) }, i % 3 == 0);
        processor->setBodyOctave (i % 5 - 2);
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        pumpMessagesUntil ([] { return false; }, 0);
    }
    host.join();

    const auto final = chunk();
    MarovaneProcessor fresh;
    fresh.setStateInformation (final.getData(), (int) final.getSize());
    EXPECT_EQ (fresh.getStateCopy().sections.size(), processor->getStateCopy().sections.size());
    EXPECT_EQ (fresh.getProgression(), processor->getProgression());
}
