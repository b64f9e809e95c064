// SPDX-License-Identifier: GPL-3.0-or-later
#include "mood/MoodTokens.h"

#include "engine/theory/ChordVocabulary.h"

#include <cmath>

namespace marovane
{

int moodNoteIndex (const juce::String& name)
{
    // The five flats are rewritten as their sharp spellings so that one lookup in noteNames serves
    // both. indexOf gives -1 for any other text, which jmax turns into 0.
    auto upper = name.toUpperCase();
    if (upper == "DB")
        upper = "C#";
    else if (upper == "EB")
        upper = "D#";
    else if (upper == "GB")
        upper = "F#";
    else if (upper == "AB")
        upper = "G#";
    else if (upper == "BB")
        upper = "A#";

    return juce::jmax (0, noteNames().indexOf (upper));
}

juce::String moodNoteName (int semitone)
{
    // Adding 12 after the first remainder keeps negatives in range: -1 gives 11, and -13 gives 11.
    return noteNames()[((semitone % 12) + 12) % 12];
}

juce::String degreeNoteName (const juce::String& key, const std::vector<int>& intervals, int degree)
{
    const auto count = (int) intervals.size();
    const auto interval = intervals[(size_t) (((degree % count) + count) % count)];
    return moodNoteName (moodNoteIndex (key) + interval);
}

juce::String formatMoodLength (float bars)
{
    const auto whole = std::trunc (bars);
    if (std::abs (bars - whole) < 0.001f && std::abs (whole) < 1.0e15f)
        return juce::String ((juce::int64) whole);

    for (const auto* text : { "0.25", "0.5", "0.75", "1.5" })
        if (std::abs (bars - juce::String (text).getFloatValue()) < 0.001f)
            return text;

    // JUCE writes numbers with "." whatever the locale.
    auto text = juce::String ((double) bars, 2);
    // Trailing zeros are trimmed only after a decimal point. For example, 2.996 is more than 0.001
    // from 3, so it prints as "3.00" and ends as "3".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}

} // namespace marovane
