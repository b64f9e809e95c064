// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parsing/ChordToken.h"
#include "engine/theory/ChordVocabulary.h"
#include "engine/theory/NumberText.h"
#include "engine/parsing/ProgressionCompiler.h"

#include <cfloat>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace marovane
{

namespace
{
    const juce::StringArray& markerTexts()
    {
        // Tested in this order; only the first one found is taken.
        static const juce::StringArray markers { "{V/V}", "{TT}", "{CM}" };
        return markers;
    }

    // Upper or lower case counts as a note letter, matching the root letters the parser accepts.
    bool isNoteLetter (juce::juce_wchar c)
    {
        return (c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g');
    }

    // Only "#" and a lower-case "b" are accidentals here: "EBm" is E with
    // quality "Bm", not E-flat minor.
    bool isAccidental (juce::juce_wchar c)
    {
        return c == '#' || c == 'b';
    }

    // Only a letter, or a letter plus "#" or "b", counts as a bass. "C/E7" therefore keeps "/E7"
    // in its quality, while "C/Bb" gets bass "Bb".
    bool isBassName (const juce::String& s)
    {
        const auto length = s.length();
        return (length == 1 || length == 2) && isNoteLetter (s[0]) && (length == 1 || isAccidental (s[1]));
    }

    // The length is written back only when the token had a ":", so "C" stays "C" while "C:"
    // becomes "C:1".
    juce::String withDuration (const juce::String& symbol, const ChordToken& token)
    {
        return token.hasDuration ? symbol + ":" + token.duration : symbol;
    }

    // A number read as a 32-bit float; 0 when the text holds no finite float,
    // so "inf", "nan" and out-of-range values count as no number. (JUCE's own
    // reader overflows an int on a long exponent.)
    float readFloat (const juce::String& text)
    {
        const auto number = readLeadingNumber (text);
        if (! number.isFinite() || std::abs (number.value) > (double) FLT_MAX)
            return 0.0f;
        return (float) number.value;
    }

    // Fixed notation in the classic locale, so the host's locale cannot turn
    // the decimal point into a comma.
    juce::String fixed (double value, int decimals)
    {
        std::ostringstream stream;
        stream.imbue (std::locale::classic());
        stream << std::fixed << std::setprecision (decimals) << value;
        return stream.str();
    }
}

// The steps run in a fixed order: length, marker, rest, slash bass, root. Each one strips its part
// before the next looks at what is left.
ChordToken parseChordToken (const juce::String& tokenText)
{
    ChordToken token;
    token.text = tokenText.trim();
    auto c = token.text;

    const auto colon = c.indexOfChar (':');
    if (colon >= 0)
    {
        token.hasDuration = true;
        // Everything after the first ":" is kept, further colons included.
        token.duration = c.substring (colon + 1).trim();
        c = c.substring (0, colon).trim();

        if (token.duration.isEmpty())
            token.duration = "1";
    }

    for (const auto& marker : markerTexts())
    {
        if (c.contains (marker))
        {
            token.marker = marker;
            // replace removes every copy of the first marker kind found; other kinds stay in the
            // text.
            c = c.replace (marker, {});
            break;
        }
    }

    // A rest keeps any marker field it read, but its text is only "R" plus the length.
    if (c.equalsIgnoreCase ("R"))
    {
        token.isRest = true;
        token.root = "C";
        token.quality = {};
        token.text = withDuration ("R", token);
        return token;
    }

    // The last "/" is tried; a text after it that is no bass name stays part of the quality.
    const auto slash = c.lastIndexOfChar ('/');
    if (slash >= 0)
    {
        const auto after = c.substring (slash + 1).trim();
        if (isBassName (after))
        {
            token.bass = after;
            c = c.substring (0, slash).trim();
        }
    }

    // Non-chords keep the trimmed input, with its length, as their text, and root keeps its
    // default.
    if (c.isEmpty() || ! isNoteLetter (c[0]))
    {
        token.isChord = false;
        return token;
    }

    // "Bb" gives a two-letter root. "EBm" gives root "E" because an upper-case "B" is no
    // accidental.
    const auto rootLength = (c.length() >= 2 && isAccidental (c[1])) ? 2 : 1;
    token.root = c.substring (0, rootLength);
    token.quality = canonicalQualitySuffix (c.substring (rootLength));
    token.text = withDuration (formatChordSymbol (token), token);
    return token;
}

ChordTokenList parseChordTokens (const juce::String& progression)
{
    ChordTokenList tokens;
    for (const auto& piece : juce::StringArray::fromTokens (progression.trim(), " ", ""))
        if (piece.trim().isNotEmpty())
            tokens.push_back (parseChordToken (piece));
    return tokens;
}

juce::String formatChordSymbol (const ChordToken& token)
{
    if (token.isRest)
        return "R";

    if (! token.isChord)
        return token.text.upToFirstOccurrenceOf (":", false, false).trim();

    auto symbol = token.root + canonicalQualitySuffix (token.quality);
    if (token.bass.isNotEmpty())
        symbol << "/" << token.bass;
    return symbol + token.marker;
}

juce::String formatChordTokens (const ChordTokenList& tokens)
{
    juce::StringArray pieces;
    for (const auto& token : tokens)
    {
        // Non-chord tokens already hold their length in their text, so they are written unchanged.
        const auto piece = (token.isChord || token.isRest) ? withDuration (formatChordSymbol (token), token)
                                                           : token.text.trim();
        if (piece.isNotEmpty())
            pieces.add (piece);
    }
    return pieces.joinIntoString (" ");
}

juce::String normaliseProgressionText (const juce::String& progression)
{
    return formatChordTokens (parseChordTokens (progression));
}

juce::String formatTokenLength (const ChordToken& token)
{
    const auto d = token.duration.trim();

    float bars;
    // Validity comes from the parser's own reader, so the label agrees with what plays.
    if (! ProgressionCompiler::readLengthTicks (d).has_value())
    {
        // What the parser plays for a bad length ("T-5", "Tnan", "1e400").
        bars = 1.0f;
    }
    else if (d.startsWithIgnoreCase ("T"))
    {
        // Ticks are shown as bars at 512 per bar, never below a quarter bar: "T128" gives 0.25,
        // and "T64" also reads 0.25.
        bars = std::max (readFloat (d.substring (1)) / 512.0f, 0.25f);
    }
    else
    {
        bars = readFloat (d);
        if (! (bars > 0.0f))
            bars = 1.0f;
    }

    const auto value = (double) bars;
    const auto whole = std::floor (value);

    juce::String number;
    // Values within 0.001 above a whole number print as that number. 1.9996 floors to 1, prints as
    // "2.00", and is trimmed to "2". 1.5 prints as "1.50" and is trimmed to "1.5".
    if (value - whole < 0.001)
    {
        number = fixed (whole, 0);
    }
    else
    {
        number = fixed (value, 2);
        while (number.endsWithChar ('0'))
            number = number.dropLastCharacters (1);
        if (number.endsWithChar ('.'))
            number = number.dropLastCharacters (1);
    }

    // Only a value within 0.001 of one takes the singular.
    return number + (std::abs (value - 1.0) < 0.001 ? " bar" : " bars");
}

juce::String markerLabel (const juce::String& marker)
{
    // The comparison is exact, so "{v/v}" yields an empty label.
    if (marker == "{V/V}")
        return "V/V";
    if (marker == "{TT}")
        return "TT";
    if (marker == "{CM}")
        return "CM";
    return {};
}

} // namespace marovane
