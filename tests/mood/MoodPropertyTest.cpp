// SPDX-License-Identifier: GPL-3.0-or-later
#include "MoodTestSupport.h"

#include "mood/MoodGenerator.h"
#include "mood/MoodTokens.h"
#include "processor/exchange/PortableSections.h"
#include "processor/exchange/PortableValidation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace marovane;
using SectionMode::SectionData;

namespace
{
// The checks an import of the section as a one-section project runs
// before it changes anything (the processor's own default duration is
// "1"; generated tokens all carry their length).
juce::Result validateAsPortableProject (const SectionData& section)
{
    const auto entry = writePortableSection (section);

    auto* object = new juce::DynamicObject();
    const juce::var project (object);
    object->setProperty ("activeSectionIndex", 0);
    object->setProperty ("sections", juce::Array<juce::var> { entry });

    if (auto result = validatePortableProject (project); result.failed())
        return result;

    SectionData read;
    juce::String error;
    if (! readPortableSection (entry, read, error))
        return juce::Result::fail (error);
    return validateProgression (read, "1");
}

// The template of the mood that every chord that is no device follows,
// or nullptr. Devices take their place in the template like any chord.
const std::vector<int>* followedTemplate (const MoodDefinition& mood, const juce::String& key,
                                          const std::vector<GeneratedToken>& tokens)
{
    for (const auto& degrees : mood.progressionTemplates)
    {
        bool fits = true;
        for (size_t i = 0; fits && i < tokens.size(); ++i)
            fits = tokens[i].marker.isNotEmpty()
                   || tokens[i].root == degreeNoteName (key, mood.scaleIntervals, degrees[i % degrees.size()]);
        if (fits)
            return &degrees;
    }
    return nullptr;
}

float longestLength (const MoodDefinition& mood)
{
    float longest = 0.0f;
    for (const auto& length : mood.chordLengths)
        longest = std::max (longest, length.getFloatValue());
    return longest;
}

// Every property a generated section must have, for one request.
void checkSection (const SectionData& section, const MoodDefinition& mood, const juce::String& key, int bars,
                   MoodOptions options)
{
    const auto& progression = section.progression;
    const auto tokens = splitProgression (progression);

    ASSERT_GE (tokens.size(), 1u);
    ASSERT_LE (tokens.size(), 64u);

    // Single blanks between tokens, none around them.
    juce::StringArray texts;
    for (const auto& t : tokens)
        texts.add (t.text);
    EXPECT_EQ (texts.joinIntoString (" "), progression);

    // Every token reads as a playable chord, markers included.
    const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression (progression, section.baseOctave, VoicingStyle::none,
                                                                                "1", SectionMode::bassMotionOf (section));
    EXPECT_TRUE (invalidTokens.isEmpty()) << invalidTokens.joinIntoString (" ");
    ASSERT_EQ (chords.size(), tokens.size());

    // The exact length unless the chord limit cut it short; no chord
    // longer than the table allows or than a quarter of the request.
    const auto limit = std::min (longestLength (mood), bars * 0.25f);
    double total = 0.0;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const auto& t = tokens[i];
        EXPECT_TRUE (chords[i].playable) << t.text;
        EXPECT_EQ (chords[i].marker, t.marker == "{V/V}" ? 1 : t.marker == "{TT}" ? 2
                                                           : t.marker == "{CM}"   ? 3
                                                                                  : 0)
            << t.text;
        EXPECT_GT (t.bars, 0.0) << t.text;
        EXPECT_LE (t.bars, limit) << t.text;
        EXPECT_NE (t.bass, t.root) << t.text;
        if (! options.slashChords || t.marker.isNotEmpty())
        {
            EXPECT_EQ (t.bass, "") << t.text;
        }
        total += t.bars;
    }
    if (tokens.size() < 64)
        EXPECT_EQ (total, (double) bars);
    else
        EXPECT_LE (total, (double) bars);

    // Chords that are no device follow one template with qualities from
    // their degree's pool and slash basses from their degree's rules.
    const auto* degrees = followedTemplate (mood, key, tokens);
    ASSERT_NE (degrees, nullptr) << progression;
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        const auto& t = tokens[i];
        if (t.marker.isNotEmpty())
            continue;

        const auto degree = (*degrees)[i % degrees->size()];
        const auto pool = mood.chordPools.find (degree);
        if (pool == mood.chordPools.end())
            EXPECT_EQ (t.quality, "") << t.text;
        else
            EXPECT_TRUE (pool->second.contains (t.quality)) << t.text;

        if (t.bass.isNotEmpty())
        {
            const auto rules = mood.slashRules.find (degree);
            ASSERT_NE (rules, mood.slashRules.end()) << t.text;
            bool named = false;
            for (const auto& choice : rules->second)
                named = named || t.bass == degreeNoteName (key, mood.scaleIntervals, choice.bassDegree);
            EXPECT_TRUE (named) << t.text;
        }
    }
}
}

// Every mood in every key for every bar count the panel offers, with options
// drawn at random (from a fixed seed, so a failure repeats).
TEST (MoodProperty, EverySectionIsPlayableExactAndPortable)
{
    std::mt19937 optionSource (20240611u);
    MoodGenerator generator (777u);

    for (const auto& name : MoodGenerator::getMoodNames())
    {
        const auto* mood = generator.findMood (name);
        if (mood == nullptr)
            continue;

        for (const auto& key : noteNames())
        {
            for (int bars = 1; bars <= 128; ++bars)
            {
                const auto bits = optionSource();
                const MoodOptions options { (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0 };

                SCOPED_TRACE ((name + " in " + key + ", " + juce::String (bars) + " bars, options (fifth, tritone, mediant, slash) "
                               + (options.fifthOfFifth ? "1" : "0") + (options.tritoneSub ? "1" : "0")
                               + (options.chromaticMediant ? "1" : "0") + (options.slashChords ? "1" : "0"))
                                  .toStdString());

                const auto section = generator.makeSection (name, key, bars, options);
                checkSection (section, *mood, key, bars, options);

                // The full compile of the import check is the slow part: every
                // bar count is validated in one or two of the keys.
                if ((bars + noteIndex (key)) % 8 == 0)
                {
                    const auto validation = validateAsPortableProject (section);
                    EXPECT_TRUE (validation.wasOk()) << validation.getErrorMessage() << " in " << section.progression;
                }
                if (::testing::Test::HasFailure())
                    return; // one request's report is enough
            }
        }
    }
}
