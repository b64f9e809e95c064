// SPDX-License-Identifier: GPL-3.0-or-later
#include "MoodTestSupport.h"

#include "mood/MoodGenerator.h"
#include "mood/MoodTable.h"

#include <gtest/gtest.h>

using namespace marovane;
using SectionMode::SectionData;

// Checks the mood table and the arrangement presets through their public lookups: the name list
// with its separators, default bar counts and their rounding, descriptions and slash-chord texts
// by exact name, each mood's data against the engine's scale and quality tables, and which section
// fields applyArrangementPreset writes. The tests share no state; those that need a generator
// build their own with seed 1.
TEST (MoodTable, NamesListTheThreeGroupsWithSeparators)
{
    // The "---" separators split the list into groups of six, five and five, which gives the
    // sixteen names.
    const juce::StringArray expected { "Space", "Forest", "Water", "Desert", "Night", "Aurora", "---",
                                       "Tribal", "Meadow", "Fog", "Smoke", "Sands", "---",
                                       "Velvet", "Noir", "Rust", "Glass", "Ember" };
    EXPECT_EQ (MoodGenerator::getMoodNames(), expected);

    // The table holds exactly the sixteen names between the separators.
    ASSERT_EQ (moodTable().size(), 16u);
    // Separators are only list entries: findMood returns nullptr for "---" and for no other name.
    for (const auto& name : expected)
        EXPECT_EQ (findMood (name) != nullptr, name != "---") << name;
}

// Lookup is by exact name, so the separator, the empty name and a lower-case "space" all get the
// fallback of 16 bars.
TEST (MoodTable, DefaultBarsRoundEightMeanChordsToAUsualLength)
{
    const MoodGenerator generator (1);
    const std::vector<std::pair<const char*, int>> cases {
        { "Space", 32 },
        { "Forest", 16 },
        { "Water", 16 },
        { "Desert", 32 },
        { "Night", 32 },
        { "Aurora", 16 },
        { "Tribal", 12 },
        { "Meadow", 16 },
        { "Fog", 48 },
        { "Smoke", 16 },
        { "Sands", 24 },
        { "Velvet", 12 },
        { "Noir", 48 },
        { "Rust", 48 },
        { "Glass", 48 },
        { "Ember", 32 },
        { "---", 16 },
        { "", 16 },
        { "space", 16 },
    };
    for (const auto& [mood, bars] : cases)
        EXPECT_EQ (generator.getDefaultBars (mood), bars) << mood;
}

// The cases show the candidates 4, 8, 12, 16, 24, 32, 48 and 64. Values outside that range clamp
// to its ends: 2 and -3 give 4, and 500 gives 64.
TEST (MoodTable, DefaultBarsTiesKeepSixteenElseTheSmallerValue)
{
    // Worked ties: 14 is 2 from both 12 and 16 and gives 16, and 20 is 4 from both 16 and 24 and
    // also gives 16. 10 lies between 8 and 12 and gives the smaller 8. 40 lies between 32 and 48
    // and gives 32, and 56 gives 48, while 57 is nearer 64.
    const std::vector<std::pair<float, int>> cases {
        { 14.0f, 16 },
        { 20.0f, 16 },
        { 10.0f, 8 },
        { 28.0f, 24 },
        { 40.0f, 32 }, // ties
        { 36.0f, 32 },
        { 18.0f, 16 },
        { 12.0f, 12 },
        { 2.0f, 4 },
        { 6.0f, 4 },
        { 56.0f, 48 },
        { 57.0f, 64 },
        { 500.0f, 64 },
        { -3.0f, 4 },
    };
    for (const auto& [target, bars] : cases)
        EXPECT_EQ (nearestDefaultBars (target), bars) << target;
}

TEST (MoodTable, DescriptionsAndSlashChordTextsByExactName)
{
    const MoodGenerator generator (1);
    // A description is found only under the exact name. Another case or a separator gives the
    // empty string.
    EXPECT_EQ (generator.getDescription ("Noir"),
               "Think Orvantes noir: chromatic lounge tension, slow rain, dreamlike menace.");
    EXPECT_EQ (generator.getDescription ("noir"), "");
    EXPECT_EQ (generator.getDescription ("---"), "");

    EXPECT_EQ (MoodGenerator::getSlashChordText ("Rust"), "Slash Chords: Tonic Anchor - pins bass to prevent Locrian collapse.");
    // The general text is the fallback for any name without its own text, including a name in the
    // wrong case.
    const juce::String general ("Slash Chords: Uses a different bass note under the chord for deeper voice separation.");
    EXPECT_EQ (MoodGenerator::getSlashChordText ("---"), general);
    EXPECT_EQ (MoodGenerator::getSlashChordText (""), general);
    EXPECT_EQ (MoodGenerator::getSlashChordText ("RUST"), general);

    // Each table entry is keyed by its own name and has a text of its own, so none falls through
    // to the general text.
    for (const auto& [name, mood] : moodTable())
    {
        EXPECT_EQ (mood.name, name);
        EXPECT_TRUE (mood.description.startsWith ("Think ")) << name;
        EXPECT_NE (MoodGenerator::getSlashChordText (name), general) << name;
    }
}

// What the generator relies on and what the engine must be able to read: a
// slip in the data shows up here rather than as an unplayable chord.
TEST (MoodTable, EveryMoodIsUsableByTheGeneratorAndTheEngine)
{
    for (const auto& [name, mood] : moodTable())
    {
        // The trace names the mood in every failure from this loop.
        SCOPED_TRACE (name.toStdString());

        // The scale name is the engine's own, so a section keeps it as written.
        ASSERT_TRUE (scaleNames().contains (mood.scaleName));
        // The generator spells degrees with mood.scaleIntervals, so these intervals must match the
        // engine's scale of the same name.
        EXPECT_EQ (mood.scaleIntervals, findScale (mood.scaleName).intervals);
        // The scale's degree count is the exclusive upper bound for every degree checked below.
        const auto degrees = (int) mood.scaleIntervals.size();

        // voicingIndex must lie in 0 to 6.
        EXPECT_TRUE (juce::isPositiveAndBelow (mood.voicingIndex, 7));
        EXPECT_LT (mood.bpmMin, mood.bpmMax);
        for (const auto& key : mood.keys)
            EXPECT_GE (noteIndex (key), 0) << key;

        // Each length must be a positive whole number written plainly, so text such as "2.0" or
        // "0" fails.
        EXPECT_GE (mood.chordLengths.size(), 1);
        for (const auto& length : mood.chordLengths)
            EXPECT_TRUE (length == juce::String (length.getIntValue()) && length.getIntValue() > 0) << length;

        // A mood has three or four templates, and each one starts on degree 0.
        EXPECT_TRUE (mood.progressionTemplates.size() == 3 || mood.progressionTemplates.size() == 4);
        for (const auto& degreeList : mood.progressionTemplates)
        {
            ASSERT_FALSE (degreeList.empty());
            EXPECT_EQ (degreeList.front(), 0);
            for (const auto degree : degreeList)
                EXPECT_TRUE (juce::isPositiveAndBelow (degree, degrees)) << degree;
        }

        // Pools are keyed by degree. An empty quality stands for the plain triad, and any other
        // quality must be in the quality table.
        for (const auto& [degree, pool] : mood.chordPools)
        {
            EXPECT_TRUE (juce::isPositiveAndBelow (degree, degrees)) << degree;
            EXPECT_FALSE (pool.isEmpty());
            for (const auto& quality : pool)
                EXPECT_TRUE (quality.isEmpty() || findQualityIntervals (quality) != nullptr) << quality;
        }

        // A slash choice names a bass degree in the scale and a probability strictly between 0 and
        // 1.
        for (const auto& [degree, choices] : mood.slashRules)
        {
            EXPECT_TRUE (juce::isPositiveAndBelow (degree, degrees)) << degree;
            EXPECT_FALSE (choices.empty());
            for (const auto& choice : choices)
            {
                EXPECT_TRUE (juce::isPositiveAndBelow (choice.bassDegree, degrees));
                EXPECT_TRUE (choice.probability > 0.0f && choice.probability < 1.0f);
            }
        }
    }
}

// Pools keep their written order, and StringArray equality depends on order. That is why the empty
// quality sits first in one pool and last in the other.
TEST (MoodTable, TwoPoolsHoldThePlainMajorTriad)
{
    ASSERT_NE (findMood ("Tribal"), nullptr);
    ASSERT_NE (findMood ("Meadow"), nullptr);
    EXPECT_EQ (findMood ("Tribal")->chordPools.at (1), juce::StringArray ("", "6", "add9"));
    EXPECT_EQ (findMood ("Meadow")->chordPools.at (0), juce::StringArray ("add9", "6", ""));

    // Degrees without chords have no entry at all.
    EXPECT_EQ (findMood ("Tribal")->chordPools.count (3), 0u);
    // A degree with no slash rules is left out of the map, just like a degree with no chord pool.
    EXPECT_EQ (findMood ("Fog")->slashRules.count (3), 0u);
}

//==============================================================================
TEST (ArrangementPreset, MoodsChangeTheirFieldsOverTheBase)
{
    // The base is a default section with colour notes on. Every preset starts from this, and
    // unknown names yield it unchanged.
    SectionData base;
    base.arrangeShimmerColorNotesEnabled = true;

    // Each mood's expected section lists only the fields that differ from the base.
    auto fog = base;
    fog.bassMotion = "Strict";

    auto tribal = base;
    tribal.bassMotion = "Moving";
    tribal.arrangeBodyLegato = false;
    tribal.arrangeShimmerLegato = false;
    tribal.arrangeBassAddOctave = true;
    tribal.arrangeBassAddFifth = true;
    tribal.arrangeShimmerTopNoteEnabled = true;

    auto ember = base;
    ember.bassMotion = "Moving";
    ember.arrangeBassAddOctave = true;
    ember.bassOctave = -1;

    auto space = base;
    space.bassMotion = "Strict";
    space.arrangeShimmerTopNoteEnabled = true;
    space.bassOctave = -1;

    auto rust = base;
    rust.arrangeBassAddOctave = true;
    rust.arrangeBassAddFifth = true;
    rust.arrangeShimmerTopNoteEnabled = true;

    // Start from a section whose arrangement differs everywhere: the preset
    // writes every arrangement field, whatever was there.
    SectionData messy;
    // Every arrangement field and octave here differs from the base. Any field the preset failed
    // to write would therefore show up in the comparison.
    messy.bassMotion = "Moving";
    messy.arrangeBassLegato = true;
    messy.arrangeBodyLegato = false;
    messy.arrangeShimmerLegato = false;
    messy.arrangeBassAddOctave = true;
    messy.arrangeBassAddFifth = true;
    messy.arrangeBodyAddRoot = false;
    messy.arrangeBodyAddFifth = false;
    messy.arrangeBodyWithShimmer = true;
    messy.arrangeShimmerTopNoteEnabled = true;
    messy.arrangeShimmerColorNotesEnabled = false;
    messy.bassOctave = 3;
    messy.bodyOctave = -2;
    messy.shimmerOctave = 4;

    // An unknown name, the separator and the lower-case "fog" all reset the section to the base.
    const std::vector<std::pair<const char*, SectionData>> cases {
        { "Fog", fog },
        { "Tribal", tribal },
        { "Ember", ember },
        { "Space", space },
        { "Rust", rust },
        { "Unknown", base },
        { "---", base },
        { "fog", base },
    };
    for (const auto& [mood, expected] : cases)
    {
        auto section = messy;
        applyArrangementPreset (mood, section);
        // sameContent compares the whole section, so stray changes count as failures too.
        EXPECT_PRED_FORMAT2 (sameContent, section, expected) << mood;
    }
}

// Each real mood's preset sets the shimmer flags to one of two modes and resets the body and
// shimmer octaves.
TEST (ArrangementPreset, ShimmerModesOfEveryMood)
{
    for (const auto& name : MoodGenerator::getMoodNames())
    {
        if (name == "---")
            continue;

        SectionData section;
        applyArrangementPreset (name, section);
        const auto mode = SectionMode::shimmerFlagsToMode (section.arrangeShimmerTopNoteEnabled,
                                                           section.arrangeShimmerColorNotesEnabled);
        // These five moods use colour notes without the top note. All the others use halo.
        const auto colourOnly = juce::StringArray ("Fog", "Velvet", "Noir", "Glass", "Ember").contains (name);
        EXPECT_EQ (mode, colourOnly ? SectionMode::shimmerColor : SectionMode::shimmerHalo) << name;
        EXPECT_EQ (section.bodyOctave, 0) << name;
        EXPECT_EQ (section.shimmerOctave, 1) << name;
    }
}

// The preset should touch only arrangement fields. Every other field set here must come through
// unchanged.
TEST (ArrangementPreset, LeavesTheOtherFieldsAlone)
{
    SectionData section;
    section.name = "Verse";
    section.progression = "Am F";
    section.voicing = section.bassVoicing = section.bodyVoicing = section.shimmerVoicing = "Jazz";
    section.baseOctave = 5;
    section.scale = "Dorian";
    section.rootKey = "E";
    section.suggestedBpm = "99 BPM";

    auto changed = section;
    // Night writes the arrangement fields, as the checks on bassOctave and arrangeBassAddOctave
    // below confirm.
    applyArrangementPreset ("Night", changed);

    EXPECT_EQ (changed.name, section.name);
    EXPECT_EQ (changed.progression, section.progression);
    EXPECT_EQ (changed.voicing, section.voicing);
    EXPECT_EQ (changed.bassVoicing, section.bassVoicing);
    EXPECT_EQ (changed.bodyVoicing, section.bodyVoicing);
    EXPECT_EQ (changed.shimmerVoicing, section.shimmerVoicing);
    EXPECT_EQ (changed.baseOctave, section.baseOctave);
    EXPECT_EQ (changed.scale, section.scale);
    EXPECT_EQ (changed.rootKey, section.rootKey);
    EXPECT_EQ (changed.suggestedBpm, section.suggestedBpm);
    EXPECT_TRUE (changed.arrangeBassAddOctave);
    EXPECT_EQ (changed.bassOctave, -1);
}
