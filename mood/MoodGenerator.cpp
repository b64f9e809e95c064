// SPDX-License-Identifier: GPL-3.0-or-later
#include "mood/MoodGenerator.h"
#include "mood/MoodTable.h"
#include "mood/MoodTokens.h"

#include "engine/records/NameLists.h"
#include "engine/parsing/ParsedChord.h"

#include <deque>
#include <tuple>
#include <utility>

namespace marovane
{

namespace
{
    // The largest number of chords one progression gets.
    constexpr int maxGeneratedChords = 64;

    // Below this chance per chord (once the guaranteed devices are placed)
    // a chord becomes one of the enabled devices.
    constexpr float specialChance = 0.06f;

    const juce::StringArray& dominantQualities()
    {
        static const juce::StringArray qualities { "7", "9", "13", "7sus4", "9sus4", "13sus4", "7#11",
                                                   "9#11", "7b9", "13b9", "7#5", "9#5", "7alt", "7b13" };
        return qualities;
    }

    const juce::StringArray& mediantQualities()
    {
        static const juce::StringArray qualities { "maj7", "maj9", "maj13", "m7", "m9", "m11", "aug",
                                                   "maj7#5", "maj9#5", "maj13(#5)", "mM7", "m(maj7)", "m(maj9)", "6" };
        return qualities;
    }

    const char* markerText (int kind)
    {
        switch (kind)
        {
            case markerSecondaryDominant: return "{V/V}";
            case markerTritoneSubstitute: return "{TT}";
            case markerChromaticMediant: return "{CM}";
            default: return "";
        }
    }

    // The devices every generation places first, one per chord from the
    // second chord on.
    std::deque<int> makeSpecialQueue (MoodOptions options)
    {
        std::deque<int> queue;
        if (options.fifthOfFifth)
            queue.push_back (markerSecondaryDominant);
        if (options.tritoneSub)
            queue.push_back (markerTritoneSubstitute);
        if (options.chromaticMediant)
            queue.push_back (markerChromaticMediant);
        return queue;
    }

    // A rare device among the enabled ones, weighted 0.6 : 0.25 : 0.15.
    // Draws nothing when no device is enabled.
    bool pickRandomSpecial (MoodOptions options, MoodRandomEngine& rng, int& kind)
    {
        struct Weighted
        {
            int kind;
            float weight;
        };

        std::vector<Weighted> devices;
        if (options.fifthOfFifth)
            devices.push_back ({ markerSecondaryDominant, 0.6f });
        if (options.tritoneSub)
            devices.push_back ({ markerTritoneSubstitute, 0.25f });
        if (options.chromaticMediant)
            devices.push_back ({ markerChromaticMediant, 0.15f });

        if (devices.empty() || uniformReal (rng) >= specialChance)
            return false;

        float totalWeight = 0.0f;
        for (const auto& device : devices)
            totalWeight += device.weight;

        auto r = uniformReal (rng) * totalWeight;
        for (const auto& device : devices)
        {
            if (device.weight >= r)
            {
                kind = device.kind;
                return true;
            }
            r -= device.weight;
        }
        kind = devices.back().kind;
        return true;
    }

    // One quality of the list that the mood's pools also hold, so a device
    // keeps the mood's colour; the fallback when they share none.
    juce::String pickQualityInPools (const MoodDefinition& mood, const juce::StringArray& qualities,
                                     const juce::String& fallback, MoodRandomEngine& rng)
    {
        juce::StringArray shared;
        for (const auto& [degree, pool] : mood.chordPools)
            for (const auto& quality : pool)
                if (qualities.contains (quality) && ! shared.contains (quality))
                    shared.add (quality);

        if (shared.isEmpty())
            return fallback;
        return shared[uniformIndex (rng, shared.size())];
    }

    // Root and quality of a device chord in the key.
    std::pair<juce::String, juce::String> makeSpecialChord (int kind, const MoodDefinition& mood, const juce::String& key,
                                                            const juce::String& previousRoot, MoodRandomEngine& rng)
    {
        const auto k = moodNoteIndex (key);

        if (kind == markerSecondaryDominant)
            return { moodNoteName (k + 2), pickQualityInPools (mood, dominantQualities(), "7", rng) };

        if (kind == markerTritoneSubstitute)
            return { moodNoteName (k + 1), pickQualityInPools (mood, dominantQualities(), "7", rng) };

        // A chromatic mediant a third above the key that does not repeat the
        // chord before it.
        const std::vector<int> thirds { 3, 4, 8, 9 };
        const auto previous = previousRoot.isEmpty() ? -1 : moodNoteIndex (previousRoot);

        std::vector<int> intervals;
        for (const auto interval : thirds)
            if ((k + interval) % 12 != previous)
                intervals.push_back (interval);
        if (intervals.empty())
            intervals = thirds;

        const auto interval = intervals[(size_t) uniformIndex (rng, (int) intervals.size())];
        return { moodNoteName (k + interval), pickQualityInPools (mood, mediantQualities(), "maj7", rng) };
    }

    // Generation reads a name that is no mood as "Space".
    const MoodDefinition* findMoodOrSpace (const juce::String& name)
    {
        if (const auto* mood = findMood (name))
            return mood;
        return findMood ("Space");
    }

    std::uint32_t platformSeed()
    {
        try
        {
            std::random_device device;
            return (std::uint32_t) device();
        }
        catch (...)
        {
            // No non-deterministic source on this system: fall back to a
            // clock-seeded one rather than fail.
            return (std::uint32_t) juce::Random().nextInt();
        }
    }
}

MoodGenerator::MoodGenerator()
    : MoodGenerator (platformSeed())
{
}

MoodGenerator::MoodGenerator (std::uint32_t seed)
    : rng (seed)
{
}

void MoodGenerator::reseed (std::uint32_t seed)
{
    rng.seed (seed);
}

juce::StringArray MoodGenerator::getMoodNames() { return moodNames(); }
juce::String MoodGenerator::getDescription (const juce::String& moodName) const { return moodDescription (moodName); }
juce::String MoodGenerator::getSlashChordText (const juce::String& moodName) { return moodSlashChordText (moodName); }
int MoodGenerator::getDefaultBars (const juce::String& moodName) const { return moodDefaultBars (moodName); }

const MoodDefinition* MoodGenerator::findMood (const juce::String& moodName) const
{
    return marovane::findMood (moodName);
}

juce::String MoodGenerator::generateProgression (const juce::String& moodName, const juce::String& key, int lengthBars,
                                                 MoodOptions options)
{
    const auto* mood = findMoodOrSpace (moodName);
    if (mood == nullptr)
        return "C:4";

    auto specialQueue = makeSpecialQueue (options);

    // The template is drawn before the length is looked at: even an empty
    // request advances the engine by this one draw.
    const auto& templates = mood->progressionTemplates;
    const auto& degrees = templates[(size_t) uniformIndex (rng, (int) templates.size())];

    if (lengthBars <= 0)
        return {};

    const auto& intervals = mood->scaleIntervals;
    const auto scaleSize = (int) intervals.size();
    const auto requested = (float) lengthBars;
    const auto quarter = requested * 0.25f;

    juce::StringArray tokens;
    juce::String previousRoot;
    float total = 0.0f;
    size_t position = 0;

    for (int count = 0; count < maxGeneratedChords; ++count)
    {
        const auto degree = ((degrees[position % degrees.size()] % scaleSize) + scaleSize) % scaleSize;
        auto root = degreeNoteName (key, intervals, degree);

        juce::String quality;
        if (const auto pool = mood->chordPools.find (degree); pool != mood->chordPools.end() && ! pool->second.isEmpty())
            quality = pool->second[uniformIndex (rng, pool->second.size())];

        // The first chord states the key; the guaranteed devices follow it
        // in order, then each chord may become a rare one.
        int kind = 0;
        if (count >= 1)
        {
            if (! specialQueue.empty())
            {
                kind = specialQueue.front();
                specialQueue.pop_front();
            }
            else
            {
                pickRandomSpecial (options, rng, kind);
            }
        }

        if (kind != 0)
            std::tie (root, quality) = makeSpecialChord (kind, *mood, key, previousRoot, rng);

        // No chord is longer than a quarter of the request, and the last one
        // is cut to what remains.
        juce::String lengthText = mood->chordLengths.isEmpty() ? juce::String ("2")
                                                               : mood->chordLengths[uniformIndex (rng, mood->chordLengths.size())];
        auto value = lengthText.getFloatValue();
        if (value > quarter)
        {
            value = quarter;
            lengthText = formatMoodLength (quarter);
        }

        const auto remaining = requested - total;
        if (value > remaining)
        {
            if (remaining < 0.25f)
                break;
            value = remaining;
            lengthText = formatMoodLength (remaining);
        }

        auto token = root + quality;

        if (kind == 0 && options.slashChords)
        {
            if (const auto rules = mood->slashRules.find (degree); rules != mood->slashRules.end() && ! rules->second.empty())
            {
                auto u = uniformReal (rng);
                for (const auto& choice : rules->second)
                {
                    if (choice.probability > u)
                    {
                        const auto bass = degreeNoteName (key, intervals, choice.bassDegree);
                        if (bass != root)
                            token << "/" << bass;
                        break;
                    }
                    u -= choice.probability;
                }
            }
        }

        token << markerText (kind) << ":" << lengthText;
        tokens.add (token);
        previousRoot = root;
        total += value;

        if (total >= requested)
            break;

        ++position;
    }

    return tokens.joinIntoString (" ");
}

SectionMode::SectionData MoodGenerator::makeSection (const juce::String& moodName, const juce::String& key, int lengthBars,
                                                     MoodOptions options)
{
    const auto* mood = findMoodOrSpace (moodName);
    if (mood == nullptr)
        return {};

    SectionMode::SectionData section;
    section.name = moodName;
    section.progression = generateProgression (moodName, key, lengthBars, options);

    const auto& voicings = SectionMode::voicingNames();
    const auto voicing = juce::isPositiveAndBelow (mood->voicingIndex, voicings.size()) ? voicings[mood->voicingIndex]
                                                                                        : juce::String ("Bassist");
    section.voicing = section.bassVoicing = section.bodyVoicing = section.shimmerVoicing = voicing;

    section.baseOctave = 3;
    section.scale = mood->scaleName;
    section.rootKey = key;

    // The tempo hint names the mood as passed: a name that is no mood gets
    // the record's default range rather than the range of "Space".
    const MoodDefinition unnamed;
    const auto* tempoMood = findMood (moodName);
    if (tempoMood == nullptr)
        tempoMood = &unnamed;
    section.suggestedBpm = juce::String (tempoMood->bpmMin) + "-" + juce::String (tempoMood->bpmMax) + " BPM";

    applyArrangementPreset (moodName, section);

    const auto shift = mood->octaveRegister - 3;
    for (auto* octave : { &section.bassOctave, &section.bodyOctave, &section.shimmerOctave })
        *octave = juce::jlimit (-4, 4, juce::jlimit (-4, 4, *octave) + shift);

    return section;
}

} // namespace marovane
