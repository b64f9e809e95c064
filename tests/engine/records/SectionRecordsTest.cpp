// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/records/NameLists.h"
#include "engine/records/PersistentState.h"
#include "tests/support/SectionContent.h"

#include <gtest/gtest.h>

using namespace SectionMode;
using marovane::PersistentState;

// A default section is named "A", leaves its text fields empty, uses the "Smooth" voicing for
// every part and "Balanced" bass motion, and sets the shimmer part one octave above the others.
TEST (SectionRecords, DefaultSectionAndStateHoldTheDocumentedDefaults)
{
    const SectionData s;
    EXPECT_EQ (s.name, "A");
    EXPECT_TRUE (s.progression.isEmpty() && s.scale.isEmpty() && s.rootKey.isEmpty() && s.suggestedBpm.isEmpty());
    for (const auto& v : { s.voicing, s.bassVoicing, s.bodyVoicing, s.shimmerVoicing })
        EXPECT_EQ (v, "Smooth");
    EXPECT_EQ (s.bassMotion, "Balanced");
    EXPECT_EQ (s.baseOctave, 3);
    EXPECT_FALSE (s.arrangeBassLegato);
    EXPECT_TRUE (s.arrangeBodyLegato && s.arrangeShimmerLegato && s.arrangeBodyAddRoot && s.arrangeBodyAddFifth);
    EXPECT_FALSE (s.arrangeBassAddOctave || s.arrangeBassAddFifth || s.arrangeBodyWithShimmer
                  || s.arrangeShimmerTopNoteEnabled || s.arrangeShimmerColorNotesEnabled);
    EXPECT_EQ (s.bassOctave, 0);
    EXPECT_EQ (s.bodyOctave, 0);
    EXPECT_EQ (s.shimmerOctave, 1);

    // The state's defaults are integer indices and flags, not the names a section holds; no
    // section exists and the pre-follower state is not valid.
    const PersistentState st;
    EXPECT_EQ (st.inversionType, 2);
    EXPECT_EQ (st.bodyVoicing, 2);
    EXPECT_EQ (st.bassMotion, 1);
    EXPECT_EQ (st.defaultDuration, "1");
    EXPECT_EQ (st.selectedArrangementVoiceTab, 1);
    EXPECT_EQ (st.selectedSectionViewIndex, -1);
    EXPECT_TRUE (st.moodSlashChords);
    EXPECT_EQ (st.moodId, 1);
    EXPECT_FALSE (st.preFollowerState.isValid());
    EXPECT_TRUE (st.sections.empty());
}

TEST (SectionRecords, FreshStatesDifferOnlyInTheirSyncInstanceId)
{
    PersistentState a, b;
    // Each new state gets a 32-character lowercase hexadecimal sync id, and two new states get
    // different ids.
    EXPECT_EQ (a.syncInstanceId.length(), 32);
    EXPECT_TRUE (a.syncInstanceId.containsOnly ("0123456789abcdef"));
    EXPECT_NE (a.syncInstanceId, b.syncInstanceId);

    // Once the ids match, both states give sections with the same content, which shows the sync id
    // is the only thing that differs between new states.
    b.syncInstanceId = a.syncInstanceId;
    const auto sectionA = marovane::makeSectionFromState (a);
    const auto sectionB = marovane::makeSectionFromState (b);
    EXPECT_PRED_FORMAT2 (sameContent, sectionA, sectionB);
}

TEST (NameLookups, VoicingAndBassMotionIgnoreCaseButDoNotTrim)
{
    // Names match regardless of case but are not trimmed, so " Jazz", "Harp" and "" are unknown
    // and give index 2 ("Smooth"). The indices follow the order in the error text: None 0, First
    // Inversion 1, Smooth 2, Guitarist 3, Pianist 4, Bassist 5, Jazz 6.
    const std::vector<std::pair<juce::String, int>> voicings {
        { "jazz", 6 },
        { "Jazz", 6 },
        { " Jazz", 2 },
        { "FIRST INVERSION", 1 },
        { "none", 0 },
        { "Harp", 2 },
        { "", 2 },
    };
    for (const auto& [name, index] : voicings)
        EXPECT_EQ (voicingIndex (name), index) << name;

    SectionData s;
    // Strict is 0, Walking is 1 and Moving is 2; the untrimmed " Moving" is unknown and gives 1.
    for (const auto& [name, index] : std::vector<std::pair<juce::String, int>> { { "moving", 2 }, { "STRICT", 0 }, { "Walking", 1 }, { " Moving", 1 } })
    {
        s.bassMotion = name;
        EXPECT_EQ (bassMotionIndexOf (s), index) << name;
    }

    // An index outside 0..6 gives back "Smooth" rather than failing.
    EXPECT_EQ (voicingName (-1), "Smooth");
    EXPECT_EQ (voicingName (7), "Smooth");
    EXPECT_EQ (voicingName (3), "Guitarist");
}

TEST (NameLookups, ShimmerModesTrimAndIgnoreCase)
{
    int mode = 1;
    // Shimmer mode names are trimmed and matched regardless of case; a failed parse returns false
    // and leaves the mode unchanged, so it stays 3.
    EXPECT_TRUE (parseShimmerMode ("  halo ", mode));
    EXPECT_EQ (mode, 3);
    EXPECT_FALSE (parseShimmerMode ("Sparkle", mode));
    EXPECT_EQ (mode, 3);

    // Bit 0 of the mode is the top-note flag and bit 1 is the colour-notes flag, so mode 3 sets
    // both and the two functions undo each other.
    const bool expected[4][2] = { { false, false }, { true, false }, { false, true }, { true, true } };
    for (int m = 0; m < 4; ++m)
    {
        // Each flag starts with the opposite of its expected value, so every check proves the flag
        // was written.
        bool top = ! expected[m][0], colour = ! expected[m][1];
        shimmerModeToFlags (m, top, colour);
        EXPECT_EQ (top, expected[m][0]);
        EXPECT_EQ (colour, expected[m][1]);
        EXPECT_EQ (shimmerFlagsToMode (top, colour), m);
    }

    bool top = true, colour = false;
    // An out-of-range mode such as 7 leaves both flags as they were.
    shimmerModeToFlags (7, top, colour);
    EXPECT_TRUE (top);
    EXPECT_FALSE (colour);
}

TEST (NameLookups, ReadVoicingFieldAcceptsAbsentKeysAndNamesAnyCase)
{
    // The body voicing is lowercase but valid, and the bass voicing is not a known name.
    auto object = juce::JSON::parse (R"({"body_voicing": "jazz", "bass_voicing": "Harp"})");

    juce::String value = "Smooth", error;
    // A missing key is accepted: the call returns true and keeps the current value.
    EXPECT_TRUE (readVoicingField (object, "shimmer_voicing", value, error));
    EXPECT_EQ (value, "Smooth");

    EXPECT_TRUE (readVoicingField (object, "body_voicing", value, error));
    // A valid name is stored exactly as written, without changing its case.
    EXPECT_EQ (value, "jazz");

    // An unknown name still overwrites the value, returns false, and names both the key and every
    // valid voicing in index order.
    EXPECT_FALSE (readVoicingField (object, "bass_voicing", value, error));
    EXPECT_EQ (value, "Harp");
    EXPECT_EQ (error, "Unknown bass_voicing: \"Harp\". Valid: None, First Inversion, Smooth, Guitarist, Pianist, Bassist, Jazz");
}

TEST (SectionConversions, ApplySectionClampsAndMapsNames)
{
    PersistentState state;
    state.defaultDuration = "2";
    state.selectedSectionViewIndex = 0;

    SectionData section;
    section.progression = "Am F";
    section.baseOctave = 12;
    section.shimmerOctave = -9;
    section.bassOctave = 7;
    section.bassMotion = "moving";
    section.bodyVoicing = "jazz";
    section.bassVoicing = "Unknown";
    section.voicing = "None"; // the older field is not read
    section.arrangeBassLegato = true;
    section.scale = "Dorian";
    section.rootKey = "D";
    section.suggestedBpm = "90 BPM";
    marovane::applySectionToState (state, section);

    EXPECT_EQ (state.progression, "Am F");
    // Each octave is clamped to its own range: 12 becomes 8 for the base, -9 becomes -5 for the
    // shimmer, and 7 becomes 5 for the bass.
    EXPECT_EQ (state.baseOctave, 8);
    EXPECT_EQ (state.shimmerOctave, -5);
    EXPECT_EQ (state.bassOctave, 5);
    EXPECT_EQ (state.bassMotion, 2);
    // The body voicing "jazz" maps to 6 and is written to both the body voicing and the inversion
    // type, while the unknown bass voicing falls back to 2.
    EXPECT_EQ (state.bodyVoicing, 6);
    EXPECT_EQ (state.inversionType, 6);
    EXPECT_EQ (state.bassVoicing, 2);
    EXPECT_TRUE (state.bassLegato);
    EXPECT_EQ (state.currentScaleName, "Dorian");
    EXPECT_EQ (state.currentRootKey, "D");
    EXPECT_EQ (state.currentSuggestedBpm, "90 BPM");
    // The default duration and the selected section view are not part of a section, so applying a
    // section leaves them unchanged.
    EXPECT_EQ (state.defaultDuration, "2");
    EXPECT_EQ (state.selectedSectionViewIndex, 0);

    section.bassMotion = "Walking";
    // Applying the section again overwrites the earlier bass motion index.
    marovane::applySectionToState (state, section);
    EXPECT_EQ (state.bassMotion, 1);
}

TEST (SectionConversions, MakeSectionFromStateMapsOutOfRangeIndices)
{
    PersistentState state;
    state.bassMotion = 5;
    state.bodyVoicing = 9;
    state.baseOctave = 11; // not clamped on the way out
    state.shimmerOctave = -7;
    // With one existing section (named "A" by default), the new section is named "B".
    state.sections.push_back ({});

    const auto section = marovane::makeSectionFromState (state);
    EXPECT_EQ (section.name, "B");
    // Out-of-range indices map to the default names: bass motion 5 gives "Balanced", and body
    // voicing 9 gives "Smooth" in both voicing fields.
    EXPECT_EQ (section.bassMotion, "Balanced");
    EXPECT_EQ (section.voicing, "Smooth");
    EXPECT_EQ (section.bodyVoicing, "Smooth");
    EXPECT_EQ (section.baseOctave, 11);
    EXPECT_EQ (section.shimmerOctave, -7);
}

TEST (SectionConversions, NextSectionNameSkipsTakenKeys)
{
    auto named = [] (std::initializer_list<juce::String> names) {
        SectionList list;
        for (const auto& n : names)
        {
            SectionData s;
            s.name = n;
            list.push_back (s);
        }
        return list;
    };

    const auto enDash = juce::String (" ") + juce::String::charToString (0x2013) + " ";
    EXPECT_EQ (nextSectionName ({}), "A");
    // A name's key is the trimmed text before a spaced hyphen or en dash, compared regardless of
    // case, so "b - Verse" takes B and "C – Chorus" takes C.
    EXPECT_EQ (nextSectionName (named ({ "A", "b - Verse", "C" + enDash + "Chorus" })), "D");
    EXPECT_EQ (nextSectionName (named ({ " a ", "B-Bridge" })), "B"); // "B-Bridge" has no separator

    SectionList full;
    // These 32 names take A to Z and then "27" to "32". With all of them taken the result is
    // "Section 33", and removing "28" makes "28" the next name.
    for (int i = 0; i < 32; ++i)
    {
        SectionData s;
        s.name = i < 26 ? juce::String::charToString ((juce::juce_wchar) ('A' + i)) : juce::String (i + 1);
        full.push_back (s);
    }
    EXPECT_EQ (nextSectionName (full), "Section 33");
    full.erase (full.begin() + 27); // frees "28"
    EXPECT_EQ (nextSectionName (full), "28");
}

TEST (SectionConversions, NextSectionNamePrefersTheHyphenSeparator)
{
    auto named = [] (const juce::String& name) {
        SectionList list (1);
        list[0].name = name;
        return list;
    };

    const auto enDash = juce::String::charToString (0x2013);

    // A hyphen separator wins even when an en dash comes first: the key of
    // "A – B - C" is "A – B", so "A" is still free.
    EXPECT_EQ (nextSectionName (named ("A " + enDash + " B - C")), "A");
    // Here the key is "A", which is taken, so B comes next.
    EXPECT_EQ (nextSectionName (named ("A - B " + enDash + " C")), "B");

    // The name is trimmed before the separator is looked for, so a trailing
    // " - " is no separator and "A -" is the key.
    EXPECT_EQ (nextSectionName (named ("A - ")), "A");
    // The trailing en dash is trimmed away along with the spaces, so the key is "A –" and "A" is
    // still free.
    EXPECT_EQ (nextSectionName (named ("A " + enDash + " ")), "A");
    // Leading spaces and lowercase still give the key "a", which takes A.
    EXPECT_EQ (nextSectionName (named ("  a  - Intro")), "B");
}

TEST (NameLookups, ReadVoicingFieldTreatsMethodsAsAbsentAndOtherValuesAsText)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("method", juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); })));
    object->setProperty ("number", 4);
    object->setProperty ("padded", " Jazz");
    const juce::var json (object);

    juce::String value = "Pianist", error;
    // A property holding a function is treated like a missing key: the call returns true and
    // leaves the value and the error unchanged.
    EXPECT_TRUE (readVoicingField (json, "method", value, error));
    EXPECT_EQ (value, "Pianist");
    EXPECT_TRUE (error.isEmpty());

    // A non-string value is turned into text ("4") and then rejected like any unknown name.
    EXPECT_FALSE (readVoicingField (json, "number", value, error));
    EXPECT_EQ (value, "4");
    EXPECT_EQ (error, "Unknown number: \"4\". Valid: None, First Inversion, Smooth, Guitarist, Pianist, Bassist, Jazz");

    // Names are not trimmed.
    EXPECT_FALSE (readVoicingField (json, "padded", value, error));
    EXPECT_EQ (value, " Jazz");
}

TEST (SectionRecords, SameCompileInputIgnoresOnlyTheName)
{
    SectionData a, b;
    b.name = "Chorus";
    // Only the name is ignored; any other difference, including the case of the scale, makes the
    // inputs differ.
    EXPECT_TRUE (isSameCompileInput (a, b));
    b.progression = "C";
    EXPECT_FALSE (isSameCompileInput (a, b));
    b.progression = {};
    b.scale = "major";
    a.scale = "Major";
    EXPECT_FALSE (isSameCompileInput (a, b));
}

TEST (SectionRecords, IdentityIsNoPartOfWhatASectionHolds)
{
    SectionData a, b;
    a.id.value = 7;
    b.id.value = 9;
    // Sections with different ids still have the same content, while the ids themselves compare as
    // unequal.
    EXPECT_PRED_FORMAT2 (sameContent, a, b);
    EXPECT_NE (a.id, b.id);
    b.progression = "C";
    EXPECT_FALSE (SectionMode::isSameContent (a, b));

    const SectionList list { a, b };
    // The lookup returns the position of the matching id, or -1 if no section has it. A default id
    // matches nothing, not even a section whose id is also the default.
    EXPECT_EQ (indexOfSection (list, SectionId { 9 }), 1);
    EXPECT_EQ (indexOfSection (list, SectionId { 8 }), -1);
    EXPECT_EQ (indexOfSection ({ SectionData() }, SectionId {}), -1) << "none names no section";
}
