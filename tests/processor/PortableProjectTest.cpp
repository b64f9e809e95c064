// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonTestSupport.h"
#include "ProcessorFixture.h"
#include "processor/state/StateTree.h"

using namespace marovane;

namespace
{
// The whole state as a tree, with the instance id set aside: two
// instances never share it.
juce::ValueTree comparableTree (marovane::PersistentState state)
{
    state.syncInstanceId = "same";
    return StateTree::makePersistentStateTree (state);
}

SectionMode::SectionData intro()
{
    SectionMode::SectionData s;
    s.name = "Intro";
    s.progression = "C G Am F";
    s.rootKey = "C";
    s.scale = "Major";
    s.suggestedBpm = "90 BPM";
    s.bassVoicing = "Bassist";
    s.bodyVoicing = s.voicing = "Pianist";
    s.bassOctave = -1;
    return s;
}

SectionMode::SectionData verse()
{
    SectionMode::SectionData s;
    s.name = "Verse";
    s.progression = "Am:2 F:0.5 G:0.5 C";
    s.rootKey = "D";
    s.scale = "Dorian";
    s.suggestedBpm = "120 BPM";
    s.bassVoicing = "Guitarist";
    s.bodyVoicing = s.voicing = "Jazz";
    s.shimmerVoicing = "First Inversion";
    s.arrangeShimmerTopNoteEnabled = true;
    s.arrangeShimmerColorNotesEnabled = true;
    s.shimmerOctave = 2;
    s.bodyOctave = 1;
    s.arrangeBassLegato = true;
    s.arrangeBodyLegato = false;
    s.arrangeBassAddOctave = true;
    s.arrangeBodyAddFifth = false;
    s.arrangeBodyWithShimmer = true;
    return s;
}

const char* twoSectionProject = R"({
        "activeSectionIndex": 1,
        "sections": [
            {
                "name": "Intro", "progression": "C G Am F", "scale": "C Major", "bpm": 90,
                "bass_voicing": "Bassist", "body_voicing": "Pianist", "shimmer_voicing": "Smooth",
                "arrangement": {
                    "bass_octave": -1, "body_octave": 0,
                    "bass_legato": false, "body_legato": true, "shimmer_legato": true,
                    "bass_add_octave": false, "bass_add_fifth": false,
                    "body_add_root": true, "body_add_fifth": true, "body_with_shimmer": false,
                    "shimmer_mode": "Off"
                }
            },
            {
                "name": "Verse", "progression": "Am:2 F:0.5 G:0.5 C", "scale": "D Dorian", "bpm": 120,
                "bass_voicing": "Guitarist", "body_voicing": "Jazz", "shimmer_voicing": "First Inversion",
                "arrangement": {
                    "bass_octave": 0, "body_octave": 1, "shimmer_octave": 2,
                    "bass_legato": true, "body_legato": false, "shimmer_legato": true,
                    "bass_add_octave": true, "bass_add_fifth": false,
                    "body_add_root": true, "body_add_fifth": false, "body_with_shimmer": true,
                    "shimmer_mode": "Halo"
                }
            }
        ]
    })";
}

struct PortableProjectTest : ProcessorFixture
{
    // The two-section project, second section selected and current.
    void makeTwoSectionProject (MarovaneProcessor& p)
    {
        p.setSectionsAndSelect ({ intro(), verse() }, 1);
    }

    juce::String message (const juce::Result& result)
    {
        return result.wasOk() ? juce::String ("ok") : result.getErrorMessage();
    }
};

TEST_F (PortableProjectTest, ExportWritesTheProjectObject)
{
    makeTwoSectionProject (*processor);
    EXPECT_EQ (oneLineJson (processor->exportPortableProject()), oneLineJson (parseJson (twoSectionProject)));
}

TEST_F (PortableProjectTest, ExportOfAnEmptyProject)
{
    EXPECT_EQ (oneLineJson (processor->exportPortableProject()), R"({"activeSectionIndex": -1, "sections": []})");
    EXPECT_EQ (message (processor->importPortableProject (processor->exportPortableProject())),
               "Portable project must contain 1 to 32 sections.");

    // Sections but no selection: the export says -1, which an import refuses.
    processor->setSections ({ intro() }, true);
    const auto exported = processor->exportPortableProject();
    EXPECT_EQ ((int) exported["activeSectionIndex"], -1);
    EXPECT_EQ (message (processor->validatePortableProjectForImport (exported)), "Portable project activeSectionIndex is invalid.");
}

TEST_F (PortableProjectTest, ExportPassesValidationAndRoundTripsToAnEqualState)
{
    makeTwoSectionProject (*processor);
    const auto exported = processor->exportPortableProject();
    ASSERT_EQ (message (processor->validatePortableProjectForImport (exported)), "ok");

    // Through text, as the project library and the MCP bridge carry it.
    const auto text = juce::JSON::toString (exported);
    MarovaneProcessor other;
    ASSERT_EQ (message (other.importPortableProject (juce::JSON::parse (text))), "ok");

    EXPECT_TRUE (comparableTree (other.getStateCopy()).isEquivalentTo (comparableTree (processor->getStateCopy())))
        << comparableTree (other.getStateCopy()).toXmlString() << "\n"
        << comparableTree (processor->getStateCopy()).toXmlString();
    EXPECT_EQ (oneLineJson (other.exportPortableProject()), oneLineJson (exported));
}

TEST_F (PortableProjectTest, ImportMakesTheActiveSectionTheCurrentState)
{
    auto project = parseJson (twoSectionProject);
    ASSERT_EQ (message (processor->importPortableProject (project)), "ok");

    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);
    ASSERT_EQ (processor->getNumSections(), 2);
    EXPECT_EQ (processor->getSections()[0].name, "Intro");
    EXPECT_EQ (processor->getProgression(), "Am:2 F:0.5 G:0.5 C");
    EXPECT_EQ (processor->getBodyVoicing(), 6);    // Jazz
    EXPECT_EQ (processor->getShimmerVoicing(), 1); // First Inversion
    EXPECT_EQ (processor->getShimmerOctave(), 2);
    EXPECT_TRUE (processor->getArrangeShimmerTopNoteEnabled());
    EXPECT_TRUE (processor->isBassLegato());
    EXPECT_EQ (processor->getCurrentScaleName(), "Dorian");
    EXPECT_EQ (processor->getCurrentRootKey(), "D");
    EXPECT_EQ (processor->getCurrentSuggestedBpm(), "120 BPM");

    // Index 0 makes the first section current instead.
    project.getDynamicObject()->setProperty ("activeSectionIndex", 0);
    ASSERT_EQ (message (processor->importPortableProject (project)), "ok");
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
    EXPECT_EQ (processor->getProgression(), "C G Am F");
    EXPECT_EQ (processor->getBassOctave(), -1);
    EXPECT_EQ (processor->getCurrentSuggestedBpm(), "90 BPM");
}

TEST_F (PortableProjectTest, ImportKeepsSyncDataAndSettingsOutsideTheSections)
{
    processor->setSyncMode (1);
    processor->setMoodId (7);
    processor->setLocked (true);
    const auto before = processor->getStateCopy();

    ASSERT_EQ (message (processor->importPortableProject (parseJson (twoSectionProject))), "ok");

    const auto after = processor->getStateCopy();
    EXPECT_EQ (after.syncMode, 1);
    EXPECT_EQ (after.syncInstanceId, before.syncInstanceId);
    EXPECT_EQ (after.moodId, 7);
    EXPECT_TRUE (after.locked);
}

TEST_F (PortableProjectTest, ImportCountsItselfAndFlagsTheSectionChange)
{
    processor->getActiveSectionChangedFlag().store (false);
    const auto count = processor->portableImportCount.load();
    const auto version = processor->getGenerationVersion();

    ASSERT_EQ (message (processor->importPortableProject (parseJson (twoSectionProject))), "ok");

    EXPECT_EQ (processor->portableImportCount.load(), count + 1);
    EXPECT_TRUE (processor->getActiveSectionChangedFlag().exchange (false));
    EXPECT_GT (processor->getGenerationVersion(), version);
}

TEST_F (PortableProjectTest, FailedImportChangesNothing)
{
    makeTwoSectionProject (*processor);
    processor->getActiveSectionChangedFlag().store (false);

    const auto withIndex = [] (juce::var index) {
        auto project = parseJson (twoSectionProject);
        project.getDynamicObject()->setProperty ("activeSectionIndex", index);
        return project;
    };

    const auto withVerse = [] (const char* key, juce::var value) {
        auto project = parseJson (twoSectionProject);
        project["sections"][1].getDynamicObject()->setProperty (key, value);
        return project;
    };

    struct Case
    {
        juce::var project;
        juce::String expected;
    };
    const Case cases[] = {
        { parseJson ("[]"), "Portable project must be an object." },
        { juce::var ("{}"), "Portable project must be an object." },
        { juce::var(), "Portable project must be an object." },
        { parseJson ("{ \"version\": 1 }"), "Portable project contains unsupported fields." },
        { withIndex (1.0), "Portable project activeSectionIndex is invalid." },
        { withIndex (2), "Portable project activeSectionIndex is invalid." },
        // What a section holds is judged before an import (by the caller);
        // the import itself refuses what is not in the export's form.
        { withVerse ("progression", 5), "Section Verse has an invalid progression." },
        { withVerse ("progression", juce::String::repeatedString ("C ", 8193)), "Section Verse has an invalid progression." },
        { withVerse ("bpm", 0), "Section BPM must be an integer from 1 to 999." },
        { withVerse ("body_voicing", "Foo"), "Section body_voicing is invalid." },
    };

    const auto chunkBefore = chunk();
    const auto count = processor->portableImportCount.load();

    for (const auto& c : cases)
    {
        EXPECT_EQ (message (processor->importPortableProject (c.project)), c.expected);
        EXPECT_TRUE (chunk() == chunkBefore) << c.expected;
    }

    EXPECT_EQ (processor->portableImportCount.load(), count);
    EXPECT_FALSE (processor->getActiveSectionChangedFlag().load());
}

TEST_F (PortableProjectTest, ValidationUsesTheStatesDefaultDuration)
{
    // Three chords of the default length: three bars, or one and a half.
    auto project = parseJson (twoSectionProject);
    project["sections"][0].getDynamicObject()->setProperty ("progression", "C G Am");
    EXPECT_EQ (message (processor->validatePortableProjectForImport (project)), "ok");

    auto state = processor->getStateCopy();
    state.defaultDuration = "0.5";
    restoreRecordAsHost (*processor, state);
    EXPECT_EQ (message (processor->validatePortableProjectForImport (project)),
               "Section Intro: chord durations must total an integer number of bars");
}

TEST_F (PortableProjectTest, OlderFlatStateReadsItsSectionsDocument)
{
    juce::XmlElement xml ("Marovane");
    xml.setAttribute ("progression", "C F");
    auto* chain = xml.createNewChildElement ("SectionChain");
    chain->setAttribute ("jsonPayload", R"({ "sections": [
        { "name": "Old A", "progression": "C F", "body_voicing": "jazz", "arrangement": { "body_octave": 40 } },
        { "name": "Old B", "scale": "E Phrygian" } ] })");

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    processor->setStateInformation (block.getData(), (int) block.getSize());

    const auto sections = processor->getSections();
    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[0].name, "Old A");
    EXPECT_EQ (sections[0].bodyVoicing, "jazz");
    EXPECT_EQ (sections[0].bodyOctave, 5);
    EXPECT_EQ (sections[1].rootKey, "E");
    EXPECT_EQ (sections[1].scale, "Phrygian");

    // A payload that does not read leaves the list empty.
    chain->setAttribute ("jsonPayload", "{ \"sections\": [ 1 ] }");
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (processor->getNumSections(), 0);
    EXPECT_EQ (processor->getProgression(), "C F");
}

TEST_F (PortableProjectTest, StructureOfEverySectionIsCheckedBeforeAnyProgression)
{
    // The first section's progression fills three quarters of a bar; the
    // second section carries a key the format does not have.
    auto project = parseJson (twoSectionProject);
    project["sections"][0].getDynamicObject()->setProperty ("progression", "C:0.75");
    project["sections"][1].getDynamicObject()->setProperty ("voicing", "Jazz");
    EXPECT_EQ (message (processor->validatePortableProjectForImport (project)), "Section 2 contains unsupported fields.");
    EXPECT_EQ (message (processor->importPortableProject (project)), "Section 2 contains unsupported fields.");

    // Both progressions bad: the first section's is reported.
    project["sections"][1].getDynamicObject()->removeProperty ("voicing");
    project["sections"][1].getDynamicObject()->setProperty ("progression", "Xq");
    EXPECT_EQ (message (processor->validatePortableProjectForImport (project)),
               "Section Intro: chord durations must total an integer number of bars");

    project["sections"][0].getDynamicObject()->setProperty ("progression", "C:0.5 C:0.5 Q7 Q7 Zz");
    EXPECT_EQ (message (processor->validatePortableProjectForImport (project)),
               "Section Intro: invalid chord progression tokens: Q7, Zz");
}

//==============================================================================
// What the plug-in holds and plays but the rules for outside text refuse.

namespace
{
// Sections as a musician may leave them: typed lengths that do not fill
// whole bars, a chord the parser does not know, a pasted preset's own scale
// name, tempo and voicing as it wrote them, a palette item without a name, a
// section without chords.
SectionMode::SectionList looseSections()
{
    auto typed = verse();
    typed.progression = "Am F:0.5";
    auto pasted = intro();
    pasted.progression = "C Xq G F";
    pasted.scale = "Dreamy";
    pasted.suggestedBpm = "5000 BPM";
    pasted.bodyVoicing = pasted.voicing = "jazz";
    auto unnamed = intro();
    unnamed.name = "";
    auto empty = intro();
    empty.name = "Bridge";
    empty.progression = "";
    return { typed, pasted, unnamed, empty };
}

// The same JSON with every object's keys in the opposite order, as a tool
// may write it (the MCP bridge sorts them).
juce::var withKeysReversed (const juce::var& value)
{
    if (const auto* array = value.getArray())
    {
        juce::Array<juce::var> items;
        for (const auto& item : *array)
            items.add (withKeysReversed (item));
        return items;
    }
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return value;
    auto* copy = new juce::DynamicObject();
    const auto& properties = object->getProperties();
    for (int i = properties.size(); --i >= 0;)
        copy->setProperty (properties.getName (i), withKeysReversed (properties.getValueAt (i)));
    return juce::var (copy);
}
}

TEST_F (PortableProjectTest, WhatTheInstanceHoldsComesBackFromItsLibraryAndFromATool)
{
    processor->setSectionsAndSelect (looseSections(), 1);
    const auto exported = processor->exportPortableProject();

    // From outside, every value is judged: the first that breaks a rule.
    MarovaneProcessor fresh;
    EXPECT_EQ (message (fresh.validatePortableProjectForImport (exported)), "Scale is not recognized by Marovane.");

    // Its own project: the library stores it, and it imports whole.
    EXPECT_EQ (message (processor->validateOwnPortableProject (exported)), "ok");
    ASSERT_EQ (message (fresh.importPortableProject (juce::JSON::parse (juce::JSON::toString (exported)))), "ok");
    EXPECT_EQ (oneLineJson (fresh.exportPortableProject()), oneLineJson (exported));
    EXPECT_EQ (fresh.getSections()[1].scale, "Dreamy");

    // A tool sets back what it read (keys in any order), or changes one
    // value: what the musician typed and the tool left alone is not judged.
    EXPECT_EQ (message (processor->validatePortableProjectForImport (exported)), "ok");
    EXPECT_EQ (message (processor->validatePortableProjectForImport (withKeysReversed (exported))), "ok");

    auto changed = withKeysReversed (exported);
    changed["sections"][1].getDynamicObject()->setProperty ("progression", "F G");
    changed["sections"][0].getDynamicObject()->setProperty ("name", "Verse 2");
    EXPECT_EQ (message (processor->validatePortableProjectForImport (changed)), "ok");

    // What the tool brings of its own is held to every rule.
    struct Case
    {
        int section;
        const char* key;
        juce::var value;
        juce::String expected;
    };
    const Case cases[] = {
        { 0, "progression", "Am F:0.25", "Section Verse: chord durations must total an integer number of bars" },
        { 1, "progression", "C Xq Yq", "Section Intro: invalid chord progression tokens: Xq, Yq" },
        { 1, "scale", "A Dreamier", "Scale is not recognized by Marovane." },
        { 1, "bpm", 4000, "Section BPM must be an integer from 1 to 999." },
        { 0, "name", " Verse ", "Section 1 has an invalid name." },
        { 0, "bass_voicing", "pianist", "Section bass_voicing is invalid." },
        { 3, "progression", "", "Section Bridge has an invalid progression." },
    };
    for (const auto& c : cases)
    {
        auto project = parseJson (oneLineJson (exported));
        project["sections"][c.section].getDynamicObject()->setProperty (c.key, c.value);
        EXPECT_EQ (message (processor->validatePortableProjectForImport (project)), c.expected) << c.key;
        EXPECT_EQ (message (processor->validateOwnPortableProject (project)), "ok") << c.key;
    }

    // The form is the export's whoever wrote the project.
    auto misshapen = parseJson (oneLineJson (exported));
    misshapen["sections"][1].getDynamicObject()->setProperty ("bpm", 120.5);
    EXPECT_EQ (message (processor->validateOwnPortableProject (misshapen)), "Section BPM must be an integer from 1 to 999.");
    EXPECT_EQ (message (processor->importPortableProject (misshapen)), "Section BPM must be an integer from 1 to 999.");
}

// A tool's change is an edit of the project held: each section keeps what
// the JSON does not carry from the section at its place, sections it adds
// start from the defaults, and the project exactly as exported changes
// nothing. A library file is another project: it starts from the defaults.
TEST_F (PortableProjectTest, AChangeOfTheHeldProjectKeepsWhatTheJsonLeavesOutAndALibraryLoadDoesNot)
{
    auto first = intro();
    first.bassMotion = "Moving";
    first.suggestedBpm = "90-100 BPM";
    auto second = verse();
    second.baseOctave = 5;
    second.bodyOctave = -1;
    processor->setSectionsAndSelect ({ first, second }, 0);
    const auto held = processor->getSections();
    const auto exported = processor->exportPortableProject();

    ASSERT_EQ (message (processor->importPortableProject (exported)), "ok");
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), held);
    EXPECT_EQ (processor->getStateCopy().bassMotion, 2);
    EXPECT_EQ (processor->getCurrentSuggestedBpm(), "90-100 BPM");

    auto changed = parseJson (oneLineJson (exported));
    changed["sections"][1].getDynamicObject()->setProperty ("progression", "Dm G C Am");
    auto added = changed["sections"][0].clone();
    added.getDynamicObject()->setProperty ("name", "Outro");
    changed["sections"].getArray()->add (added);
    ASSERT_EQ (message (processor->importPortableProject (changed)), "ok");
    auto sections = processor->getSections();
    ASSERT_EQ (sections.size(), 3u);
    EXPECT_PRED_FORMAT2 (sameContent, sections[0], held[0]);
    auto expected = held[1];
    expected.progression = "Dm G C Am";
    EXPECT_PRED_FORMAT2 (sameContent, sections[1], expected);
    EXPECT_EQ (sections[2].bassMotion, "Balanced");
    EXPECT_EQ (sections[2].suggestedBpm, "90 BPM");

    ASSERT_EQ (message (processor->importPortableProject (exported, PortableImport::fromDefaults)), "ok");
    sections = processor->getSections();
    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[0].bassMotion, "Balanced");
    EXPECT_EQ (sections[0].suggestedBpm, "90 BPM");
    EXPECT_EQ (sections[1].baseOctave, 3);
    EXPECT_EQ (sections[1].bodyOctave, 1); // -1 with the base octave 5 folded in
    EXPECT_EQ (oneLineJson (processor->exportPortableProject()), oneLineJson (exported));
}

// A tool that deletes, inserts, moves or renames sections: each keeps what
// the JSON does not carry from the section it is, not from the one that
// happens to sit at its place (a deleted B gave C its bass motion, and an
// inserted section shifted every later one's onto the next).
TEST_F (PortableProjectTest, AToolsDeletedInsertedMovedOrRenamedSectionsKeepTheirOwnHiddenSettings)
{
    const auto named = [] (const char* name, const char* motion) {
        auto s = section (name, "C G");
        s.bassMotion = motion;
        return s;
    };
    processor->setSectionsAndSelect ({ named ("A", "Strict"), named ("B", "Balanced"), named ("C", "Moving") }, 0);
    const auto exported = parseJson (oneLineJson (processor->exportPortableProject()));
    const auto entry = [&] (int i) { return exported["sections"][i].clone(); };
    const auto renamed = [&] (int i, const char* name) {
        auto e = entry (i);
        e.getDynamicObject()->setProperty ("name", name);
        return e;
    };

    struct Case
    {
        const char* what;
        juce::Array<juce::var> sections;
        juce::StringArray motions;
    };
    const Case cases[] = {
        { "B deleted", { entry (0), entry (2) }, { "Strict", "Moving" } },
        { "D inserted", { entry (0), renamed (0, "D"), entry (1), entry (2) }, { "Strict", "Balanced", "Balanced", "Moving" } },
        { "moved", { entry (2), entry (0), entry (1) }, { "Moving", "Strict", "Balanced" } },
        { "B renamed", { entry (0), renamed (1, "Bridge"), entry (2) }, { "Strict", "Balanced", "Moving" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor->setSectionsAndSelect ({ named ("A", "Strict"), named ("B", "Balanced"), named ("C", "Moving") }, 0);
        auto* project = new juce::DynamicObject();
        project->setProperty ("activeSectionIndex", 0);
        project->setProperty ("sections", c.sections);
        ASSERT_EQ (message (processor->importPortableProject (juce::var (project))), "ok");
        juce::StringArray motions;
        for (const auto& s : processor->getSections())
            motions.add (s.bassMotion);
        EXPECT_EQ (motions, c.motions);
    }
}

// Where names repeat (the window's "Copy section" makes a second "Bridge"),
// a tool's change pairs the sections of that name in their order, choosing
// which one went or came by what they hold and by the selection: the one
// that stays keeps its identity (a draft open on it stays open) and what the
// JSON does not carry. Before, a Bridge that no longer stood at its place
// was imported as a new section (bass motion Balanced, base octave 3, "60
// BPM"), and an inserted one took the held one's place.
TEST_F (PortableProjectTest, SectionsOfARepeatedNameKeepTheirOwnIdentityAndHiddenSettings)
{
    const auto bridge = [] (const char* motion) {
        auto s = section ("Bridge", "Dm G C E7");
        s.bassMotion = motion;
        s.baseOctave = 5;
        s.bassOctave = -2;
        s.suggestedBpm = "60-66 BPM";
        return s;
    };
    // The copy holds what its original holds, but for the bass motion,
    // which the JSON does not carry: it tells the two apart here.
    const SectionMode::SectionList start { section ("A", "C G"), bridge ("Moving"), section ("Outro", "F E Am"), bridge ("Strict") };

    struct Case
    {
        const char* what;
        std::vector<const char*> entries; // "0".."3": the exported section; "new", "edited": a Bridge of other chords
        int active;
        std::vector<int> held; // the held section each one is, -1 for a new one
    };
    const Case cases[] = {
        { "the first Bridge deleted, the copy selected", { "0", "2", "3" }, 2, { 0, 2, 3 } },
        { "the copy deleted, A selected", { "0", "1", "2" }, 0, { 0, 1, 2 } },
        { "the first Bridge deleted, A selected", { "0", "2", "3" }, 0, { 0, 2, 1 } },
        { "the first Bridge edited", { "0", "edited", "2", "3" }, 3, { 0, 1, 2, 3 } },
        { "the copy edited and the first deleted, the copy selected", { "0", "2", "edited" }, 2, { 0, 2, 3 } },
        { "another Bridge inserted in front", { "new", "0", "1", "2", "3" }, 4, { -1, 0, 1, 2, 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor->setSectionsAndSelect (start, 3);
        const auto held = processor->getSections();
        const auto exported = parseJson (oneLineJson (processor->exportPortableProject()));
        juce::Array<juce::var> entries;
        for (const juce::String entry : c.entries)
        {
            if (entry.containsOnly ("0123456789"))
            {
                entries.add (exported["sections"][entry.getIntValue()].clone());
                continue;
            }
            auto other = exported["sections"][1].clone();
            other.getDynamicObject()->setProperty ("progression", entry == "new" ? "C Am" : "Am G C E7");
            entries.add (other);
        }
        auto* project = new juce::DynamicObject();
        project->setProperty ("activeSectionIndex", c.active);
        project->setProperty ("sections", entries);
        ASSERT_EQ (message (processor->importPortableProject (juce::var (project))), "ok");

        const auto now = processor->getSections();
        ASSERT_EQ (now.size(), c.held.size());
        for (size_t i = 0; i < now.size(); ++i)
        {
            SCOPED_TRACE (i);
            if (c.held[i] < 0)
            {
                EXPECT_EQ (SectionMode::indexOfSection (held, now[i].id), -1);
                EXPECT_EQ (now[i].bassMotion, "Balanced");
                continue;
            }
            const auto& was = held[(size_t) c.held[i]];
            EXPECT_EQ (now[i].id, was.id);
            EXPECT_EQ (std::tie (now[i].bassMotion, now[i].baseOctave, now[i].bassOctave, now[i].suggestedBpm),
                       std::tie (was.bassMotion, was.baseOctave, was.bassOctave, was.suggestedBpm));
        }
    }
}
