// SPDX-License-Identifier: GPL-3.0-or-later
// Chord-preset text as the JSON overlay reads it, and presets made sections.
#include "editor/json/ChordPresetReading.h"

#include <gtest/gtest.h>

using ChordPresetReading::Reading;

namespace
{
const juce::String noteChar = juce::String::charToString ((juce::juce_wchar) 0x1f3b5); // beyond U+FFFF
} // namespace

TEST (ChordPresetReading, RefusedTextGetsTheOverlaysMessages)
{
    const std::pair<juce::String, juce::String> cases[] = {
        { "", "Invalid JSON syntax." },
        { "{ \"progression\": \"Am\"", "Invalid JSON syntax." },
        { "Am F C G", "Invalid JSON syntax." },
        { "null", "Invalid JSON syntax." },
        { "42", "JSON must be an object or array." },
        { "\"Am F C G\"", "JSON must be an object or array." },
        { "true", "JSON must be an object or array." },
        { "{}", "Missing required field: \"progression\"." },
        { "{ \"progression\": \"   \" }", "\"progression\" must not be empty." },
        { "{ \"progression\": \"Am\", \"body_voicing\": \"Lush\" }",
          "Unknown body_voicing: \"Lush\". Valid: None, First Inversion, Smooth, Guitarist, Pianist, Bassist, Jazz" },
        { "[ { \"progression\": \"Am\" }, { \"progression\": \"F\" }, { \"name\": \"C\" } ]",
          "Error in array item 2: Missing required field: \"progression\"." },
        { "[ 7 ]", "Error in array item 0: JSON must be an object." },
        { "[ { \"progression\": \"Am\", \"arrangement\": { \"shimmer_mode\": \"Glow\" } } ]",
          "Error in array item 0: Unknown shimmer_mode: \"Glow\". Valid: Off, Top, Color, Halo" },
        { "{ \"progression\": \"" + juce::String::repeatedString ("Am ", 400000) + "\" }", "JSON text is too large." },
    };
    // Failure output shows only the first 80 characters of each text, so the oversized case cannot
    // flood the log.
    for (const auto& [text, message] : cases)
    {
        const auto reading = ChordPresetReading::readPresets (text);
        EXPECT_EQ (reading.kind, Reading::Kind::refused) << text.substring (0, 80);
        EXPECT_EQ (reading.error, message) << text.substring (0, 80);
        // isRecognised must agree with readPresets on every refused text.
        EXPECT_FALSE (ChordPresetReading::isRecognised (text)) << text.substring (0, 80);
    }
}

TEST (ChordPresetReading, AnObjectIsAPresetAndAnArrayAPalette)
{
    // A single object reads as Kind::preset holding one preset; a bpm of 250 comes through as
    // written.
    const auto one = ChordPresetReading::readPresets ("{ \"name\": \"Dusk\", \"progression\": \"Am F\", \"bpm\": 250 }");
    ASSERT_EQ (one.kind, Reading::Kind::preset);
    ASSERT_EQ (one.presets.size(), 1u);
    EXPECT_EQ (one.presets[0].name, "Dusk");
    EXPECT_EQ (one.presets[0].bpm, 250);

    // A top-level array reads as Kind::palette with one preset per item, in order.
    const auto palette = ChordPresetReading::readPresets ("[ { \"progression\": \"Am\" }, { \"name\": \"\", \"progression\": \"F\" } ]");
    ASSERT_EQ (palette.kind, Reading::Kind::palette);
    ASSERT_EQ (palette.presets.size(), 2u);
    // A missing name becomes "Custom", but a name given as "" stays empty, so absence and
    // emptiness are told apart.
    EXPECT_EQ (palette.presets[0].name, "Custom");
    EXPECT_EQ (palette.presets[1].name, "");

    // An empty array applies (it leaves the window's guard to make a
    // section) but is nothing to paste.
    EXPECT_EQ (ChordPresetReading::readPresets ("[]").kind, Reading::Kind::palette);
    // readPresets accepts "[]" as a palette while isRecognised rejects it, so the two calls differ
    // exactly when the array is empty.
    EXPECT_FALSE (ChordPresetReading::isRecognised ("[]"));
    EXPECT_TRUE (ChordPresetReading::isRecognised ("[ { \"progression\": \"Am\" } ]"));
    EXPECT_TRUE (ChordPresetReading::isRecognised ("{ \"progression\": \"Am\" }"));
}

TEST (ChordPresetReading, CharactersBeyondTheBasicPlaneSurviveEscapedOrRaw)
{
    // The first form is a JSON escape pair, the second the raw character; both must read as the
    // same single character.
    for (const auto& written : { juce::String ("\\ud83c\\udfb5"), noteChar })
    {
        // The character is placed in both name and scale, so the scale split must leave it intact
        // after the root key.
        const auto reading = ChordPresetReading::readPresets ("{ \"name\": \"Night " + written + "\", \"progression\": \"Am\", "
                                                                                                 "\"scale\": \"A Minor "
                                                              + written + "\" }");
        ASSERT_EQ (reading.kind, Reading::Kind::preset) << reading.error;
        const auto section = ChordPresetReading::sectionFromPreset (reading.presets[0]);
        EXPECT_EQ (section.name, "Night " + noteChar);
        // 6 bytes for "Night ", 4 for the one character and 1 for the terminator give 11; a
        // character stored as two separate halves would take more bytes.
        EXPECT_TRUE (section.name.toUTF8().sizeInBytes() == 11); // "Night " + four bytes + the end
        EXPECT_EQ (section.rootKey, "A");
        EXPECT_EQ (section.scale, "Minor " + noteChar);
    }
}

// Preset fields are copied onto a SectionData, with some normalised, limited or defaulted on the
// way.
TEST (ChordPresetReading, APresetBecomesASection)
{
    ChordPreset preset;
    preset.name = "";
    preset.progression = "  Am   F:2  G/B  ";
    preset.voicing = "Jazz";
    preset.bassVoicing = "Bassist";
    preset.bodyVoicing = "Pianist";
    preset.shimmerVoicing = "guitarist";
    preset.bassLegato = true;
    preset.bodyLegato = false;
    preset.shimmerLegato = false;
    preset.bassAddOctave = true;
    preset.bassAddFifth = true;
    preset.bodyAddRoot = false;
    preset.bodyAddFifth = false;
    preset.bodyWithShimmer = true;
    preset.shimmerTopNote = true;
    preset.shimmerColorNotes = false;
    preset.bassOctave = 9;
    preset.bodyOctave = -9;
    preset.shimmerOctave = 3;
    preset.bpm = 92;

    const auto s = ChordPresetReading::sectionFromPreset (preset);
    // An explicitly empty name is not replaced by a default here.
    EXPECT_EQ (s.name, "");
    EXPECT_EQ (s.progression, marovane::normaliseProgressionText (preset.progression));
    // Normalising trims the ends and collapses runs of spaces: "  Am   F:2  G/B  " becomes "Am F:2
    // G/B".
    EXPECT_EQ (s.progression, "Am F:2 G/B");
    // The section's voicing follows bodyVoicing ("Pianist"), not the preset's own voicing field
    // ("Jazz").
    EXPECT_EQ (s.voicing, "Pianist");
    EXPECT_EQ (s.bassVoicing, "Bassist");
    EXPECT_EQ (s.bodyVoicing, "Pianist");
    // Voicing names are copied without case changes: "guitarist" stays lower case.
    EXPECT_EQ (s.shimmerVoicing, "guitarist");
    // bassMotion has no preset counterpart and keeps the SectionData default.
    EXPECT_EQ (s.bassMotion, SectionData().bassMotion);
    // baseOctave comes out as 3, unrelated to the preset's three octave fields.
    EXPECT_EQ (s.baseOctave, 3);
    // Flags are listed in the same order they were set above, so expected mirrors those
    // assignments.
    const bool flags[] = { s.arrangeBassLegato, s.arrangeBodyLegato, s.arrangeShimmerLegato,
                           s.arrangeBassAddOctave, s.arrangeBassAddFifth, s.arrangeBodyAddRoot,
                           s.arrangeBodyAddFifth, s.arrangeBodyWithShimmer, s.arrangeShimmerTopNoteEnabled,
                           s.arrangeShimmerColorNotesEnabled };
    const bool expected[] = { true, false, false, true, true, false, false, true, true, false };
    for (size_t i = 0; i < std::size (flags); ++i)
        EXPECT_EQ (flags[i], expected[i]) << "flag " << i;
    // Octave 9 comes out as 5 and -9 as -5, while 3 passes unchanged.
    EXPECT_EQ (s.bassOctave, 5);
    EXPECT_EQ (s.bodyOctave, -5);
    EXPECT_EQ (s.shimmerOctave, 3);
    // A positive bpm becomes text with a " BPM" suffix: 92 gives "92 BPM".
    EXPECT_EQ (s.suggestedBpm, "92 BPM");

    // A bpm of zero or below gives no suggested tempo at all.
    for (const auto bpm : { 0, -5 })
    {
        preset.bpm = bpm;
        EXPECT_EQ (ChordPresetReading::sectionFromPreset (preset).suggestedBpm, "") << bpm;
    }
}

// The root key is named as the key list names it: flats as sharps.
TEST (ChordPresetReading, OnlyALeadingNoteNameIsSplitOffTheScale)
{
    // A note name is split off only when it starts the text with an upper-case letter A to G,
    // optionally followed by # or b, and then a space. Flats come out as sharps, and Fb, Cb and E#
    // become E, B and F. A leading space, "H", "Am" or lower case leave the whole text as the
    // scale. After a split the rest is trimmed ("Bb  Minor " gives "Minor"); without one it is
    // kept verbatim.
    const struct
    {
        const char *text, *rootKey, *scale;
    } cases[] = {
        { "D Dorian", "D", "Dorian" },
        { "F# Hungarian Min.", "F#", "Hungarian Min." },
        { "Bb  Minor ", "A#", "Minor" },
        { "Bb Mixolydian", "A#", "Mixolydian" },
        { "Eb Dorian", "D#", "Dorian" },
        { "Db Major", "C#", "Major" },
        { "Gb Lydian", "F#", "Lydian" },
        { "Ab Minor", "G#", "Minor" },
        { "Fb Major", "E", "Major" },
        { "Cb Major", "B", "Major" },
        { "E# Minor", "F", "Minor" },
        { "Dorian", "", "Dorian" },
        { "Whole Tone", "", "Whole Tone" },
        { "Pent. Minor", "", "Pent. Minor" },
        { "Lydian Dom.", "", "Lydian Dom." },
        { " D Dorian", "", " D Dorian" },
        { "H Minor", "", "H Minor" },
        { "Am Minor", "", "Am Minor" },
        { "d dorian", "", "d dorian" },
        { "", "", "" },
    };
    for (const auto& c : cases)
    {
        ChordPreset preset;
        preset.progression = "Am";
        preset.scale = c.text;
        const auto s = ChordPresetReading::sectionFromPreset (preset);
        EXPECT_EQ (s.rootKey, c.rootKey) << "\"" << c.text << "\"";
        EXPECT_EQ (s.scale, c.scale) << "\"" << c.text << "\"";
    }
}
