// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mood/MoodDefinition.h"
#include "mood/MoodRandom.h"

#include "engine/records/SectionData.h"

#include <cstdint>

namespace marovane
{

// Writes chord progressions and whole sections from one of the sixteen moods
// of the mood table (MoodTable.h), a key and a length in bars. Every random choice comes from the generator's
// own Mersenne Twister, in a fixed order, so a seed fixes the result. One
// generator belongs to one owner on one thread.
class MoodGenerator
{
public:
    // Seeded from the platform's non-deterministic random source.
    MoodGenerator();

    // Seeded with the given value: the same seed makes the same material.
    explicit MoodGenerator (std::uint32_t seed);

    void reseed (std::uint32_t seed);

    // The mood list in order with "---" between the three groups.
    static juce::StringArray getMoodNames();

    // The mood's description; empty for a name that is no mood.
    juce::String getDescription (const juce::String& moodName) const;

    // What the mood's slash basses do; a general sentence for other names.
    static juce::String getSlashChordText (const juce::String& moodName);

    // The bar count that suits the mood; 16 for a name that is no mood.
    int getDefaultBars (const juce::String& moodName) const;

    // The mood of that name (exact, with case), or nullptr.
    const MoodDefinition* findMood (const juce::String& moodName) const;

    // One line of progression text: at most 64 chords that last lengthBars
    // bars (fewer only when the 64 chords run out first). A name that is no
    // mood uses "Space"; lengthBars of 0 or less gives the empty text.
    juce::String generateProgression (const juce::String& moodName, const juce::String& key, int lengthBars,
                                      MoodOptions options);

    // A whole section in the mood: the progression above with the mood's
    // voicing, scale, tempo hint, arrangement and register, named moodName.
    SectionMode::SectionData makeSection (const juce::String& moodName, const juce::String& key, int lengthBars,
                                          MoodOptions options);

private:
    MoodRandomEngine rng;
};

} // namespace marovane
