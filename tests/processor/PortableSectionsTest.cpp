// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonTestSupport.h"
#include "processor/exchange/PortableJson.h"
#include "processor/exchange/PortableSections.h"
#include "engine/theory/Scales.h"
#include "tests/support/SectionContent.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace marovane;

using SectionMode::SectionData;

namespace
{
// Reads a section object given as JSON text over a default section.
SectionData readOver (const juce::String& json, SectionData section = {})
{
    // The section arrives by value and the read lays the JSON over it, so a caller's start section
    // shows which keys the reader touches; a failed read puts the reader's error into the test
    // failure message.
    juce::String error;
    EXPECT_TRUE (readPortableSection (parseJson (json), section, error)) << error;
    return section;
}

// Reads over a default section, expects the read to fail and hands back the reader's message so
// tests can compare the exact wording.
juce::String readError (const juce::String& json)
{
    SectionData section;
    juce::String error;
    EXPECT_FALSE (readPortableSection (parseJson (json), section, error));
    return error;
}

juce::var arrangementOf (const SectionData& section)
{
    // Writes the whole section and takes only its "arrangement" object, where the layer octaves,
    // switches and shimmer mode live.
    return writePortableSection (section)["arrangement"];
}

// The tail of every unknown-voicing message, with the seven names in this fixed order; the
// Voicings test shows names are matched without regard to case but with no trimming.
const juce::String validVoicings = "Valid: None, First Inversion, Smooth, Guitarist, Pianist, Bassist, Jazz";
}

//==============================================================================
// Writer

TEST (PortableSectionWriter, DefaultSectionWritesEveryAlwaysPresentKeyInOrder)
{
    // A default section has no progression, scale or tempo, so those keys are left out, and
    // shimmer_octave is missing because the shimmer mode is Off; the keys that are always present
    // still appear, in this order.
    const auto expected = parseJson (R"({
        "name": "A",
        "bass_voicing": "Smooth", "body_voicing": "Smooth", "shimmer_voicing": "Smooth",
        "arrangement": {
            "bass_octave": 0, "body_octave": 0,
            "bass_legato": false, "body_legato": true, "shimmer_legato": true,
            "bass_add_octave": false, "bass_add_fifth": false,
            "body_add_root": true, "body_add_fifth": true, "body_with_shimmer": false,
            "shimmer_mode": "Off"
        }
    })");

    // Comparing one-line text rather than values also checks the order of the keys, so the same
    // keys written in another order would fail here.
    EXPECT_EQ (oneLineJson (writePortableSection (SectionData())), oneLineJson (expected));
}

TEST (PortableSectionWriter, FullSectionWritesOptionalKeysInOrder)
{
    SectionData section;
    section.name = " Chorus "; // written as stored
    section.progression = "Am F C G";
    section.rootKey = "A";
    section.scale = "Minor";
    section.suggestedBpm = "92 BPM";
    section.bassVoicing = "bassist"; // stored text, not normalised
    section.bodyVoicing = "Jazz";
    section.shimmerVoicing = "Pianist";
    section.bassMotion = "Moving"; // not part of the portable form
    section.arrangeShimmerTopNoteEnabled = true;
    section.shimmerOctave = 2;
    section.arrangeBassLegato = true;
    section.arrangeBodyWithShimmer = true;

    // "A" and "Minor" join as one "scale" value, the tempo is the leading integer of "92 BPM", and
    // the top-note flag alone makes the mode "Top" and brings shimmer_octave into the arrangement.
    const auto expected = parseJson (R"({
        "name": " Chorus ", "progression": "Am F C G", "scale": "A Minor", "bpm": 92,
        "bass_voicing": "bassist", "body_voicing": "Jazz", "shimmer_voicing": "Pianist",
        "arrangement": {
            "bass_octave": 0, "body_octave": 0, "shimmer_octave": 2,
            "bass_legato": true, "body_legato": true, "shimmer_legato": true,
            "bass_add_octave": false, "bass_add_fifth": false,
            "body_add_root": true, "body_add_fifth": true, "body_with_shimmer": true,
            "shimmer_mode": "Top"
        }
    })");

    EXPECT_EQ (oneLineJson (writePortableSection (section)), oneLineJson (expected));
}

TEST (PortableSectionWriter, ScaleAndTempo)
{
    struct Case
    {
        const char* rootKey;
        const char* scale;
        const char* bpm;
        juce::var expectedScale;
        juce::var expectedBpm;
    };
    // A scale is written only when the scale name is set, with the root in front when there is
    // one; bpm is written only when the leading integer is above zero, so 0 and -5 write nothing
    // and " +75" writes 75.
    const Case cases[] = {
        { "D", "Dorian", "60-80 BPM", "D Dorian", 60 },
        { "D", "", "120 BPM", {}, 120 }, // a root key alone writes no scale
        { "", "Dorian", "", "Dorian", {} },
        { "", "", "fast BPM", {}, {} }, // no leading digits: no bpm
        { "", "", "0 BPM", {}, {} },
        { "", "", "-5 BPM", {}, {} },
        { "", "", " +75 BPM", {}, 75 },
        { "", "", "100BPM", {}, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rootKey) + "|" + c.scale + "|" + c.bpm);
        SectionData section;
        section.rootKey = c.rootKey;
        section.scale = c.scale;
        section.suggestedBpm = c.bpm;
        const auto written = writePortableSection (section);
        auto* object = written.getDynamicObject();

        // hasProperty tells a missing key apart from one present with an empty value; the next
        // check compares the text of what was written.
        EXPECT_EQ (object->hasProperty ("scale"), ! c.expectedScale.isVoid());
        EXPECT_EQ (object->getProperty ("scale").toString(), c.expectedScale.toString());
        EXPECT_EQ (object->hasProperty ("bpm"), ! c.expectedBpm.isVoid());
        EXPECT_EQ (object->getProperty ("bpm").toString(), c.expectedBpm.toString());
    }
}

TEST (PortableSectionWriter, TempoNumberReadsALeadingInteger)
{
    // Reads only an integer at the very start, an optional sign included, so "BPM 90" gives 0; a
    // number too large for an int stops at the int limits instead of wrapping.
    EXPECT_EQ (portableTempoNumber ("60-80 BPM"), 60);
    EXPECT_EQ (portableTempoNumber ("120 BPM"), 120);
    EXPECT_EQ (portableTempoNumber (""), 0);
    EXPECT_EQ (portableTempoNumber ("BPM 90"), 0);
    EXPECT_EQ (portableTempoNumber ("99999999999 BPM"), std::numeric_limits<int>::max());
    EXPECT_EQ (portableTempoNumber ("-99999999999"), std::numeric_limits<int>::min());
}

TEST (PortableSectionWriter, BaseOctaveIsFoldedIntoTheLayerOctaves)
{
    // The written layer octave is the stored one clamped to -4..4, plus baseOctave minus 3,
    // clamped again to -4..4: here 3 + (5 - 3) = 5, written as 4.
    SectionData section;
    section.baseOctave = 5;
    section.bodyOctave = 3;
    EXPECT_EQ ((int) arrangementOf (section)["body_octave"], 4); // 3 + 2, clamped

    section.baseOctave = 0;
    section.bassOctave = -3;
    EXPECT_EQ ((int) arrangementOf (section)["bass_octave"], -4); // -3 - 3, clamped

    section.baseOctave = 4;
    section.bassOctave = 5; // clamped to 4 first
    // With the colour-notes flag on, the shimmer mode is not Off, so shimmer_octave is written and
    // can be checked: -5 clamps to -4, and base 4 adds 1, giving -3.
    section.arrangeShimmerColorNotesEnabled = true;
    section.shimmerOctave = -5;
    EXPECT_EQ ((int) arrangementOf (section)["bass_octave"], 4);
    EXPECT_EQ ((int) arrangementOf (section)["shimmer_octave"], -3); // -4 + 1

    // Values no state would hold still write in range.
    section.baseOctave = std::numeric_limits<int>::max();
    // With both at the int maximum a plain sum would overflow; the writer still gives 4, and with
    // the base at the int minimum it gives -4, so the fold saturates rather than wrapping.
    section.bodyOctave = std::numeric_limits<int>::max();
    EXPECT_EQ ((int) arrangementOf (section)["body_octave"], 4);
    section.baseOctave = std::numeric_limits<int>::min();
    EXPECT_EQ ((int) arrangementOf (section)["body_octave"], -4);
}

TEST (PortableSectionWriter, ShimmerModeFromTheTwoFlags)
{
    struct Case
    {
        bool top, colour;
        const char* mode;
    };
    // Top note alone is Top, colour notes alone Color, both Halo, neither Off; shimmer_octave is
    // written exactly when at least one flag is on.
    for (const auto& c : { Case { false, false, "Off" }, Case { true, false, "Top" },
                           Case { false, true, "Color" }, Case { true, true, "Halo" } })
    {
        SectionData section;
        section.arrangeShimmerTopNoteEnabled = c.top;
        section.arrangeShimmerColorNotesEnabled = c.colour;
        const auto arrangement = arrangementOf (section);
        EXPECT_EQ (arrangement["shimmer_mode"].toString(), c.mode);
        EXPECT_EQ (arrangement.hasProperty ("shimmer_octave"), c.top || c.colour) << c.mode;
    }
}

//==============================================================================
// Reader

TEST (PortableSectionReader, NonObjectsFail)
{
    // Null, a string, a number and an array that holds an object are all refused with one message:
    // only a JSON object is a section.
    for (const auto& value : { juce::var(), juce::var ("text"), juce::var (3), parseJson ("[{}]") })
    {
        SectionData section;
        juce::String error;
        EXPECT_FALSE (readPortableSection (value, section, error));
        EXPECT_EQ (error, "Section must be an object.");
    }
}

TEST (PortableSectionReader, AbsentKeysLeaveTheCallersValues)
{
    // Every field here differs from the default, baseOctave and bassMotion included, which the
    // portable form never carries, so any field the reader set without a key for it would show in
    // the comparison.
    SectionData start;
    start.name = "Bridge";
    start.progression = "C";
    start.scale = "Lydian";
    start.rootKey = "F";
    start.suggestedBpm = "80 BPM";
    start.bodyVoicing = start.voicing = "Jazz";
    start.baseOctave = 6;
    start.bassMotion = "Strict";
    start.arrangeBassLegato = true;
    start.bodyOctave = -2;

    // Neither an empty object nor an empty arrangement changes anything: the reader writes only
    // the keys it finds, which is what lets an import lay a tool's JSON over a held section.
    EXPECT_PRED_FORMAT2 (sameContent, readOver ("{}", start), start);
    EXPECT_PRED_FORMAT2 (sameContent, readOver (R"({ "arrangement": {} })", start), start);
}

TEST (PortableSectionReader, NameAndProgression)
{
    // The name is kept as written, leading and trailing blanks included, while the progression is
    // trimmed of spaces and the newline.
    const auto section = readOver (R"({ "name": "  Verse 1 ", "progression": "  Am F \n" })");
    EXPECT_EQ (section.name, "  Verse 1 ");  // not trimmed
    EXPECT_EQ (section.progression, "Am F"); // trimmed
}

TEST (PortableSectionReader, ScaleSplitsOffARoot)
{
    SectionData start;
    start.rootKey = "E";

    auto section = readOver (R"({ "scale": "Dorian" })", start);
    EXPECT_EQ (section.scale, "Dorian");
    EXPECT_EQ (section.rootKey, "E"); // unchanged

    section = readOver (R"({ "scale": "D Dorian" })", start);
    EXPECT_EQ (section.rootKey, "D");
    EXPECT_EQ (section.scale, "Dorian");

    // The root is split off at the first run of blanks and the rest is trimmed: "Db   Lydian Dom.
    // " becomes root "Db" and scale "Lydian Dom.".
    section = readOver (R"({ "scale": "Db   Lydian Dom.  " })", start);
    EXPECT_EQ (section.rootKey, "Db");
    EXPECT_EQ (section.scale, "Lydian Dom.");

    // A blank in first place is no root separator.
    section = readOver (R"({ "scale": " D Dorian " })", start);
    EXPECT_EQ (section.scale, "D Dorian");
    EXPECT_EQ (section.rootKey, "E");

    // Only a note name is a root: a two-word scale without one stays whole.
    section = readOver (R"({ "scale": "Whole Tone" })", start);
    EXPECT_EQ (section.scale, "Whole Tone");
    EXPECT_EQ (section.rootKey, "E");

    // A lowercase note name still counts as a root and is stored as written.
    section = readOver (R"({ "scale": "d Pent. Minor" })", start);
    EXPECT_EQ (section.rootKey, "d");
    EXPECT_EQ (section.scale, "Pent. Minor");
}

TEST (PortableSectionReader, EveryScaleWithoutARootRoundTrips)
{
    // For every name scaleNames() lists, a rootless scale reads back whole with the root key
    // untouched, so no listed name has a first word the reader takes for a root.
    for (const auto& name : marovane::scaleNames())
    {
        SectionData written;
        written.progression = "Am F";
        written.scale = name;
        SectionData read;
        read.rootKey = "E";
        juce::String error;
        ASSERT_TRUE (readPortableSection (writePortableSection (written), read, error)) << error;
        EXPECT_EQ (read.scale, name);
        EXPECT_EQ (read.rootKey, "E");
    }
}

TEST (PortableSectionReader, Bpm)
{
    SectionData start;
    start.suggestedBpm = "70-80 BPM";

    struct Case
    {
        const char* json;
        const char* expected;
    };
    // A positive number gives its integer part with " BPM" (90.7 gives "90 BPM"), text gives its
    // leading integer, and zero, negatives, text without digits and null keep the held tempo.
    // 4294967386 is 2^32 + 90: cut to 32 bits it would read 90, but it saturates to the int
    // maximum like 1e300.
    const Case cases[] = {
        { R"({ "bpm": 0 })", "70-80 BPM" },
        { R"({ "bpm": -20 })", "70-80 BPM" },
        { R"({ "bpm": 90.7 })", "90 BPM" },
        { R"({ "bpm": "128 BPM" })", "128 BPM" },
        { R"({ "bpm": "fast" })", "70-80 BPM" },
        { R"({ "bpm": null })", "70-80 BPM" },
        { R"({ "bpm": 1e300 })", "2147483647 BPM" },
        { R"({ "bpm": 4294967386 })", "2147483647 BPM" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readOver (c.json, start).suggestedBpm, c.expected) << c.json;
}

TEST (PortableSectionReader, Voicings)
{
    // "voicing" alone sets the body, shimmer and legacy voicings but leaves the bass voicing to
    // its own key.
    auto section = readOver (R"({ "voicing": "Jazz", "bass_voicing": "Bassist" })");
    EXPECT_EQ (section.bassVoicing, "Bassist");
    EXPECT_EQ (section.bodyVoicing, "Jazz");
    EXPECT_EQ (section.shimmerVoicing, "Jazz");
    EXPECT_EQ (section.voicing, "Jazz");

    // Case is ignored when checking the name and kept when storing it; body_voicing also sets the
    // legacy voicing.
    section = readOver (R"({ "body_voicing": "smooth", "shimmer_voicing": "FIRST INVERSION" })");
    EXPECT_EQ (section.bodyVoicing, "smooth"); // accepted, stored as written
    EXPECT_EQ (section.voicing, "smooth");
    EXPECT_EQ (section.shimmerVoicing, "FIRST INVERSION");

    // The error names the key that failed and quotes the value as given, leading blank included; a
    // number is quoted by its text, "4".
    EXPECT_EQ (readError (R"({ "body_voicing": "Strum" })"), "Unknown body_voicing: \"Strum\". " + validVoicings);
    EXPECT_EQ (readError (R"({ "voicing": " Jazz" })"), "Unknown voicing: \" Jazz\". " + validVoicings);
    EXPECT_EQ (readError (R"({ "bass_voicing": "Smooth", "shimmer_voicing": 4 })"), "Unknown shimmer_voicing: \"4\". " + validVoicings);
}

TEST (PortableSectionReader, ArrangementSwitchesAndShimmerMode)
{
    // Switches follow the var's truth value: 1, "yes", "true" and true turn on, while "no", 0,
    // false and null turn off. The shimmer mode is trimmed and matched without case, so "  halo "
    // turns both shimmer flags on.
    const auto section = readOver (R"({ "arrangement": {
        "bass_legato": 1, "body_legato": false, "shimmer_legato": "no",
        "bass_add_octave": "yes", "bass_add_fifth": true, "body_add_root": 0,
        "body_add_fifth": null, "body_with_shimmer": "true",
        "shimmer_mode": "  halo " } })");

    EXPECT_TRUE (section.arrangeBassLegato);
    EXPECT_FALSE (section.arrangeBodyLegato);
    EXPECT_FALSE (section.arrangeShimmerLegato);
    EXPECT_TRUE (section.arrangeBassAddOctave);
    EXPECT_TRUE (section.arrangeBassAddFifth);
    EXPECT_FALSE (section.arrangeBodyAddRoot);
    EXPECT_FALSE (section.arrangeBodyAddFifth);
    EXPECT_TRUE (section.arrangeBodyWithShimmer);
    EXPECT_TRUE (section.arrangeShimmerTopNoteEnabled);
    EXPECT_TRUE (section.arrangeShimmerColorNotesEnabled);

    const auto colour = readOver (R"({ "arrangement": { "shimmer_mode": "COLOR" } })");
    EXPECT_FALSE (colour.arrangeShimmerTopNoteEnabled);
    EXPECT_TRUE (colour.arrangeShimmerColorNotesEnabled);

    // A mode that matches none of the four is refused, and the message quotes it untrimmed, as the
    // second case shows.
    EXPECT_EQ (readError (R"({ "arrangement": { "shimmer_mode": "Shine" } })"),
               "Unknown shimmer_mode: \"Shine\". Valid: Off, Top, Color, Halo");
    EXPECT_EQ (readError (R"({ "arrangement": { "shimmer_mode": " Shine " } })"),
               "Unknown shimmer_mode: \" Shine \". Valid: Off, Top, Color, Halo");
}

TEST (PortableSectionReader, ArrangementThatIsNoObjectIsIgnored)
{
    // An arrangement that is a string, an array or null is skipped without error, so the section
    // stays exactly the default.
    for (const auto* json : { R"({ "arrangement": "Halo" })", R"({ "arrangement": [ { "bass_legato": true } ] })",
                              R"({ "arrangement": null })" })
        EXPECT_PRED_FORMAT2 (sameContent, readOver (json), SectionData()) << json;
}

TEST (PortableSectionReader, LayerOctavesAreClampedToWhatTheCompileHandles)
{
    struct Case
    {
        const char* value;
        int expected;
    };
    // The reader keeps layer octaves in -5..5, one wider on each side than the writer's -4..4;
    // fractions are cut toward zero, a quoted number reads as a number, true counts as 1 and null
    // as 0.
    const Case cases[] = {
        { "3", 3 },
        { "-4", -4 },
        { "5", 5 },
        { "9", 5 },
        { "-9", -5 },
        { "2.9", 2 },
        { "-2.9", -2 },
        { "\"3\"", 3 },
        { "1e300", 5 },
        { "-1e300", -5 },
        { "99999999999", 5 },
        { "true", 1 },
        { "null", 0 },
    };

    for (const auto& c : cases)
    {
        const auto section = readOver (juce::String (R"({ "arrangement": { "bass_octave": )") + c.value
                                       + ", \"body_octave\": " + c.value + ", \"shimmer_octave\": " + c.value + " } }");
        EXPECT_EQ (section.bassOctave, c.expected) << c.value;
        EXPECT_EQ (section.bodyOctave, c.expected) << c.value;
        EXPECT_EQ (section.shimmerOctave, c.expected) << c.value;
        // The reader never touches baseOctave, so it stays at the default 3 whatever the layer
        // octaves say.
        EXPECT_EQ (section.baseOctave, 3);
    }
}

TEST (PortableSectionReader, WrittenSectionReadsBackToTheSameSection)
{
    // Every layer octave lies within the writer's -4..4 and baseOctave stays at 3, so nothing is
    // folded or clamped and the read section must equal the written one field for field.
    SectionData section;
    section.name = "Outro";
    section.progression = "F:2 G:2";
    section.rootKey = "C#";
    section.scale = "Pent. Minor";
    section.suggestedBpm = "140 BPM";
    section.bassVoicing = "Bassist";
    section.bodyVoicing = section.voicing = "Guitarist";
    section.shimmerVoicing = "None";
    section.arrangeBassLegato = true;
    section.arrangeShimmerLegato = false;
    section.arrangeBassAddFifth = true;
    section.arrangeBodyAddRoot = false;
    section.arrangeShimmerTopNoteEnabled = true;
    section.arrangeShimmerColorNotesEnabled = true;
    section.bassOctave = -2;
    section.bodyOctave = 4;
    section.shimmerOctave = -4;

    SectionData read;
    juce::String error;
    ASSERT_TRUE (readPortableSection (writePortableSection (section), read, error)) << error;
    EXPECT_PRED_FORMAT2 (sameContent, read, section);

    // Through text as well.
    ASSERT_TRUE (readPortableSection (parseJson (juce::JSON::toString (writePortableSection (section))), read, error)) << error;
    EXPECT_PRED_FORMAT2 (sameContent, read, section);
}

//==============================================================================
// Sections document

TEST (SectionsDocument, ErrorsLeaveTheListAlone)
{
    struct Case
    {
        juce::String json;
        const char* error;
    };
    // Empty or blank text, a truncated array, unquoted keys and a bare null are syntax errors; the
    // root must then be an object whose "sections" key, matched with case, is an array of objects.
    // The nullptr case marks a message built at run time from validVoicings.
    const Case cases[] = {
        { "", "Invalid JSON syntax." },
        { "   \n", "Invalid JSON syntax." },
        { "{ \"sections\": [", "Invalid JSON syntax." },
        { "{ sections: [] }", "Invalid JSON syntax." },
        { "null", "Invalid JSON syntax." },
        { "[ { \"sections\": [] } ]", "Root JSON must be an object." },
        { "\"sections\"", "Root JSON must be an object." },
        { "42", "Root JSON must be an object." },
        { "{}", "Missing or invalid 'sections' array." },
        { "{ \"Sections\": [] }", "Missing or invalid 'sections' array." },
        { "{ \"sections\": { \"name\": \"A\" } }", "Missing or invalid 'sections' array." },
        { "{ \"sections\": \"A B\" }", "Missing or invalid 'sections' array." },
        { "{ \"sections\": [ {}, 5 ] }", "Section array must contain objects." },
        { "{ \"sections\": [ [] ] }", "Section array must contain objects." },
        { "{ \"sections\": [ null ] }", "Section array must contain objects." },
        { "{ \"sections\": [ { \"bass_voicing\": \"Strum\" } ] }", nullptr },
        { "{ \"sections\": [ { \"arrangement\": { \"shimmer_mode\": \"x\" } } ] }",
          "Unknown shimmer_mode: \"x\". Valid: Off, Top, Color, Halo" },
    };

    for (const auto& c : cases)
    {
        // A list of two with a named second entry shows any partial write: whatever fails, the
        // list must keep its size and content.
        SectionMode::SectionList sections (2);
        sections[1].name = "Kept";
        juce::String error;
        EXPECT_FALSE (readSectionsDocument (c.json, sections, error)) << c.json;
        if (c.error != nullptr)
            EXPECT_EQ (error, c.error) << c.json;
        else
            EXPECT_EQ (error, "Unknown bass_voicing: \"Strum\". " + validVoicings);
        ASSERT_EQ (sections.size(), 2u);
        EXPECT_EQ (sections[1].name, "Kept");
    }
}

TEST (SectionsDocument, ReadsSectionsOverDefaultsAndIgnoresOtherRootKeys)
{
    SectionMode::SectionList sections (3);
    juce::String error;
    // Root keys other than "sections" are ignored however deep they nest; each section is read
    // over a fresh default, not over the entry already in the list, and the list takes the new
    // count.
    ASSERT_TRUE (readSectionsDocument (R"({
        "version": 3, "extra": { "deep": [ [ [ 1 ] ] ] },
        "sections": [
            { "name": "Intro", "progression": "C G", "arrangement": { "bass_octave": 12 } },
            { "name": "Verse", "scale": "A Minor", "bpm": 100, "body_voicing": "jazz" }
        ] })",
                                       sections, error))
        << error;

    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[0].name, "Intro");
    EXPECT_EQ (sections[0].progression, "C G");
    // bass_octave 12 is clamped to the reader's maximum of 5, and baseOctave keeps its default of
    // 3.
    EXPECT_EQ (sections[0].bassOctave, 5);
    EXPECT_EQ (sections[0].baseOctave, 3);
    EXPECT_EQ (sections[1].rootKey, "A");
    EXPECT_EQ (sections[1].scale, "Minor");
    EXPECT_EQ (sections[1].suggestedBpm, "100 BPM");
    EXPECT_EQ (sections[1].bodyVoicing, "jazz");
    EXPECT_EQ (sections[1].voicing, "jazz");
    EXPECT_EQ (sections[1].bassVoicing, "Smooth");
}

TEST (SectionsDocument, EmptyArrayReplacesTheList)
{
    SectionMode::SectionList sections (4);
    juce::String error;
    // An empty array is accepted and clears the list, while importPortableProject refuses a
    // project with no sections.
    EXPECT_TRUE (readSectionsDocument ("{ \"sections\": [] }", sections, error));
    EXPECT_TRUE (sections.empty());
}

TEST (SectionsDocument, ReadsOnlyTheFirst32Sections)
{
    juce::Array<juce::var> entries;
    // Forty named objects, eight more than the reader takes; the names S1 to S40 show which ones
    // were read.
    for (int i = 0; i < 40; ++i)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", "S" + juce::String (i + 1));
        entries.add (juce::var (object));
    }
    entries.set (35, 7); // past the 32nd entry: not looked at

    auto* root = new juce::DynamicObject();
    // The var shares the DynamicObject, so setting "sections" on root later changes the document
    // the test serialises.
    const juce::var document (root);
    root->setProperty ("sections", entries);

    SectionMode::SectionList sections;
    juce::String error;
    ASSERT_TRUE (readSectionsDocument (juce::JSON::toString (document), sections, error)) << error;
    ASSERT_EQ (sections.size(), 32u);
    EXPECT_EQ (sections.front().name, "S1");
    EXPECT_EQ (sections.back().name, "S32");

    // A number among the first 32 fails the whole document.
    entries.set (20, 7);
    root->setProperty ("sections", entries);
    // Index 20 lies within the first 32, so the number there fails the read, and the 32 sections
    // from the previous read stay in place.
    EXPECT_FALSE (readSectionsDocument (juce::JSON::toString (document), sections, error));
    EXPECT_EQ (error, "Section array must contain objects.");
    EXPECT_EQ (sections.size(), 32u);
}

TEST (SectionsDocument, ObjectValueWithoutAnObject)
{
    struct NotADynamicObject : juce::ReferenceCountedObject
    {};

    // readSectionsValue takes a var already parsed: one holding a null object pointer, or an
    // object that is not a DynamicObject, fails with its own message rather than the root-object
    // message of the text reader.
    for (const auto& value : { juce::var (static_cast<juce::ReferenceCountedObject*> (nullptr)),
                               juce::var (new NotADynamicObject()) })
    {
        SectionMode::SectionList sections (1);
        juce::String error;
        EXPECT_FALSE (readSectionsValue (value, sections, error));
        EXPECT_EQ (error, "Failed to parse object.");
        EXPECT_EQ (sections.size(), 1u);
    }
}

TEST (SectionsDocument, DeeplyNestedTextIsRefusedWithoutCrashing)
{
    SectionMode::SectionList sections (1);
    juce::String error;

    // A million opening brackets are refused as a syntax error rather than parsed.
    const auto deep = juce::String::repeatedString ("[", 1000000);
    EXPECT_FALSE (readSectionsDocument (deep, sections, error));
    EXPECT_EQ (error, "Invalid JSON syntax.");

    // The same refusal holds for nesting inside a section's value, and the list keeps its one
    // entry.
    const auto deepInSections = "{ \"sections\": [ { \"name\": " + juce::String::repeatedString ("{ \"a\": ", 100000) + "1";
    EXPECT_FALSE (readSectionsDocument (deepInSections, sections, error));
    EXPECT_EQ (error, "Invalid JSON syntax.");
    EXPECT_EQ (sections.size(), 1u);

    // Brackets inside strings do not count.
    error.clear();
    // The 10000 brackets sit inside a string and add no depth; the escaped quote before the final
    // "]" does not end the string, so the name ends with a quote and a bracket.
    EXPECT_TRUE (readSectionsDocument ("{ \"sections\": [ { \"name\": \"" + juce::String::repeatedString ("[{", 5000) + "\\\"]\" } ] }",
                                       sections, error))
        << error;
    ASSERT_EQ (sections.size(), 1u);
    EXPECT_TRUE (sections[0].name.endsWith ("\"]"));
}

//==============================================================================
// Outside JSON text

TEST (PortableDocument, CharactersBeyondTheBasicPlaneReadWholeInEitherForm)
{
    // JUCE's own parser decoded each half of an escaped pair on its own and
    // stored broken UTF-8: such a name reached the state broken, and 256 of
    // these characters failed the 256-character name rule.
    const auto note = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5");
    for (const auto& written : { juce::String ("\\ud83c\\udfb5"), note })
    {
        juce::var value;
        // The escaped surrogate pair and the raw four UTF-8 bytes both read as the one character
        // appended to "Intro ".
        ASSERT_TRUE (PortableJson::parseDocument ("{ \"sections\": [ { \"name\": \"Intro " + written + "\" } ] }", value).wasOk());
        SectionMode::SectionList sections;
        juce::String error;
        ASSERT_TRUE (readSectionsValue (value, sections, error)) << error;
        EXPECT_EQ (sections[0].name, "Intro " + note);
    }

    juce::var value;
    ASSERT_TRUE (PortableJson::parseDocument ("\"" + juce::String::repeatedString ("\\ud83c\\udfb5", 256) + "\"", value).wasOk());
    // Length counts characters, so 256 pairs give 256, and the text is valid UTF-8 within 4096
    // bytes, since 256 characters of four bytes each take 1024.
    EXPECT_EQ (value.toString().length(), 256);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (value.toString().toRawUTF8(), 4096));

    // A lone half reads as the replacement character, never as broken text.
    ASSERT_TRUE (PortableJson::parseDocument ("\"a\\ud83cb\"", value).wasOk());
    // A high surrogate with no low half after it reads as U+FFFD, whose UTF-8 form is the three
    // bytes shown, and the "b" after it survives.
    EXPECT_EQ (value.toString(), juce::String::fromUTF8 ("a\xef\xbf\xbd"
                                                         "b"));
}

TEST (PortableDocument, NumbersNoFieldCanHoldAndOversizeTextAreRefused)
{
    // The first number is beyond what a 64-bit integer holds and -1e300 is refused too, so
    // parseDocument turns such numbers away at parse time; readOver goes through parseJson
    // instead, which is how the Bpm and octave cases can carry 1e300.
    juce::var value;
    // JUCE's parser overflowed a signed integer on the first.
    for (const auto* text : { R"({"bpm": 99999999999999999999})", R"({"bpm": -1e300})" })
        EXPECT_TRUE (PortableJson::parseDocument (text, value).failed()) << text;

    // Half the limit in repetitions of "C " fills maxDocumentBytes with the text alone, so the two
    // quotes take the document past it.
    const auto oversize = "\"" + juce::String::repeatedString ("C ", (int) PortableJson::maxDocumentBytes / 2) + "\"";
    EXPECT_TRUE (PortableJson::parseDocument (oversize, value).failed());

    SectionMode::SectionList sections;
    juce::String error;
    // 1e999 is beyond any double; the text reader refuses it as a syntax error, not as a bad name.
    EXPECT_FALSE (readSectionsDocument (R"({"sections": [{"name": 1e999}]})", sections, error));
    EXPECT_EQ (error, "Invalid JSON syntax.");
}

//==============================================================================
// Value helpers

TEST (PortableJsonValues, LeadingIntegerAndToInteger)
{
    // Leading blanks are skipped, a sign must touch its digits ("- 5" gives 0), and values past
    // the int range stop at its limits.
    EXPECT_EQ (PortableJson::leadingInteger ("  42abc"), 42);
    EXPECT_EQ (PortableJson::leadingInteger ("+7"), 7);
    EXPECT_EQ (PortableJson::leadingInteger ("-2147483648"), std::numeric_limits<int>::min());
    EXPECT_EQ (PortableJson::leadingInteger ("2147483648"), std::numeric_limits<int>::max());
    EXPECT_EQ (PortableJson::leadingInteger ("- 5"), 0);
    EXPECT_EQ (PortableJson::leadingInteger ("x5"), 0);

    // toInteger cuts toward zero, maps NaN to 0 and infinity to the int maximum, saturates a
    // 64-bit value such as -2^40 to the int minimum, and gives 0 for arrays and objects.
    EXPECT_EQ (PortableJson::toInteger (juce::var (-3.99)), -3);
    EXPECT_EQ (PortableJson::toInteger (juce::var (std::numeric_limits<double>::quiet_NaN())), 0);
    EXPECT_EQ (PortableJson::toInteger (juce::var (std::numeric_limits<double>::infinity())), std::numeric_limits<int>::max());
    EXPECT_EQ (PortableJson::toInteger (juce::var ((juce::int64) -1 << 40)), std::numeric_limits<int>::min());
    EXPECT_EQ (PortableJson::toInteger (parseJson ("[1]")), 0);
    EXPECT_EQ (PortableJson::toInteger (parseJson ("{}")), 0);
}

TEST (PortableSectionReader, FirstFailingKeyInReadingOrder)
{
    // Keys are judged in a fixed order, not the JSON's: bass_voicing is checked before
    // shimmer_voicing and the arrangement although it is listed after them.
    EXPECT_EQ (readError (R"({ "shimmer_voicing": "x", "bass_voicing": "y", "arrangement": { "shimmer_mode": "z" } })"),
               "Unknown bass_voicing: \"y\". " + validVoicings);
    // "voicing" is checked before bass_voicing, so with both wrong the legacy key is reported.
    EXPECT_EQ (readError (R"({ "body_voicing": "Smooth", "voicing": "Jazzy", "bass_voicing": "y" })"),
               "Unknown voicing: \"Jazzy\". " + validVoicings);
    // The arrangement is read last; its error comes only once every top-level key has passed.
    EXPECT_EQ (readError (R"({ "name": "A", "arrangement": { "bass_octave": 2, "shimmer_mode": "Tops" } })"),
               "Unknown shimmer_mode: \"Tops\". Valid: Off, Top, Color, Halo");
}

//==============================================================================
// An imported section in place of the one it replaces

// The section as an outside tool reads it, changed by the tool, and read
// back as an import reads it (over the defaults).
SectionData readBack (const SectionData& section, const std::function<void (juce::DynamicObject& json, juce::DynamicObject& arrangement)>& change)
{
    // The clone is what the change edits, passed as the top level and its arrangement; the result
    // goes back through text and is read over a default section, as an import of an unknown
    // section would be.
    auto json = writePortableSection (section).clone();
    change (*json.getDynamicObject(), *json["arrangement"].getDynamicObject());
    return readOver (juce::JSON::toString (json));
}

TEST (PortableSectionMerge, KeepsWhatTheObjectLeavesAsItWasAndTakesWhatItChanges)
{
    // What the form carries only in part or not at all: a tempo range, the
    // bass motion, a base octave of 4 (layer octaves are written with it
    // folded in), a legacy voicing apart from the body voicing, a layer
    // octave beyond what the form writes (5 is written as 4).
    SectionData held;
    held.name = "B - Chorus";
    held.progression = "F G Em7 Am";
    held.rootKey = "A";
    held.scale = "Minor";
    held.suggestedBpm = "90-100 BPM";
    held.bassMotion = "Moving";
    held.baseOctave = 4;
    held.voicing = "Guitarist";
    held.bodyVoicing = "Pianist";
    held.bassOctave = 5;
    held.bodyOctave = -1;
    held.shimmerOctave = 2;
    held.arrangeShimmerColorNotesEnabled = true;

    using Json = juce::DynamicObject;
    struct Case
    {
        const char* what;
        std::function<void (Json&, Json&)> change;
        std::function<void (SectionData&)> expected; // applied to the held section
    };
    const Case cases[] = {
        { "nothing", [] (Json&, Json&) {}, [] (SectionData&) {} },
        { "the progression", [] (Json& j, Json&) { j.setProperty ("progression", "Dm G"); },
          [] (SectionData& s) { s.progression = "Dm G"; } },
        { "the name", [] (Json& j, Json&) { j.setProperty ("name", "Hook"); }, [] (SectionData& s) { s.name = "Hook"; } },
        { "another tempo", [] (Json& j, Json&) { j.setProperty ("bpm", 120); },
          [] (SectionData& s) { s.suggestedBpm = "120 BPM"; } },
        { "no tempo", [] (Json& j, Json&) { j.removeProperty ("bpm"); }, [] (SectionData& s) { s.suggestedBpm = ""; } },
        { "another scale", [] (Json& j, Json&) { j.setProperty ("scale", "D Dorian"); },
          [] (SectionData& s) { s.rootKey = "D"; s.scale = "Dorian"; } },
        { "the body voicing, and with it the legacy one", [] (Json& j, Json&) { j.setProperty ("body_voicing", "Jazz"); },
          [] (SectionData& s) { s.bodyVoicing = s.voicing = "Jazz"; } },
        { "the bass voicing alone", [] (Json& j, Json&) { j.setProperty ("bass_voicing", "Bassist"); },
          [] (SectionData& s) { s.bassVoicing = "Bassist"; } },
        { "one switch", [] (Json&, Json& a) { a.setProperty ("bass_legato", true); },
          [] (SectionData& s) { s.arrangeBassLegato = true; } },
        { "the shimmer mode", [] (Json&, Json& a) { a.setProperty ("shimmer_mode", "Top"); },
          [] (SectionData& s) { s.arrangeShimmerTopNoteEnabled = true; s.arrangeShimmerColorNotesEnabled = false; } },
        // Written 0, now 2: 1 against the base octave 4, which stays.
        { "the body octave", [] (Json&, Json& a) { a.setProperty ("body_octave", 2); },
          [] (SectionData& s) { s.bodyOctave = 1; } },
        // The shimmer octave is no longer written; it stays for the day
        // shimmer comes back.
        { "shimmer off", [] (Json&, Json& a) { a.setProperty ("shimmer_mode", "Off"); a.removeProperty ("shimmer_octave"); },
          [] (SectionData& s) { s.arrangeShimmerColorNotesEnabled = false; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto incoming = readBack (held, c.change);
        auto expected = held;
        c.expected (expected);

        // The merge keeps each held field whose written form the incoming section still matches
        // and takes each one it changes: bassOctave 5, written as 4, reads back 4 and stays 5.
        const auto merged = keepWhatThePortableFormLeavesOut (held, incoming);
        EXPECT_PRED_FORMAT2 (sameContent, merged, expected);
        // The merged section must write exactly what the incoming one writes, so nothing kept from
        // the held section shows in the portable form.
        EXPECT_EQ (oneLineJson (writePortableSection (merged)), oneLineJson (writePortableSection (incoming)));
    }
}

// A layer octave that cannot be stored against the held base octave (8
// folds every layer octave up to at least 1; a state may carry any number)
// takes the imported base octave with every layer octave, so the section
// still sounds as the object says; the rest stays.
TEST (PortableSectionMerge, ALayerOctaveTheBaseOctaveCannotReachTakesTheImportedBaseOctave)
{
    struct Case
    {
        int baseOctave;
        int bodyOctave, shimmerOctave; // as imported: written with the base octave folded in
    };
    // Base 8 folds by +5: body -2 writes 3, shimmer 0 writes 4 after clamping, and no stored value
    // in -4..4 writes 0, so the imported bass octave 0 cannot be kept against base 8. With the int
    // minimum every layer writes -4.
    const Case cases[] = {
        { 8, 3, 4 },
        { std::numeric_limits<int>::min(), -4, -4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.baseOctave);
        SectionData held;
        held.bassMotion = "Strict";
        held.suggestedBpm = "60-80 BPM";
        held.baseOctave = c.baseOctave;
        held.bodyOctave = -2;
        held.arrangeShimmerTopNoteEnabled = true;

        const auto incoming = readBack (held, [] (juce::DynamicObject&, juce::DynamicObject& a) { a.setProperty ("bass_octave", 0); });
        // The merge therefore takes base octave 3 and all three layer octaves as read, while the
        // bass motion and the tempo range stay from the held section.
        const auto merged = keepWhatThePortableFormLeavesOut (held, incoming);

        auto expected = held;
        expected.baseOctave = 3;
        expected.bassOctave = 0;
        expected.bodyOctave = c.bodyOctave;
        expected.shimmerOctave = c.shimmerOctave;
        EXPECT_PRED_FORMAT2 (sameContent, merged, expected);
        EXPECT_EQ (oneLineJson (writePortableSection (merged)), oneLineJson (writePortableSection (incoming)));
    }
}

//==============================================================================
// Pairing a list from outside with the sections held

// Which held section each incoming one is, where names repeat (the window's
// "Copy section" makes a second "Bridge"): a renamed one is the one at its
// place, also while the old name is still in the list, and two of one name
// that stand swapped are found by what they hold. Before, a renamed copy
// was a new section whenever another section still had its old name (the
// renamed one lost its bass motion, tempo range and octaves), and swapped
// namesakes paired by place, so each took the other's identity.
TEST (PortableSectionPairing, ARenamedOrSwappedSectionOfARepeatedNameIsTheOneItWas)
{
    // "Name:chords" for each section.
    const auto listOf = [] (std::initializer_list<const char*> entries) {
        // Each entry is split at the first colon into name and progression; all else stays
        // default, so pairing can only go by name, chords, place and selection.
        SectionMode::SectionList list;
        for (const juce::String entry : entries)
        {
            SectionData s;
            s.name = entry.upToFirstOccurrenceOf (":", false, false);
            s.progression = entry.fromFirstOccurrenceOf (":", false, false);
            list.push_back (s);
        }
        return list;
    };

    struct Case
    {
        const char* what;
        SectionMode::SectionList held;
        int heldSelected;
        SectionMode::SectionList incoming;
        std::vector<int> pairs;
    };
    // In held the copy is identical to the first Bridge; in apart it holds other chords, which
    // lets content tell the two apart.
    const auto held = listOf ({ "Intro:C", "Bridge:Dm G", "Outro:F", "Bridge:Dm G" });
    const auto apart = listOf ({ "Intro:C", "Bridge:Dm G", "Outro:F", "Bridge:Am E7" });
    const Case cases[] = {
        { "the copy renamed, the copy selected", held, 3, listOf ({ "Intro:C", "Bridge:Dm G", "Outro:F", "Bridge 2:Dm G" }), { 0, 1, 2, 3 } },
        { "the copy renamed, the first selected", held, 1, listOf ({ "Intro:C", "Bridge:Dm G", "Outro:F", "Bridge 2:Dm G" }), { 0, 1, 2, 3 } },
        { "the first renamed, the copy selected", held, 3, listOf ({ "Intro:C", "Bridge 2:Dm G", "Outro:F", "Bridge:Dm G" }), { 0, 1, 2, 3 } },
        { "the first renamed and edited", apart, 3, listOf ({ "Intro:C", "Bridge 2:Em", "Outro:F", "Bridge:Am E7" }), { 0, 1, 2, 3 } },
        { "the two swapped", apart, 3, listOf ({ "Intro:C", "Bridge:Am E7", "Outro:F", "Bridge:Dm G" }), { 0, 3, 2, 1 } },
        { "the two swapped, one edited", apart, 3, listOf ({ "Intro:C", "Bridge:Am E7", "Outro:F", "Bridge:Em" }), { 0, 3, 2, 1 } },
        { "the first edited to hold what the copy holds", apart, 3, listOf ({ "Intro:C", "Bridge:Am E7", "Outro:F", "Bridge:Am E7" }),
          { 0, 1, 2, 3 } },
        { "a section of a new name inserted where a name repeats", held, 3,
          listOf ({ "Intro:C", "Tag:Dm G", "Bridge:Dm G", "Outro:F", "Bridge:Dm G" }), { 0, -1, 1, 2, 3 } },
        { "a renamed section of a name that does not repeat", held, 3, listOf ({ "Opening:C", "Bridge:Dm G", "Outro:F", "Bridge:Dm G" }),
          { 0, 1, 2, 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The result has one entry per incoming section, the index of the held section it is or -1
        // for a new one; "Tag" gets -1 even though its chords match a held Bridge.
        EXPECT_EQ (pairWithHeldSections (c.held, c.heldSelected, c.incoming, -1), c.pairs);
    }
}
