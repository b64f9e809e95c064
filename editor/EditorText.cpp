// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorText.h"
#include "EditorEngine.h"

#include <algorithm>
#include <cmath>

juce::String formatBarCount (double bars)
{
    // The comparison is negated so that NaN, which fails every comparison, also reads as zero,
    // along with negatives.
    if (! (bars > 0.0))
        return "0 bars";

    juce::String number;
    // A value within 0.001 of a whole number prints without decimals, so 3.0004 gives "3".
    if (std::abs (bars - std::floor (bars)) < 0.001)
    {
        number = juce::String ((juce::int64) std::floor (bars));
    }
    else
    {
        // The value gets two decimals, then trailing zeros and a bare point are dropped: 0.50
        // becomes "0.5", and 2.9995 rounds to "3.00" and ends as "3".
        number = juce::String (bars, 2);
        while (number.endsWithChar ('0'))
            number = number.dropLastCharacters (1);
        if (number.endsWithChar ('.'))
            number = number.dropLastCharacters (1);
    }

    return number + (std::abs (bars - 1.0) < 0.001 ? " bar" : " bars");
}

juce::String keyListName (const juce::String& note)
{
    // The chord reader's spelling maps every flat but C flat, which it does
    // not take as a chord root; as a key it is B.
    const auto trimmed = note.trim();
    if (trimmed.equalsIgnoreCase ("Cb"))
        return "B";

    const auto name = marovane::ProgressionCompiler::canonicalNoteName (trimmed);
    return marovane::noteIndex (name) >= 0 ? name : juce::String();
}

juce::String cutToWidth (const juce::String& text, const juce::Font& font, float maxWidth, const juce::String& mark)
{
    if (font.getStringWidthFloat (text) <= maxWidth)
        return text;

    const auto withMark = [&] (int length) { return text.substring (0, length).trimEnd() + mark; };
    // A binary search over prefix lengths finds the longest one whose text plus mark fits. The
    // upper middle keeps low moving: with low 3 and high 4 it tries 4. Since low starts at 0, the
    // mark alone is the last resort.
    int low = 0, high = text.length();
    while (low < high)
    {
        const auto middle = (low + high + 1) / 2;
        if (font.getStringWidthFloat (withMark (middle)) <= maxWidth)
            low = middle;
        else
            high = middle - 1;
    }
    return withMark (low);
}

namespace
{
// Four digits cap a value at 9999, so the int accumulation cannot overflow.
constexpr int maxTempoDigits = 4;

// The number made of all digits of the text, or 0 when there is none or it
// has more than four significant digits.
int digitsNumber (const juce::String& text)
{
    int value = 0, significant = 0;
    for (auto c : text)
    {
        if (c < '0' || c > '9')
            continue;
        // Leading zeros are skipped and not counted, so "0080" reads as 80.
        if (value == 0 && c == '0')
            continue;
        if (++significant > maxTempoDigits)
            return 0;
        value = value * 10 + (int) (c - '0');
    }
    return value;
}
} // namespace

std::vector<int> parseBpmRange (const juce::String& text)
{
    auto t = text.trim();
    if (t.endsWithIgnoreCase ("BPM"))
        t = t.dropLastCharacters (3).trim();

    // Both dash code points and " to " become "-", so one tokenizer splits every range form.
    t = t.replace (juce::String::charToString ((juce::juce_wchar) 0x2013), "-")
            .replace (juce::String::charToString ((juce::juce_wchar) 0x2014), "-")
            .replace (" to ", "-");

    std::vector<int> numbers;
    // Empty or over-long pieces give 0 and are dropped, so "60-80" yields 60 and 80.
    for (const auto& piece : juce::StringArray::fromTokens (t, "-", {}))
        if (const auto value = digitsNumber (piece); value > 0)
            numbers.push_back (value);

    if (numbers.empty())
        if (const auto value = digitsNumber (t); value > 0)
            numbers.push_back (value);

    return numbers;
}

juce::String formatBpmRange (const juce::String& text, const juce::String& fallback)
{
    const auto numbers = parseBpmRange (text);
    if (numbers.empty())
        return fallback;
    if (numbers.size() == 1)
        return juce::String (numbers[0]);

    // Only the first two numbers count, in either order: "60-80-100" ignores 100, and "70-70"
    // collapses to "70".
    const auto low = std::min (numbers[0], numbers[1]);
    const auto high = std::max (numbers[0], numbers[1]);
    return low == high ? juce::String (low) : juce::String (low) + "-" + juce::String (high);
}

juce::String formatOctaveLabel (int octave)
{
    // Positive values get an explicit plus; negative values already carry their minus from the
    // conversion.
    return octave >= 1 ? "+" + juce::String (octave) : juce::String (octave);
}

juce::String voicingShortName (int id)
{
    static const char* const names[] = { "None", "1st Inv", "Smooth", "Guitar", "Piano", "Bass", "Jazz" };
    return id >= 1 && id <= 7 ? names[id - 1] : "Smooth";
}

int normaliseRoleTab (int tab)
{
    return tab == 0 || tab == 2 ? tab : 1;
}
