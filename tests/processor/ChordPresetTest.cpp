// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonTestSupport.h"
#include "processor/exchange/ChordPreset.h"

#include <gtest/gtest.h>

using namespace marovane;

namespace
{
// Parses the JSON text and expects readChordPreset to accept it; on a failure the test records the
// input and the error but still returns the preset as it stands, so later checks run on it.
ChordPreset read (const juce::String& json)
{
    ChordPreset preset;
    juce::String error;
    EXPECT_TRUE (readChordPreset (parseJson (json), preset, error)) << json << ": " << error;
    return preset;
}

// Takes an already parsed value, so cases can pass top-level values that are not objects; it
// expects the reader to refuse and returns the message it gave.
juce::String errorOf (const juce::var& json)
{
    ChordPreset preset;
    juce::String error;
    EXPECT_FALSE (readChordPreset (json, preset, error));
    return error;
}

// The list that every unknown-voicing message ends with, for "voicing" and for each layer's own
// key alike.
const juce::String validVoicings = "Valid: None, First Inversion, Smooth, Guitarist, Pianist, Bassist, Jazz";
}

// The preset equals a default-constructed one except for the progression, which is trimmed: "  C G
// Am F " becomes "C G Am F".
TEST (ChordPresetReader, ProgressionAloneGivesTheDefaults)
{
    ChordPreset expected;
    expected.progression = "C G Am F";

    const auto preset = read (R"({ "progression": "  C G Am F " })");
    EXPECT_EQ (preset, expected);
    EXPECT_EQ (preset.name, "Custom");
    EXPECT_EQ (preset.bpm, 0);
    EXPECT_EQ (preset.shimmerOctave, 1);
}

// Each top-level value that is not an object gives one message. Keys are case-sensitive, so
// "Progression" counts as missing. Blank, empty and null progressions all count as empty. Voicing
// names are not trimmed ("Pianist " fails), and each message quotes the value exactly as written.
TEST (ChordPresetReader, Errors)
{
    struct Case
    {
        juce::var json;
        juce::String error;
    };
    const Case cases[] = {
        { parseJson ("[ { \"progression\": \"C\" } ]"), "JSON must be an object." },
        { juce::var ("C G Am F"), "JSON must be an object." },
        { juce::var(), "JSON must be an object." },
        { juce::var (12), "JSON must be an object." },
        { parseJson ("{ \"name\": \"X\", \"voicing\": \"Strum\" }"), "Missing required field: \"progression\"." },
        { parseJson ("{ \"Progression\": \"C\" }"), "Missing required field: \"progression\"." },
        { parseJson ("{ \"progression\": \"   \" }"), "\"progression\" must not be empty." },
        { parseJson ("{ \"progression\": \"\", \"bpm\": 90 }"), "\"progression\" must not be empty." },
        { parseJson ("{ \"progression\": null }"), "\"progression\" must not be empty." },
        { parseJson ("{ \"progression\": \"C\", \"voicing\": \"Strum\" }"), "Unknown voicing: \"Strum\". " + validVoicings },
        { parseJson ("{ \"progression\": \"C\", \"bass_voicing\": \"\" }"), "Unknown bass_voicing: \"\". " + validVoicings },
        { parseJson ("{ \"progression\": \"C\", \"body_voicing\": \"Pianist \" }"), "Unknown body_voicing: \"Pianist \". " + validVoicings },
        { parseJson ("{ \"progression\": \"C\", \"shimmer_voicing\": \"Halo\" }"), "Unknown shimmer_voicing: \"Halo\". " + validVoicings },
        { parseJson ("{ \"progression\": \"C\", \"arrangement\": { \"shimmer_mode\": \"Sparkle\" } }"),
          "Unknown shimmer_mode: \"Sparkle\". Valid: Off, Top, Color, Halo" },
        { parseJson ("{ \"progression\": \"C\", \"arrangement\": { \"shimmer_mode\": \" Top2 \" } }"),
          "Unknown shimmer_mode: \" Top2 \". Valid: Off, Top, Color, Halo" },
    };

    // On a mismatch the input is printed as JSON, since some cases are built values with no source
    // text.
    for (const auto& c : cases)
        EXPECT_EQ (errorOf (c.json), c.error) << juce::JSON::toString (c.json, true);
}

// The name and scale are copied untouched, inner spaces included. The bpm is read as a number:
// 97.9 truncates to 97, "98 BPM" gives its leading 98, 1e40 saturates at INT_MAX, and negatives
// pass unchecked.
TEST (ChordPresetReader, NameScaleAndBpmAreKeptAsGiven)
{
    const auto preset = read (R"({ "progression": "Am F", "name": " Night Drive ", "scale": " a  minor ", "bpm": 250 })");
    EXPECT_EQ (preset.name, " Night Drive ");
    EXPECT_EQ (preset.scale, " a  minor "); // whole, not split, not checked
    EXPECT_EQ (preset.bpm, 250);

    EXPECT_EQ (read (R"({ "progression": "C", "bpm": -5 })").bpm, -5);
    EXPECT_EQ (read (R"({ "progression": "C", "bpm": 0 })").bpm, 0);
    EXPECT_EQ (read (R"({ "progression": "C", "bpm": 97.9 })").bpm, 97);
    EXPECT_EQ (read (R"({ "progression": "C", "bpm": "98 BPM" })").bpm, 98);
    EXPECT_EQ (read (R"({ "progression": "C", "bpm": 1e40 })").bpm, std::numeric_limits<int>::max());
}

// "voicing" alone fills all three layers. With a body voicing as well, preset.voicing takes the
// body's value, bass inherits "voicing" and shimmer keeps its own. With only bass_voicing, voicing
// stays at its default "Smooth". Case is kept as written.
TEST (ChordPresetReader, Voicings)
{
    auto preset = read (R"({ "progression": "C", "voicing": "jazz" })");
    EXPECT_EQ (preset.voicing, "jazz");
    EXPECT_EQ (preset.bassVoicing, "jazz");
    EXPECT_EQ (preset.bodyVoicing, "jazz");
    EXPECT_EQ (preset.shimmerVoicing, "jazz");

    preset = read (R"({ "progression": "C", "voicing": "Jazz", "body_voicing": "pianist", "shimmer_voicing": "NONE" })");
    EXPECT_EQ (preset.voicing, "pianist");
    EXPECT_EQ (preset.bassVoicing, "Jazz");
    EXPECT_EQ (preset.bodyVoicing, "pianist");
    EXPECT_EQ (preset.shimmerVoicing, "NONE");

    preset = read (R"({ "progression": "C", "bass_voicing": "First Inversion" })");
    EXPECT_EQ (preset.bassVoicing, "First Inversion");
    EXPECT_EQ (preset.voicing, "Smooth");
}

// The mode sets two flags: Top sets the top note only, Color sets the colour notes only, Halo sets
// both and Off sets neither. Names are trimmed and matched without regard to case.
TEST (ChordPresetReader, ShimmerModeNames)
{
    struct Case
    {
        const char* mode;
        bool top, colour;
    };
    const Case cases[] = {
        { "Off", false, false },
        { "Top", true, false },
        { "Color", false, true },
        { "Halo", true, true },
        { "color", false, true },
        { "  HALO\t", true, true },
        { "top", true, false },
        { "off", false, false },
    };

    for (const auto& c : cases)
    {
        const auto preset = read (juce::String (R"({ "progression": "C", "arrangement": { "shimmer_mode": ")") + c.mode + "\" } }");
        EXPECT_EQ (preset.shimmerTopNote, c.top) << c.mode;
        EXPECT_EQ (preset.shimmerColorNotes, c.colour) << c.mode;
    }
}

// Switches accept true, 1 and the text "true". Octaves are truncated and clamped: bass 7 becomes
// 4, shimmer -9 becomes -4, and body -2.5 becomes -2.
TEST (ChordPresetReader, ArrangementSwitchesAndOctaves)
{
    const auto preset = read (R"({ "progression": "C", "arrangement": {
        "bass_legato": true, "body_legato": false, "shimmer_legato": 0,
        "bass_add_octave": 1, "bass_add_fifth": "true", "body_add_root": false,
        "body_add_fifth": false, "body_with_shimmer": true,
        "bass_octave": 7, "body_octave": -2.5, "shimmer_octave": -9 } })");

    EXPECT_TRUE (preset.bassLegato);
    EXPECT_FALSE (preset.bodyLegato);
    EXPECT_FALSE (preset.shimmerLegato);
    EXPECT_TRUE (preset.bassAddOctave);
    EXPECT_TRUE (preset.bassAddFifth);
    EXPECT_FALSE (preset.bodyAddRoot);
    EXPECT_FALSE (preset.bodyAddFifth);
    EXPECT_TRUE (preset.bodyWithShimmer);
    EXPECT_EQ (preset.bassOctave, 4);
    EXPECT_EQ (preset.bodyOctave, -2);
    EXPECT_EQ (preset.shimmerOctave, -4);
}

// An arrangement that is a string or an array is skipped without an error, leaving every default.
TEST (ChordPresetReader, ArrangementThatIsNoObjectIsIgnored)
{
    ChordPreset expected;
    expected.progression = "C";

    EXPECT_EQ (read (R"({ "progression": "C", "arrangement": "Halo" })"), expected);
    EXPECT_EQ (read (R"({ "progression": "C", "arrangement": [ { "bass_octave": 2 } ] })"), expected);
}

// Checks run in a fixed order whatever the key order in the JSON: progression, voicing, bass,
// body, shimmer, then shimmer_mode. The first one that fails is the only error reported.
TEST (ChordPresetReader, FirstFailingKeyInReadingOrder)
{
    // progression, then the voicings ("voicing" first), then the shimmer mode.
    EXPECT_EQ (errorOf (parseJson (R"({ "progression": " ", "voicing": "x", "arrangement": { "shimmer_mode": "y" } })")),
               "\"progression\" must not be empty.");
    // shimmer_voicing comes first in the text, but "voicing" is checked before it.
    EXPECT_EQ (errorOf (parseJson (R"({ "shimmer_voicing": "x", "progression": "C", "voicing": "y", "arrangement": { "shimmer_mode": "z" } })")),
               "Unknown voicing: \"y\". " + validVoicings);
    EXPECT_EQ (errorOf (parseJson (R"({ "progression": "C", "shimmer_voicing": "x", "bass_voicing": "y" })")),
               "Unknown bass_voicing: \"y\". " + validVoicings);
    // A valid "voicing" passes, so the failing body voicing is what gets reported.
    EXPECT_EQ (errorOf (parseJson (R"({ "progression": "C", "voicing": "Jazz", "body_voicing": "Jaz", "arrangement": { "shimmer_mode": "z" } })")),
               "Unknown body_voicing: \"Jaz\". " + validVoicings);
    // A null shimmer_mode is not skipped; it is refused as the empty text.
    EXPECT_EQ (errorOf (parseJson (R"({ "progression": "C", "arrangement": { "shimmer_mode": null, "bass_octave": 2 } })")),
               "Unknown shimmer_mode: \"\". Valid: Off, Top, Color, Halo");
}
