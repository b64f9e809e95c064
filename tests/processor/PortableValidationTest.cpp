// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonTestSupport.h"
#include "processor/exchange/PortableValidation.h"

#include <gtest/gtest.h>

#include <functional>

using namespace marovane;

namespace
{
// A project in exactly the form that the export writes.
juce::var validProject()
{
    // Each call parses the text again, so every case gets its own objects. The arrangement has
    // shimmer_mode "Off" and no shimmer_octave key, which the shimmer_octave cases build on. Both
    // optional section keys, scale and bpm, are present, so the "absent" cases test removing them.
    return parseJson (R"({
            "activeSectionIndex": 0,
            "sections": [ {
                "name": "Verse",
                "progression": "C G Am F",
                "scale": "C Major",
                "bpm": 120,
                "bass_voicing": "Smooth", "body_voicing": "Pianist", "shimmer_voicing": "Jazz",
                "arrangement": {
                    "bass_octave": 0, "body_octave": 0,
                    "bass_legato": false, "body_legato": true, "shimmer_legato": true,
                    "bass_add_octave": false, "bass_add_fifth": false,
                    "body_add_root": true, "body_add_fifth": true, "body_with_shimmer": false,
                    "shimmer_mode": "Off"
                }
            } ]
        })");
}

// Dereferences without a check, so use it only while the project root is still an object. The
// array, text and null cases replace the root and never call it afterwards.
juce::DynamicObject& root (juce::var& project) { return *project.getDynamicObject(); }
juce::DynamicObject& section (juce::var& project, int i = 0)
{
    // Indexing a juce::var yields a var that refers to the same DynamicObject, so properties set
    // through the returned reference change the project itself. The index i is zero-based, while
    // validation messages count sections from 1.
    return *project["sections"][i].getDynamicObject();
}
// Reaches only the first section's arrangement. Cases about a later section's arrangement go
// through section (p, i) instead.
juce::DynamicObject& arrangement (juce::var& project) { return *section (project).getProperty ("arrangement").getDynamicObject(); }

// Builds count sections, named S1, S2 and so on, that are otherwise identical to the valid one. It
// is used to probe the 1 to 32 section limit and the range of activeSectionIndex.
juce::var sectionsWith (int count)
{
    juce::Array<juce::var> sections;
    for (int i = 0; i < count; ++i)
    {
        // Parsing again on each pass gives every entry its own DynamicObject. Copies of a
        // juce::var share the referenced object, so reusing a single parse would leave every entry
        // with the last name.
        auto copy = validProject()["sections"][0];
        copy.getDynamicObject()->setProperty ("name", "S" + juce::String (i + 1));
        sections.add (copy);
    }
    return sections;
}

// Turns a Result into one comparable string: "ok" on success, otherwise the exact error text. This
// lets EXPECT_EQ print the unexpected message when a case fails.
juce::String message (const juce::Result& result)
{
    return result.wasOk() ? juce::String ("ok") : result.getErrorMessage();
}

// One table row: a label that is streamed into the failure output, a mutation applied to a fresh
// valid project, and the message validatePortableProject must return.
struct Case
{
    const char* what;
    // Takes the project by reference, so a case can replace the whole value (array, text, null) as
    // well as edit its properties.
    std::function<void (juce::var&)> change;
    juce::String expected; // "ok" for a project that passes
};

// These messages are shared by many cases, so every row compares against the same exact text.
const juce::String unsupportedProject = "Portable project contains unsupported fields.";
const juce::String sectionCount = "Portable project must contain 1 to 32 sections.";
const juce::String badIndex = "Portable project activeSectionIndex is invalid.";
}

TEST (PortableValidation, ValidProjectPasses)
{
    // The baseline. Every table case starts from this passing project and breaks one thing, so a
    // failure points at that change.
    EXPECT_EQ (message (validatePortableProject (validProject())), "ok");
}

TEST (PortableValidation, ProjectStructure)
{
    // Key names are compared exactly. "Sections" in place of "sections" counts as an unsupported
    // field, not as a missing list. A non-object root of any kind gives the unsupported-fields
    // message. The index must be an integer in the range 0 to count - 1: 0.0, "0", false and null
    // are all rejected even where they would equal 0. An int64 0 passes. 2^32 (4294967296) is
    // rejected, although its low 32 bits are 0. With 32 sections the last valid index is 31.
    const Case cases[] = {
        { "extra key", [] (juce::var& p) { root (p).setProperty ("version", 1); }, unsupportedProject },
        { "key in other case", [] (juce::var& p) { root (p).removeProperty ("sections"); root (p).setProperty ("Sections", sectionsWith (1)); }, unsupportedProject },
        { "array", [] (juce::var& p) { p = parseJson ("[ { \"activeSectionIndex\": 0 } ]"); }, unsupportedProject },
        { "text", [] (juce::var& p) { p = "project"; }, unsupportedProject },
        { "null", [] (juce::var& p) { p = juce::var(); }, unsupportedProject },
        { "no sections", [] (juce::var& p) { root (p).removeProperty ("sections"); }, sectionCount },
        { "empty sections", [] (juce::var& p) { root (p).setProperty ("sections", juce::Array<juce::var>()); }, sectionCount },
        { "sections object", [] (juce::var& p) { const auto first = p["sections"][0]; root (p).setProperty ("sections", first); }, sectionCount },
        { "33 sections", [] (juce::var& p) { root (p).setProperty ("sections", sectionsWith (33)); }, sectionCount },
        { "32 sections", [] (juce::var& p) { root (p).setProperty ("sections", sectionsWith (32)); root (p).setProperty ("activeSectionIndex", 31); }, "ok" },
        { "no index", [] (juce::var& p) { root (p).removeProperty ("activeSectionIndex"); }, badIndex },
        { "index 2 of 2", [] (juce::var& p) { root (p).setProperty ("sections", sectionsWith (2)); root (p).setProperty ("activeSectionIndex", 2); }, badIndex },
        { "index 1 of 2", [] (juce::var& p) { root (p).setProperty ("sections", sectionsWith (2)); root (p).setProperty ("activeSectionIndex", 1); }, "ok" },
        { "index -1", [] (juce::var& p) { root (p).setProperty ("activeSectionIndex", -1); }, badIndex },
        { "index 0.0", [] (juce::var& p) { root (p).setProperty ("activeSectionIndex", 0.0); }, badIndex },
        { "index text", [] (juce::var& p) { root (p).setProperty ("activeSectionIndex", "0"); }, badIndex },
        { "index bool", [] (juce::var& p) { root (p).setProperty ("activeSectionIndex", false); }, badIndex },
        { "index null", [] (juce::var& p) { root (p).setProperty ("activeSectionIndex", juce::var()); }, badIndex },
        { "index 64-bit", [] (juce::var& p) { root (p).setProperty ("activeSectionIndex", (juce::int64) 0); }, "ok" },
        { "index 2^32", [] (juce::var& p) { root (p).setProperty ("activeSectionIndex", (juce::int64) 1 << 32); }, badIndex },
        // Structure is checked before any section.
        { "bad index and section", [] (juce::var& p) { root (p).setProperty ("activeSectionIndex", 5); section (p).removeProperty ("name"); }, badIndex },
    };

    // Each case mutates a newly parsed project, so no change carries over into the next row.
    for (const auto& c : cases)
    {
        auto project = validProject();
        c.change (project);
        EXPECT_EQ (message (validatePortableProject (project)), c.expected) << c.what;
    }
}

TEST (PortableValidation, SectionFields)
{
    // Exactly 256 characters, the largest name that passes. Appending one more character makes the
    // 257 case.
    const auto longName = juce::String::repeatedString ("n", 256);
    // Holds 256 chords, each followed by a blank. Trimming it gives exactly 256 chords, and
    // appending "C" after the last blank gives a 257th.
    const auto manyChords = juce::String::repeatedString ("C:0.5 ", 256);

    // Until the name is known to be valid, messages identify a section by its 1-based position
    // ("Section 1", "Section 2"). From the progression check on they use the name ("Section
    // Verse"). A section that is not an object is reported as having unsupported fields. scale and
    // bpm may be left out, but when present they may not be null. The 16384 and 16385 rows use a
    // single unbroken token, so they test the character limit rather than the chord limit. In the
    // tab row, "C" plus 128 repeats of "\tG\r\nC" gives 1 + 128 × 2 = 257 chords, so tabs and line
    // breaks also separate chords. Voicings are checked in the order bass, body, shimmer. When a
    // scale fails, its message comes from the scale text rules without a section prefix.
    const Case cases[] = {
        { "section number", [] (juce::var& p) { p["sections"].getArray()->set (0, 7); }, "Section 1 contains unsupported fields." },
        { "section array", [] (juce::var& p) { p["sections"].getArray()->set (0, juce::Array<juce::var>()); }, "Section 1 contains unsupported fields." },
        { "legacy voicing key", [] (juce::var& p) { section (p).setProperty ("voicing", "Smooth"); }, "Section 1 contains unsupported fields." },
        { "bass motion key", [] (juce::var& p) { section (p).setProperty ("bass_motion", "Balanced"); }, "Section 1 contains unsupported fields." },
        { "second section", [] (juce::var& p) { root (p).setProperty ("sections", sectionsWith (2)); section (p, 1).setProperty ("Name", "x"); }, "Section 2 contains unsupported fields." },

        { "name missing", [] (juce::var& p) { section (p).removeProperty ("name"); }, "Section 1 has an invalid name." },
        { "name leading blank", [] (juce::var& p) { section (p).setProperty ("name", " Verse"); }, "Section 1 has an invalid name." },
        { "name trailing tab", [] (juce::var& p) { section (p).setProperty ("name", "Verse\t"); }, "Section 1 has an invalid name." },
        { "name empty", [] (juce::var& p) { section (p).setProperty ("name", ""); }, "Section 1 has an invalid name." },
        { "name blanks", [] (juce::var& p) { section (p).setProperty ("name", "   "); }, "Section 1 has an invalid name." },
        { "name number", [] (juce::var& p) { section (p).setProperty ("name", 5); }, "Section 1 has an invalid name." },
        { "name 257", [=] (juce::var& p) { section (p).setProperty ("name", longName + "x"); }, "Section 1 has an invalid name." },
        { "name 256", [=] (juce::var& p) { section (p).setProperty ("name", longName); }, "ok" },
        // Characters, not bytes: 256 two-byte characters pass.
        { "name 256 non-ASCII", [] (juce::var& p) { section (p).setProperty ("name", juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 256)); }, "ok" },
        { "name inner blanks", [] (juce::var& p) { section (p).setProperty ("name", "Verse  2 - A"); }, "ok" },

        { "progression missing", [] (juce::var& p) { section (p).removeProperty ("progression"); }, "Section Verse has an invalid progression." },
        { "progression empty", [] (juce::var& p) { section (p).setProperty ("progression", ""); }, "Section Verse has an invalid progression." },
        { "progression padded", [] (juce::var& p) { section (p).setProperty ("progression", "C G "); }, "Section Verse has an invalid progression." },
        { "progression array", [] (juce::var& p) { section (p).setProperty ("progression", juce::Array<juce::var> { "C" }); }, "Section Verse has an invalid progression." },
        { "progression 16385", [] (juce::var& p) { section (p).setProperty ("progression", juce::String::repeatedString ("C", 16385)); }, "Section Verse has an invalid progression." },
        { "progression 16384", [] (juce::var& p) { section (p).setProperty ("progression", juce::String::repeatedString ("C", 16384)); }, "ok" },
        { "257 chords", [=] (juce::var& p) { section (p).setProperty ("progression", manyChords + "C"); }, "Section Verse contains too many chords." },
        { "256 chords", [=] (juce::var& p) { section (p).setProperty ("progression", manyChords.trim()); }, "ok" },
        { "257 chords with tabs and line breaks", [] (juce::var& p) { section (p).setProperty ("progression", "C" + juce::String::repeatedString ("\tG\r\nC", 128)); }, "Section Verse contains too many chords." },

        { "scale null", [] (juce::var& p) { section (p).setProperty ("scale", juce::var()); }, "Section scale must be a non-empty string when provided." },
        { "scale empty", [] (juce::var& p) { section (p).setProperty ("scale", ""); }, "Section scale must be a non-empty string when provided." },
        { "scale number", [] (juce::var& p) { section (p).setProperty ("scale", 3); }, "Section scale must be a non-empty string when provided." },
        { "scale two blanks", [] (juce::var& p) { section (p).setProperty ("scale", "D  Dorian"); }, "Scale must use a single space between its root and scale name." },
        { "scale absent", [] (juce::var& p) { section (p).removeProperty ("scale"); }, "ok" },

        { "bpm 0", [] (juce::var& p) { section (p).setProperty ("bpm", 0); }, "Section BPM must be an integer from 1 to 999." },
        { "bpm 1000", [] (juce::var& p) { section (p).setProperty ("bpm", 1000); }, "Section BPM must be an integer from 1 to 999." },
        { "bpm 120.5", [] (juce::var& p) { section (p).setProperty ("bpm", 120.5); }, "Section BPM must be an integer from 1 to 999." },
        { "bpm text", [] (juce::var& p) { section (p).setProperty ("bpm", "120"); }, "Section BPM must be an integer from 1 to 999." },
        { "bpm null", [] (juce::var& p) { section (p).setProperty ("bpm", juce::var()); }, "Section BPM must be an integer from 1 to 999." },
        { "bpm 1", [] (juce::var& p) { section (p).setProperty ("bpm", 1); }, "ok" },
        { "bpm 999", [] (juce::var& p) { section (p).setProperty ("bpm", 999); }, "ok" },
        { "bpm absent", [] (juce::var& p) { section (p).removeProperty ("bpm"); }, "ok" },

        { "bass voicing missing", [] (juce::var& p) { section (p).removeProperty ("bass_voicing"); }, "Section bass_voicing is invalid." },
        { "body voicing lower case", [] (juce::var& p) { section (p).setProperty ("body_voicing", "smooth"); }, "Section body_voicing is invalid." },
        { "shimmer voicing empty", [] (juce::var& p) { section (p).setProperty ("shimmer_voicing", ""); }, "Section shimmer_voicing is invalid." },
        { "shimmer voicing index", [] (juce::var& p) { section (p).setProperty ("shimmer_voicing", 2); }, "Section shimmer_voicing is invalid." },
        { "voicings in order", [] (juce::var& p) { section (p).setProperty ("shimmer_voicing", "x"); section (p).setProperty ("body_voicing", "x"); }, "Section body_voicing is invalid." },
        { "voicing with blank", [] (juce::var& p) { section (p).setProperty ("bass_voicing", "Jazz "); }, "Section bass_voicing is invalid." },
        { "first inversion", [] (juce::var& p) { section (p).setProperty ("bass_voicing", "First Inversion"); }, "ok" },

        { "arrangement missing", [] (juce::var& p) { section (p).removeProperty ("arrangement"); }, "Section arrangement is required." },
        { "arrangement text", [] (juce::var& p) { section (p).setProperty ("arrangement", "Halo"); }, "Section arrangement is required." },
        { "arrangement array", [] (juce::var& p) { section (p).setProperty ("arrangement", juce::Array<juce::var>()); }, "Section arrangement is required." },

        // The first broken rule wins.
        { "name before progression", [] (juce::var& p) { section (p).setProperty ("name", ""); section (p).setProperty ("progression", ""); }, "Section 1 has an invalid name." },
        { "scale before bpm", [] (juce::var& p) { section (p).setProperty ("scale", "Dorian"); section (p).setProperty ("bpm", 0); }, "Scale must contain a root note and recognized scale name." },
    };

    // The same fresh-project loop as above, labelled with c.what.
    for (const auto& c : cases)
    {
        auto project = validProject();
        c.change (project);
        EXPECT_EQ (message (validatePortableProject (project)), c.expected) << c.what;
    }
}

TEST (PortableValidation, Arrangement)
{
    // Key names must match exactly, so a camelCase key is unsupported rather than a spelling of a
    // known key. The five booleans must be real booleans: 1 and "true" are refused, and a missing
    // one is reported with its own name. Octaves must be integers from -4 to 4, so 1.0 fails. The
    // four shimmer modes shown must match exactly, with no other case and no blanks. Under "Off",
    // a null shimmer_octave counts as omitted and passes. Under Top, Color or Halo, an integer
    // from -4 to 4 is required and null is refused.
    const Case cases[] = {
        { "extra key", [] (juce::var& p) { arrangement (p).setProperty ("bass_motion", "Strict"); }, "Arrangement contains unsupported fields." },
        { "key in camel case", [] (juce::var& p) { arrangement (p).setProperty ("bassLegato", true); }, "Arrangement contains unsupported fields." },
        { "body_with_shimmer missing", [] (juce::var& p) { arrangement (p).removeProperty ("body_with_shimmer"); }, "Arrangement body_with_shimmer must be boolean." },
        { "bass_legato number", [] (juce::var& p) { arrangement (p).setProperty ("bass_legato", 1); }, "Arrangement bass_legato must be boolean." },
        { "body_add_root text", [] (juce::var& p) { arrangement (p).setProperty ("body_add_root", "true"); }, "Arrangement body_add_root must be boolean." },
        { "booleans in order", [] (juce::var& p) { arrangement (p).removeProperty ("body_add_fifth"); arrangement (p).removeProperty ("shimmer_legato"); }, "Arrangement shimmer_legato must be boolean." },
        { "bass_octave missing", [] (juce::var& p) { arrangement (p).removeProperty ("bass_octave"); }, "Arrangement bass_octave must be an integer from -4 to 4." },
        { "bass_octave 5", [] (juce::var& p) { arrangement (p).setProperty ("bass_octave", 5); }, "Arrangement bass_octave must be an integer from -4 to 4." },
        { "body_octave -5", [] (juce::var& p) { arrangement (p).setProperty ("body_octave", -5); }, "Arrangement body_octave must be an integer from -4 to 4." },
        { "body_octave 1.0", [] (juce::var& p) { arrangement (p).setProperty ("body_octave", 1.0); }, "Arrangement body_octave must be an integer from -4 to 4." },
        { "octaves -4 and 4", [] (juce::var& p) { arrangement (p).setProperty ("bass_octave", -4); arrangement (p).setProperty ("body_octave", 4); }, "ok" },
        { "shimmer_mode missing", [] (juce::var& p) { arrangement (p).removeProperty ("shimmer_mode"); }, "Arrangement shimmer_mode is invalid." },
        { "shimmer_mode lower case", [] (juce::var& p) { arrangement (p).setProperty ("shimmer_mode", "off"); }, "Arrangement shimmer_mode is invalid." },
        { "shimmer_mode padded", [] (juce::var& p) { arrangement (p).setProperty ("shimmer_mode", "Halo "); }, "Arrangement shimmer_mode is invalid." },
        { "shimmer_mode number", [] (juce::var& p) { arrangement (p).setProperty ("shimmer_mode", 3); }, "Arrangement shimmer_mode is invalid." },
        { "Off with octave 0", [] (juce::var& p) { arrangement (p).setProperty ("shimmer_octave", 0); }, "Arrangement shimmer_octave must be omitted when shimmer is Off." },
        { "Off with octave text", [] (juce::var& p) { arrangement (p).setProperty ("shimmer_octave", "x"); }, "Arrangement shimmer_octave must be omitted when shimmer is Off." },
        { "Off with octave null", [] (juce::var& p) { arrangement (p).setProperty ("shimmer_octave", juce::var()); }, "ok" },
        { "Top without octave", [] (juce::var& p) { arrangement (p).setProperty ("shimmer_mode", "Top"); }, "Arrangement shimmer_octave must be an integer from -4 to 4." },
        { "Color with octave null", [] (juce::var& p) { arrangement (p).setProperty ("shimmer_mode", "Color"); arrangement (p).setProperty ("shimmer_octave", juce::var()); }, "Arrangement shimmer_octave must be an integer from -4 to 4." },
        { "Halo with octave 5", [] (juce::var& p) { arrangement (p).setProperty ("shimmer_mode", "Halo"); arrangement (p).setProperty ("shimmer_octave", 5); }, "Arrangement shimmer_octave must be an integer from -4 to 4." },
        { "Halo with octave 1.5", [] (juce::var& p) { arrangement (p).setProperty ("shimmer_mode", "Halo"); arrangement (p).setProperty ("shimmer_octave", 1.5); }, "Arrangement shimmer_octave must be an integer from -4 to 4." },
        { "Halo with octave -4", [] (juce::var& p) { arrangement (p).setProperty ("shimmer_mode", "Halo"); arrangement (p).setProperty ("shimmer_octave", -4); }, "ok" },
    };

    // Each case is checked twice. Once through the whole project and once by handing the
    // arrangement straight to validateArrangement. Both calls must give the identical text, so the
    // project check passes arrangement messages through unchanged.
    for (const auto& c : cases)
    {
        auto project = validProject();
        c.change (project);
        EXPECT_EQ (message (validatePortableProject (project)), c.expected) << c.what;
        // Reads the arrangement back after the mutation, so the direct call sees exactly what the
        // project check saw.
        EXPECT_EQ (message (validateArrangement (section (project).getProperty ("arrangement"))), c.expected) << c.what;
    }

    // Passed directly, a text value is reported as unsupported fields. Inside a project, the same
    // "Halo" text is reported as "Section arrangement is required".
    EXPECT_EQ (message (validateArrangement ("Halo")), "Arrangement contains unsupported fields.");
}

TEST (PortableValidation, ScaleText)
{
    // Just the input text and the expected message. Scale text is validated without a project
    // around it.
    struct ScaleCase
    {
        juce::String text;
        juce::String expected;
    };
    const juce::String notRecognized = "Scale is not recognized by Marovane.";
    const juce::String singleSpace = "Scale must use a single space between its root and scale name.";
    const juce::String needsRoot = "Scale must contain a root note and recognized scale name.";

    // The root letter may be either case. Accidentals must be a lowercase b or #, so "DB" and
    // "Dbb" fail. Scale names must match exactly in case and punctuation. Any blank before or
    // after the text, or two blanks between root and name, gives the single-space message. A tab
    // as the separator, a bare scale name, or only blanks gives the needs-root message. Two blanks
    // inside the scale name ("Pent.  Minor") count as an unrecognized name. "D " plus 254 x's is
    // 256 characters and only fails recognition. One more x makes 257, which is too long.
    const ScaleCase cases[] = {
        { "D Dorian", "ok" },
        { "d Dorian", "ok" },
        { "Db Lydian Dom.", "ok" },
        { "f# Pent. Minor", "ok" },
        { "G Hungarian Min.", "ok" },
        { "D  Dorian", singleSpace },
        { " D Dorian", singleSpace },
        { "D Dorian ", singleSpace },
        { "H Dorian", notRecognized },
        { "D dorian", notRecognized },
        { "DB Dorian", notRecognized },
        { "Dbb Dorian", notRecognized },
        { "D# Pent.  Minor", notRecognized },
        { "Natural Minor", notRecognized },
        { "Dorian", needsRoot },
        { "D\tDorian", needsRoot },
        { "   ", needsRoot },
        { "D " + juce::String::repeatedString ("x", 254), notRecognized },
        { "D " + juce::String::repeatedString ("x", 255), "Scale name is too long." },
    };

    // Each row is labelled with its own text, so a failing input is visible in the output.
    for (const auto& c : cases)
        EXPECT_EQ (message (validateScaleText (c.text)), c.expected) << c.text;
}

TEST (PortableValidation, Progression)
{
    // defaultDuration is passed as text. In the cases below it sets the length of chords written
    // without a suffix, which the bar total depends on.
    struct ProgressionCase
    {
        const char* progression;
        const char* defaultDuration;
        juce::String expected;
    };
    // This text is lowercase with no period, unlike the portable-project messages.
    const juce::String wholeBars = "chord durations must total an integer number of bars";

    // Bar totals worked through: "C:0.5 G:0.5 Am" is 0.5 + 0.5 + 1 = 2 bars. "C:0.75" is 0.75 bars
    // and fails. An empty progression totals 0 and also fails. "C G" at a default of 0.5 is 1 bar,
    // while "C" alone at 0.5 fails. Invalid tokens are listed once each, in order of first
    // appearance, without their duration suffix, so "Xq" and "Xq:2" give the singular message with
    // just "Xq". Two distinct bad tokens give the plural form, joined by ", ". Chord quality
    // spelling is case sensitive: "Cmaj7" passes and "CMaj7" does not.
    const ProgressionCase cases[] = {
        { "C G Am", "1", "ok" },
        { "C:0.5 G:0.5 Am", "1", "ok" },
        { "C:0.75", "1", wholeBars },
        { "", "1", wholeBars },
        { "R:2", "1", "ok" },
        { "C G", "0.5", "ok" },
        { "C", "0.5", wholeBars },
        { "C:T512 G:T256 G:T256", "1", "ok" },
        { "H7 C Xq", "1", "invalid chord progression tokens: H7, Xq" },
        { "Xq C Xq:2", "1", "invalid chord progression token: Xq" },
        { "CMaj7 Cmaj7", "1", "invalid chord progression token: CMaj7" },
        { "Cb:0.75", "1", "invalid chord progression token: Cb" }, // tokens are checked before the length
    };

    for (const auto& c : cases)
    {
        // A default SectionData with only the progression set. Any voicing fields keep their
        // default values.
        SectionMode::SectionData section;
        section.progression = c.progression;
        EXPECT_EQ (message (validateProgression (section, c.defaultDuration)), c.expected) << c.progression;
    }

    // The section's own voicing and bass motion names are used, any case.
    SectionMode::SectionData section;
    // One SectionData is reused across the loop, and only bodyVoicing changes between passes. Even
    // the name "unknown" must still give "ok", so an unrecognised voicing name is no reason for
    // validateProgression to fail.
    section.progression = "Am7 D7 Gmaj7 Cmaj7";
    for (const auto* voicing : { "guitarist", "PIANIST", "Jazz", "Bassist", "unknown" })
    {
        section.bodyVoicing = voicing;
        // Set on every pass, although the value never changes.
        section.bassMotion = "moving";
        EXPECT_EQ (message (validateProgression (section, "1")), "ok") << voicing;
    }
}

TEST (PortableValidation, FirstBrokenRuleWinsInTheGivenOrder)
{
    // Each case breaks two rules at once, and the expected text names the one that must be
    // reported first. The unsupported-key check comes before the name check. 300 chords fail the
    // chord count before the empty scale is looked at. A shimmer_mode in the wrong case ("HALO")
    // is reported before the out-of-range shimmer_octave 9.
    const Case cases[] = {
        // Section rules: progression, chord count, scale, bpm, voicings, arrangement.
        { "progression before scale", [] (juce::var& p) { section (p).setProperty ("progression", " C"); section (p).setProperty ("scale", "Dorian"); }, "Section Verse has an invalid progression." },
        { "chord count before scale", [] (juce::var& p) { section (p).setProperty ("progression", juce::String::repeatedString ("C ", 300).trim()); section (p).setProperty ("scale", ""); }, "Section Verse contains too many chords." },
        { "bpm before voicings", [] (juce::var& p) { section (p).setProperty ("bpm", 0); section (p).setProperty ("bass_voicing", "x"); }, "Section BPM must be an integer from 1 to 999." },
        { "voicings before arrangement", [] (juce::var& p) { section (p).setProperty ("shimmer_voicing", "jazz"); section (p).removeProperty ("arrangement"); }, "Section shimmer_voicing is invalid." },
        { "unsupported key before name", [] (juce::var& p) { section (p).setProperty ("name", ""); section (p).setProperty ("tempo", 90); }, "Section 1 contains unsupported fields." },

        // Arrangement rules: keys, booleans, the two octaves, shimmer mode, shimmer octave.
        { "arrangement keys before booleans", [] (juce::var& p) { arrangement (p).removeProperty ("bass_legato"); arrangement (p).setProperty ("shimmer_volume", 1); }, "Arrangement contains unsupported fields." },
        { "booleans before octaves", [] (juce::var& p) { arrangement (p).setProperty ("body_with_shimmer", 1); arrangement (p).setProperty ("bass_octave", 9); }, "Arrangement body_with_shimmer must be boolean." },
        { "bass octave before body octave", [] (juce::var& p) { arrangement (p).setProperty ("body_octave", 9); arrangement (p).setProperty ("bass_octave", "1"); }, "Arrangement bass_octave must be an integer from -4 to 4." },
        { "octaves before shimmer mode", [] (juce::var& p) { arrangement (p).setProperty ("body_octave", 5); arrangement (p).setProperty ("shimmer_mode", "x"); }, "Arrangement body_octave must be an integer from -4 to 4." },
        { "shimmer mode before shimmer octave", [] (juce::var& p) { arrangement (p).setProperty ("shimmer_mode", "HALO"); arrangement (p).setProperty ("shimmer_octave", 9); }, "Arrangement shimmer_mode is invalid." },

        // Sections in order: the first section's arrangement before the second's keys.
        { "sections in order", [] (juce::var& p) {
             // Two sections, so the order between sections can be tested as well as the order
             // within one.
             root (p).setProperty ("sections", sectionsWith (2));
             // An unsupported key in the second section, which would be reported as "Section 2
             // contains unsupported fields." if that section were checked first.
             section (p, 1).setProperty ("voicing", "Jazz");
             // A null bass_legato in the first section. The expected error is this one, so the
             // first section is validated completely, arrangement included, before any rule of the
             // second section is applied.
             section (p, 0).getProperty ("arrangement").getDynamicObject()->setProperty ("bass_legato", juce::var());
         },
          "Arrangement bass_legato must be boolean." },
    };

    // A fresh project per case, compared only through validatePortableProject.
    for (const auto& c : cases)
    {
        auto project = validProject();
        c.change (project);
        EXPECT_EQ (message (validatePortableProject (project)), c.expected) << c.what;
    }
}

TEST (PortableValidation, ScaleTextRulesInOrder)
{
    struct ScaleCase
    {
        juce::String text;
        juce::String expected;
    };
    const juce::String notRecognized = "Scale is not recognized by Marovane.";
    const juce::String singleSpace = "Scale must use a single space between its root and scale name.";

    // The scale names that pass are the exact spellings shown ("Whole Tone", "Melodic Min.").
    // Other spellings such as "Harmonic Minor" are refused. An invalid root, or a scale name in
    // the wrong form, gives the not-recognized message even when two blanks are also present. Only
    // a valid root followed by a recognized name ("Db  Lydian Dom.") gives the single-space
    // message. A trailing tab or a leading line break counts like a blank at the edges. 257
    // characters with no blank at all still gives the too-long message.
    const ScaleCase cases[] = {
        { "c# Whole Tone", "ok" },
        { "bb Melodic Min.", "ok" },
        { "A Harmonic Minor", notRecognized }, // aliases are not the names the export writes
        { "A Natural Minor", notRecognized },
        { "H  Dorian", notRecognized }, // the root is checked before the blanks
        { "Eb  harm. minor", notRecognized },
        { "Db  Lydian Dom.", singleSpace },
        { "D Dorian\t", singleSpace },
        { "\nD Dorian", singleSpace },
        { juce::String::repeatedString ("x", 257), "Scale name is too long." }, // length before the blank
    };

    // The same per-row check as the earlier scale table, labelled with the input text.
    for (const auto& c : cases)
        EXPECT_EQ (message (validateScaleText (c.text)), c.expected) << c.text;
}
