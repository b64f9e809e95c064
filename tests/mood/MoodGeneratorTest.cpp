// SPDX-License-Identifier: GPL-3.0-or-later
#include "MoodTestSupport.h"

#include "mood/MoodGenerator.h"
#include "mood/MoodTokens.h"

#include <gtest/gtest.h>

using namespace marovane;
using SectionMode::SectionData;

namespace
{
const MoodOptions noOptions {};
const MoodOptions allDevices { true, true, true, true };
}

//==============================================================================
// Progressions worked out by hand from the draw order. The engine outputs are
// those of the standard 32-bit Mersenne Twister for the seed (taken from an
// independent implementation). An index over n entries is (x * n) >> 32 for
// an output x; none of the draws below leaves a low half under n, so none is
// drawn again. A real is the output's upper 24 bits over 2^24.

TEST (MoodProgression, SpaceInCWithoutOptions)
{
    // Seed 42 outputs: 1608637542, 3421126067, 4083286876, 787846414,
    // 3143890026, 3348747335, 2571218620, 2563451924, 670094950, 1914837113,
    // 669991378. C Lydian: C D E F# G A B.
    //  template 1608637542 x 3 -> 1: 0 5 4 1; quarter = 4
    //  C  pool 4 3421126067 x 4 -> 3 sus2,  length 4083286876 x 4 -> 3 "8" cut to "4"
    //  A  pool 2  787846414 x 2 -> 0 m7,    length 3143890026 x 4 -> 2 "2"
    //  G  pool 4 3348747335 x 4 -> 3 sus4,  length 2571218620 x 4 -> 2 "2"
    //  D  pool 2 2563451924 x 2 -> 1 sus4,  length  670094950 x 4 -> 0 "4"
    //  C  pool 4 1914837113 x 4 -> 1 maj7,  length  669991378 x 4 -> 0 "4", 16 bars reached
    // No option is on, so no device or slash draw happens.
    MoodGenerator generator (42);
    EXPECT_EQ (generator.generateProgression ("Space", "C", 16, noOptions),
               "Csus2:4 Am7:2 Gsus4:2 Dsus4:4 Cmaj7:4");
}

TEST (MoodProgression, ForestInDWithEveryOption)
{
    // Seed 42 outputs as above, then 429389014, 249467210, 1972458954,
    // 3720198231, 1433267572. D Dorian: D E F G A B C.
    //  template 1608637542 x 4 -> 1: 0 6 3 4; quarter = 2
    //  D  pool 3 3421126067 x 3 -> 2 m(add9); first chord, no device;
    //     length 4083286876 x 4 -> 3 "1"; degree 0 has no slash rule
    //  C  pool 2 787846414 (drawn, replaced): queued {V/V} -> E, dominant
    //     qualities in the pools [7, 9, 7sus4], 3143890026 x 3 -> 2 "7sus4";
    //     length 3348747335 x 4 -> 3 "1"
    //  G  pool 3 2571218620 (drawn, replaced): queued {TT} -> D#,
    //     2563451924 x 3 -> 1 "9"; length 670094950 x 4 -> 0 "2"
    //  A  pool 2 1914837113 (drawn, replaced): queued {CM}, D# is none of
    //     F F# A# B, 669991378 x 4 -> 0: +3 F; mediant qualities in the pools
    //     [m7, m9, maj7, maj9, 6], 429389014 x 5 -> 0 "m7";
    //     length 249467210 x 4 -> 0 "2"
    //  D  pool 3 1972458954 x 3 -> 1 m9; device chance 3720198231 -> 0.866,
    //     none; length 1433267572 x 4 -> 1 "2"; degree 0 has no slash rule.
    //     8 bars reached
    MoodGenerator generator (42);
    EXPECT_EQ (generator.generateProgression ("Forest", "D", 8, allDevices),
               "Dm(add9):1 E7sus4{V/V}:1 D#9{TT}:2 Fm7{CM}:2 Dm9:2");
}

TEST (MoodProgression, GlassInFSharpWithARareMediantAndASlashBass)
{
    // Seed 192 outputs: 3252577378, 463204295, 1571707769, 2048762166,
    // 1817809003, 4037281064, 4002688958, 136260281, 251382728, 1878641655,
    // 1915497337, 2853009396, 1327969684, 2796582424, 739608166.
    // F# whole tone: F# G# A# C D E; quarter = 3.
    //  template 3252577378 x 3 -> 2: 0 4 3 1
    //  F# pool 2 463204295 x 2 -> 0 7#5; length 1571707769 x 4 -> 1 "4" cut to "3"
    //  D  pool 2 2048762166 (drawn, replaced): queued {CM}, F# is none of
    //     A A# D D#, 1817809003 x 4 -> 1: +4 A#; no mediant quality in the
    //     pools: "maj7"; length 4037281064 x 4 -> 3 "4" cut to "3"
    //  C  pool 2 4002688958 (drawn, replaced): device chance 136260281 ->
    //     0.032 < 0.06; 251382728 -> 0.059 x 0.15 picks {CM}; A# drops +4,
    //     [3, 8, 9] 1878641655 x 3 -> 1: +8 D, "maj7";
    //     length 1915497337 x 4 -> 1 "4" cut to "3"
    //  G# pool 2 2853009396 x 2 -> 1 9#5; chance 1327969684 -> 0.309, none;
    //     length 2796582424 x 4 -> 2 "8" cut to "3"; slash 739608166 -> 0.172,
    //     below 0.3: bass degree 5 E. 12 bars reached
    MoodGenerator generator (192);
    EXPECT_EQ (generator.generateProgression ("Glass", "F#", 12, { false, false, true, true }),
               "F#7#5:3 A#maj7{CM}:3 Dmaj7{CM}:3 G#9#5/E:3");
}

TEST (MoodProgression, TheSeedFixesTheResult)
{
    MoodGenerator first (7);
    MoodGenerator second (7);
    const auto a = first.generateProgression ("Noir", "G", 48, allDevices);
    EXPECT_EQ (second.generateProgression ("Noir", "G", 48, allDevices), a);
    EXPECT_NE (first.generateProgression ("Noir", "G", 48, allDevices), a); // the engine moved on

    first.reseed (7);
    EXPECT_EQ (first.generateProgression ("Noir", "G", 48, allDevices), a);

    // Two generators seeded by the platform give different material.
    MoodGenerator unseeded1, unseeded2;
    juce::String p1, p2;
    for (int i = 0; i < 4; ++i)
    {
        p1 << unseeded1.generateProgression ("Space", "C", 128, allDevices);
        p2 << unseeded2.generateProgression ("Space", "C", 128, allDevices);
    }
    EXPECT_NE (p1, p2);
}

TEST (MoodProgression, UnknownMoodsUseSpaceAndEmptyRequestsGiveNothing)
{
    for (const auto* name : { "Mystery", "", "---", "space" })
    {
        MoodGenerator a (99), b (99);
        EXPECT_EQ (a.generateProgression (name, "E", 24, allDevices), b.generateProgression ("Space", "E", 24, allDevices))
            << name;
    }

    MoodGenerator generator (1);
    EXPECT_EQ (generator.generateProgression ("Forest", "D", 0, allDevices), "");
    EXPECT_EQ (generator.generateProgression ("Forest", "D", -8, allDevices), "");

    // An empty request still draws its template, like any other.
    MoodGenerator skipped (42);
    skipped.generateProgression ("Space", "C", 0, noOptions);
    MoodGenerator fresh (42);
    fresh.generateProgression ("Space", "C", 0, noOptions);
    fresh.generateProgression ("Space", "C", 0, noOptions);
    EXPECT_EQ (skipped.generateProgression ("Space", "C", 0, noOptions), "");
    EXPECT_EQ (skipped.generateProgression ("Space", "C", 16, noOptions),
               fresh.generateProgression ("Space", "C", 16, noOptions));
}

//==============================================================================
TEST (MoodProgression, EnabledDevicesFollowTheFirstChordInOrder)
{
    struct Case
    {
        MoodOptions options;
        std::vector<const char*> markers; // of the first four chords
    };
    const std::vector<Case> cases {
        { allDevices, { "", "{V/V}", "{TT}", "{CM}" } },
        { { true, false, false, false }, { "", "{V/V}" } },
        { { false, true, false, false }, { "", "{TT}" } },
        { { false, false, true, false }, { "", "{CM}" } },
        { { false, true, true, false }, { "", "{TT}", "{CM}" } },
        { { true, false, true, true }, { "", "{V/V}", "{CM}" } },
    };

    for (const auto& c : cases)
    {
        for (std::uint32_t seed = 0; seed < 20; ++seed)
        {
            MoodGenerator generator (seed);
            const auto tokens = splitProgression (generator.generateProgression ("Water", "A#", 16, c.options));
            ASSERT_GE (tokens.size(), c.markers.size());
            for (size_t i = 0; i < c.markers.size(); ++i)
                EXPECT_EQ (tokens[i].marker, c.markers[i]) << "seed " << seed << " chord " << i;
        }
    }
}

TEST (MoodProgression, DeviceChordsTakeTheirRootsFromTheKeyAndQualitiesFromThePools)
{
    struct Case
    {
        const char* mood;
        const char* key;
        juce::StringArray dominant; // the chords {V/V} and {TT} may use
        juce::StringArray mediant;  // the chords {CM} may use
    };
    const std::vector<Case> cases {
        { "Space", "C", { "9" }, { "maj9", "maj7", "m7", "m9" } },
        { "Tribal", "A", { "7" }, { "m7", "6" } },
        { "Glass", "F#", { "7#5", "9#5" }, { "maj7" } },
        { "Velvet", "D#", { "7sus4", "9sus4", "7", "9", "13", "7alt" }, { "mM7", "m(maj9)", "m7", "maj7#5", "maj9#5", "maj13(#5)" } },
    };

    for (const auto& c : cases)
    {
        const auto k = moodNoteIndex (c.key);
        int mediants = 0;
        for (std::uint32_t seed = 0; seed < 200; ++seed)
        {
            MoodGenerator generator (seed);
            const auto tokens = splitProgression (generator.generateProgression (c.mood, c.key, 64, allDevices));
            for (size_t i = 0; i < tokens.size(); ++i)
            {
                const auto& t = tokens[i];
                SCOPED_TRACE (juce::String (c.mood) + " seed " + juce::String (seed) + " " + t.text);
                if (t.marker.isEmpty())
                    continue;

                EXPECT_GT (i, 0u);
                EXPECT_EQ (t.bass, ""); // devices never get a slash bass
                if (t.marker == "{V/V}" || t.marker == "{TT}")
                {
                    EXPECT_EQ (t.root, moodNoteName (k + (t.marker == "{V/V}" ? 2 : 1)));
                    EXPECT_TRUE (c.dominant.contains (t.quality));
                }
                else
                {
                    ASSERT_EQ (t.marker, "{CM}");
                    ++mediants;
                    const auto interval = (moodNoteIndex (t.root) - k + 12) % 12;
                    EXPECT_TRUE (interval == 3 || interval == 4 || interval == 8 || interval == 9);
                    EXPECT_NE (t.root, tokens[i - 1].root);
                    EXPECT_TRUE (c.mediant.contains (t.quality));
                }
            }
        }
        EXPECT_GT (mediants, 200) << c.mood; // the queued one and some rare ones
    }

    // In C, Space's only dominant quality is the ninth.
    MoodGenerator generator (3);
    const auto tokens = splitProgression (generator.generateProgression ("Space", "C", 32, allDevices));
    EXPECT_EQ (tokens[1].text.upToFirstOccurrenceOf (":", false, false), "D9{V/V}");
    EXPECT_EQ (tokens[2].text.upToFirstOccurrenceOf (":", false, false), "C#9{TT}");
}

TEST (MoodProgression, SlashBassesFollowTheMoodsRulesAndNeverNameTheRoot)
{
    // Desert in E: degree 1 (F) takes the tonic under it 45 % of the time,
    // degree 0 never has a slash. Without the option nothing gets one.
    int slashed = 0, candidates = 0;
    for (std::uint32_t seed = 0; seed < 300; ++seed)
    {
        MoodGenerator withSlash (seed), without (seed);
        for (const auto& t : splitProgression (withSlash.generateProgression ("Desert", "E", 32, { false, false, false, true })))
        {
            if (t.root == "F")
            {
                ++candidates;
                if (t.bass.isNotEmpty())
                {
                    ++slashed;
                    EXPECT_EQ (t.bass, "E");
                }
            }
            else if (t.root == "E")
            {
                EXPECT_EQ (t.bass, "");
            }
            EXPECT_NE (t.bass, t.root);
        }
        for (const auto& t : splitProgression (without.generateProgression ("Desert", "E", 32, noOptions)))
            EXPECT_EQ (t.bass, "");
    }
    ASSERT_GT (candidates, 200);
    EXPECT_NEAR ((double) slashed / candidates, 0.45, 0.08);
}

//==============================================================================
TEST (MoodProgression, NoChordIsLongerThanAQuarterOfTheRequest)
{
    struct Case
    {
        int bars;
        const char* longest;
    };
    const std::vector<Case> cases { { 1, "0.25" }, { 3, "0.75" }, { 4, "1" }, { 5, "1.25" }, { 6, "1.5" }, { 10, "2.5" }, { 13, "3.25" } };

    for (const auto& c : cases)
    {
        juce::StringArray seen;
        for (std::uint32_t seed = 0; seed < 40; ++seed)
        {
            MoodGenerator generator (seed);
            double total = 0.0;
            for (const auto& t : splitProgression (generator.generateProgression ("Space", "G", c.bars, allDevices)))
            {
                EXPECT_LE (t.bars, c.bars * 0.25) << t.text;
                EXPECT_EQ (t.length, formatMoodLength ((float) t.bars)) << t.text;
                seen.addIfNotAlreadyThere (t.length);
                total += t.bars;
            }
            EXPECT_EQ (total, c.bars) << "seed " << seed;
        }
        // Space's shortest length is 2 bars: every request up to 8 bars is cut.
        EXPECT_TRUE (seen.contains (c.longest)) << c.bars << ": " << seen.joinIntoString (" ");
    }
}

TEST (MoodProgression, LengthsKeepTheTableTextAndCutTheLastChordToTheRemainder)
{
    // Forest's lengths are 2, 2, 4 and 1; a quarter of 17 bars cuts none.
    juce::StringArray lastLengths;
    for (std::uint32_t seed = 0; seed < 100; ++seed)
    {
        MoodGenerator generator (seed);
        const auto tokens = splitProgression (generator.generateProgression ("Forest", "A", 17, noOptions));
        double total = 0.0;
        for (size_t i = 0; i + 1 < tokens.size(); ++i)
        {
            EXPECT_TRUE (juce::StringArray ("1", "2", "4").contains (tokens[i].length)) << tokens[i].text;
            total += tokens[i].bars;
        }
        lastLengths.addIfNotAlreadyThere (tokens.back().length);
        EXPECT_EQ (total + tokens.back().bars, 17.0);
    }
    lastLengths.sort (false);
    EXPECT_EQ (lastLengths, juce::StringArray ("1", "2", "3", "4")); // "3" only as the cut remainder
}

TEST (MoodProgression, SixtyFourChordsAtMost)
{
    // Tribal's chords last one or two bars: 128 bars need more than 64 of
    // them unless every one draws 2.
    for (std::uint32_t seed = 0; seed < 10; ++seed)
    {
        MoodGenerator generator (seed);
        const auto tokens = splitProgression (generator.generateProgression ("Tribal", "D", 128, allDevices));
        EXPECT_EQ (tokens.size(), 64u);
        double total = 0.0;
        for (const auto& t : tokens)
            total += t.bars;
        EXPECT_LT (total, 128.0);
        EXPECT_GE (total, 64.0);
    }

    // Space's long chords reach 128 bars well within the limit.
    MoodGenerator generator (5);
    const auto tokens = splitProgression (generator.generateProgression ("Space", "D", 128, allDevices));
    EXPECT_LT (tokens.size(), 64u);
}

//==============================================================================
namespace
{
SectionData expectedSection (const juce::String& name, const juce::String& progression, const juce::String& voicing,
                             const juce::String& scale, const juce::String& key, const juce::String& tempo)
{
    SectionData s;
    s.name = name;
    s.progression = progression;
    s.voicing = s.bassVoicing = s.bodyVoicing = s.shimmerVoicing = voicing;
    s.baseOctave = 3;
    s.scale = scale;
    s.rootKey = key;
    s.suggestedBpm = tempo;
    s.arrangeShimmerColorNotesEnabled = true;
    return s;
}
}

TEST (MoodSection, CarriesTheMoodsVoicingScaleTempoArrangementAndRegister)
{
    // Forest: Smooth, register 3, Halo.
    {
        MoodGenerator generator (42);
        auto expected = expectedSection ("Forest", "Dm(add9):1 E7sus4{V/V}:1 D#9{TT}:2 Fm7{CM}:2 Dm9:2",
                                         "Smooth", "Dorian", "D", "70-95 BPM");
        expected.arrangeShimmerTopNoteEnabled = true;
        EXPECT_PRED_FORMAT2 (sameContent, generator.makeSection ("Forest", "D", 8, allDevices), expected);
    }

    // Tribal: Pianist, register 2 lowers every layer.
    {
        MoodGenerator generator (8), reference (8);
        auto expected = expectedSection ("Tribal", reference.generateProgression ("Tribal", "E", 12, noOptions),
                                         "Pianist", "Pent. Minor", "E", "90-120 BPM");
        expected.bassMotion = "Moving";
        expected.arrangeBodyLegato = false;
        expected.arrangeShimmerLegato = false;
        expected.arrangeBassAddOctave = true;
        expected.arrangeBassAddFifth = true;
        expected.arrangeShimmerTopNoteEnabled = true;
        expected.bassOctave = -1;
        expected.bodyOctave = -1;
        expected.shimmerOctave = 0;
        EXPECT_PRED_FORMAT2 (sameContent, generator.makeSection ("Tribal", "E", 12, noOptions), expected);
    }

    // Velvet: Jazz, Color, the bass an octave down.
    {
        MoodGenerator generator (9), reference (9);
        auto expected = expectedSection ("Velvet", reference.generateProgression ("Velvet", "C", 12, allDevices),
                                         "Jazz", "Melodic Min.", "C", "118-128 BPM");
        expected.bassMotion = "Moving";
        expected.arrangeBassAddOctave = true;
        expected.bassOctave = -1;
        EXPECT_PRED_FORMAT2 (sameContent, generator.makeSection ("Velvet", "C", 12, allDevices), expected);
    }

    // Space in D#.
    {
        MoodGenerator generator (1);
        const auto section = generator.makeSection ("Space", "D#", 32, noOptions);
        EXPECT_EQ (section.scale, "Lydian");
        EXPECT_EQ (section.rootKey, "D#");
        EXPECT_EQ (section.suggestedBpm, "60-80 BPM");
        EXPECT_EQ (section.bodyVoicing, "Bassist");
    }
}

TEST (MoodSection, RegistersMoveEveryLayerOctave)
{
    // The preset's offsets (bass, body, shimmer) moved by the register - 3.
    const std::vector<std::tuple<const char*, int, int, int>> cases {
        { "Night", -2, -1, 0 },
        { "Tribal", -1, -1, 0 },
        { "Fog", -1, -1, 0 },
        { "Rust", -1, -1, 0 },
        { "Aurora", 1, 1, 2 },
        { "Meadow", 1, 1, 2 },
        { "Glass", 1, 1, 2 },
        { "Space", -1, 0, 1 },
        { "Ember", -1, 0, 1 },
        { "Forest", 0, 0, 1 },
    };
    MoodGenerator generator (2);
    for (const auto& [mood, bass, body, shimmer] : cases)
    {
        const auto section = generator.makeSection (mood, "C", 8, noOptions);
        EXPECT_EQ (section.bassOctave, bass) << mood;
        EXPECT_EQ (section.bodyOctave, body) << mood;
        EXPECT_EQ (section.shimmerOctave, shimmer) << mood;
    }
}

TEST (MoodSection, AnUnknownMoodBorrowsSpaceButKeepsItsNameAndTheBaseArrangement)
{
    for (const auto* name : { "", "Mystery", "---" })
    {
        MoodGenerator generator (11), reference (11);
        const auto expected = expectedSection (name, reference.generateProgression ("Space", "A", 16, allDevices),
                                               "Bassist", "Lydian", "A", "70-90 BPM");
        EXPECT_PRED_FORMAT2 (sameContent, generator.makeSection (name, "A", 16, allDevices), expected) << name;
    }
}
