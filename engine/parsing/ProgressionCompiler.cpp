// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parsing/ProgressionCompiler.h"
#include "engine/theory/ChordVocabulary.h"
#include "engine/theory/NumberText.h"
#include "engine/theory/PitchClasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace marovane
{

namespace
{
    // Octaves beyond this are meaningless, and clamping keeps every note,
    // distance and cost of a parse far inside the int range.
    constexpr int octaveLimit = 10000;

    // One bar: what an empty or bad length counts as.
    constexpr double badLengthTicks = ticksPerBar;

    bool isRootLetter (juce::juce_wchar c) noexcept
    {
        return (c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g');
    }

    // The characters that end a line in a regular expression: "." matches
    // none of them.
    bool isLineTerminator (juce::juce_wchar c) noexcept
    {
        return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
    }

    struct SymbolMatch
    {
        juce::String root; // letter plus optional "#", "b" or "B"
        juce::String rest; // everything after the root, untrimmed
    };

    // Matches a chord part against root letter, optional accidental, rest of
    // the text. Written out by hand: a regular-expression engine that
    // recurses per character cannot take arbitrarily long tokens. The
    // accidental is taken whenever it is there; no line terminator may follow
    // the letter.
    std::optional<SymbolMatch> matchChordSymbol (const juce::String& chordPart)
    {
        const auto begin = chordPart.getCharPointer();
        if (! isRootLetter (*begin))
            return std::nullopt;

        auto afterRoot = begin + 1;
        const auto accidental = *afterRoot;
        if (accidental == '#' || accidental == 'b' || accidental == 'B')
            ++afterRoot;

        for (auto p = afterRoot; ! p.isEmpty(); ++p)
            if (isLineTerminator (*p))
                return std::nullopt;

        return SymbolMatch { juce::String (begin, afterRoot), juce::String (afterRoot) };
    }

    // Splits a trimmed quality text into quality and slash bass. A text that
    // is itself a quality (such as "6/9") is never split; otherwise the last
    // "/" splits when a letter A-G follows it.
    ProgressionCompiler::SymbolParts splitQualityAndBass (const juce::String& quality)
    {
        if (findQualityIntervals (quality) != nullptr)
            return { quality, {} };

        const auto slash = quality.lastIndexOfChar ('/');
        if (slash >= 0)
        {
            auto bass = quality.substring (slash + 1);
            if (isRootLetter (bass[0]))
                return { quality.substring (0, slash), std::move (bass) };
        }
        return { quality, {} };
    }

    // Every occurrence of an ASCII word removed, in one pass.
    juce::String removeAll (const juce::String& text, const std::string& word)
    {
        const std::string source (text.toRawUTF8());
        std::string result;
        result.reserve (source.size());

        std::size_t position = 0;
        for (auto found = source.find (word); found != std::string::npos; found = source.find (word, position))
        {
            result.append (source, position, found - position);
            position = found + word.size();
        }
        result.append (source, position, std::string::npos);
        return juce::String::fromUTF8 (result.data(), (int) result.size());
    }

    // Takes the first kind of marker found, in the order "{V/V}", "{TT}",
    // "{CM}", out of the chord part; other kinds stay in the text.
    int takeMarker (juce::String& chordPart)
    {
        static const std::pair<const char*, int> markers[] {
            { "{V/V}", markerSecondaryDominant },
            { "{TT}", markerTritoneSubstitute },
            { "{CM}", markerChromaticMediant },
        };
        for (const auto& [text, marker] : markers)
        {
            if (chordPart.contains (text))
            {
                chordPart = removeAll (chordPart, text);
                return marker;
            }
        }
        return markerNone;
    }

    // Whether the bytes are well-formed UTF-8 as RFC 3629 has it: besides
    // sequences cut short, overlong forms (an overlong zero decodes to a
    // character that ends JUCE's strings early) and encoded surrogates are
    // refused.
    bool isWellFormedUtf8 (const unsigned char* bytes, size_t size)
    {
        for (size_t i = 0; i < size;)
        {
            const auto lead = bytes[i];
            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            int continuations = 0;
            unsigned char low = 0x80, high = 0xbf; // the range of the first continuation byte
            if (lead >= 0xc2 && lead <= 0xdf)
                continuations = 1;
            else if (lead == 0xe0)
            {
                continuations = 2;
                low = 0xa0;
            }
            else if (lead == 0xed)
            {
                continuations = 2;
                high = 0x9f;
            }
            else if (lead >= 0xe1 && lead <= 0xef)
                continuations = 2;
            else if (lead == 0xf0)
            {
                continuations = 3;
                low = 0x90;
            }
            else if (lead == 0xf4)
            {
                continuations = 3;
                high = 0x8f;
            }
            else if (lead >= 0xf1 && lead <= 0xf3)
                continuations = 3;
            else
                return false;

            if (size - i <= (size_t) continuations || bytes[i + 1] < low || bytes[i + 1] > high)
                return false;
            for (int k = 2; k <= continuations; ++k)
                if ((bytes[i + (size_t) k] & 0xc0) != 0x80)
                    return false;
            i += (size_t) continuations + 1;
        }
        return true;
    }

    // JUCE's strings trust their bytes: after a lead byte the walk skips the
    // continuation bytes it expects without looking, and a string decoded
    // from broken bytes can count characters past its own end. Outside text
    // is repaired where it comes in; should a broken string reach the parser
    // all the same, it reads the string's bytes with every byte beyond ASCII
    // as U+FFFD, which no chord symbol contains.
    juce::String walkableText (const juce::String& text)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
        const auto size = std::strlen (text.toRawUTF8());
        if (isWellFormedUtf8 (bytes, size))
            return text;

        juce::String safe;
        safe.preallocateBytes (size * 3);
        for (size_t i = 0; i < size; ++i)
            safe += bytes[i] < 0x80 ? (juce::juce_wchar) bytes[i] : (juce::juce_wchar) 0xfffd;
        return safe;
    }

    // The pieces of the text between U+0020 blanks, empty pieces skipped.
    juce::StringArray splitAtBlanks (const juce::String& text)
    {
        juce::StringArray pieces;
        auto pieceStart = text.getCharPointer();
        for (auto p = pieceStart;; ++p)
        {
            const auto c = *p;
            if (c == ' ' || c == 0)
            {
                if (p != pieceStart)
                    pieces.add (juce::String (pieceStart, p));
                if (c == 0)
                    break;
                pieceStart = p + 1;
            }
        }
        return pieces;
    }

    struct TokenParts
    {
        juce::String chordPart;
        juce::String lengthText;
    };

    // The chord part is the text before the first ":"; the length text lies
    // between the first and the second ":", or is the default when there is
    // no ":" at all.
    TokenParts splitToken (const juce::String& token, const juce::String& defaultDuration)
    {
        const auto firstColon = token.indexOfChar (':');
        if (firstColon < 0)
            return { token, defaultDuration };

        const auto afterColon = token.substring (firstColon + 1);
        const auto secondColon = afterColon.indexOfChar (':');
        return { token.substring (0, firstColon), secondColon < 0 ? afterColon : afterColon.substring (0, secondColon) };
    }

    int saturateToInt (long long value) noexcept
    {
        return (int) std::clamp<long long> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }
}

//==============================================================================
ProgressionParse ProgressionCompiler::parseProgression (const juce::String& text, int baseOctave, VoicingStyle style,
                                                        const juce::String& defaultDuration, BassMotion bassMotion,
                                                        const std::function<bool()>& shouldStop)
{
    ProgressionParse parse;
    auto& result = parse.chords;

    auto readable = walkableText (text);
    limitProgressionText (readable);
    const auto trimmed = readable.trim();
    if (trimmed.isEmpty())
        return parse;

    const auto octave = std::clamp (baseOctave, -octaveLimit, octaveLimit);
    double start = 0.0;
    std::optional<NoteList> previousVoicing;

    for (const auto& token : splitAtBlanks (trimmed))
    {
        if (shouldStop && shouldStop())
            return parse;

        auto [chordPart, lengthText] = splitToken (token, defaultDuration);
        const auto marker = takeMarker (chordPart);

        ParsedChord chord;
        chord.start = start;
        chord.length = lengthInTicks (lengthText);
        start += chord.length;

        if (chordPart.equalsIgnoreCase ("R"))
        {
            chord.text = "R"; // a marker on a rest is dropped
            result.push_back (std::move (chord));
            previousVoicing.reset();
            continue;
        }

        chord.text = chordPart;
        chord.marker = marker;

        // Unread tokens keep their place and length but sound nothing, and
        // the next chord is voiced as if it came first.
        // The token is captured by name: clang before 16 cannot capture a
        // structured binding.
        const auto addUnread = [&, &unreadPart = chordPart] {
            parse.invalidTokens.add (unreadPart);
            result.push_back (std::move (chord));
            previousVoicing.reset();
        };

        const auto match = matchChordSymbol (chordPart);
        if (! match.has_value())
        {
            addUnread();
            continue;
        }

        const auto parts = splitQualityAndBass (match->rest.trim());
        chord.rootName = match->root;
        chord.bassName = parts.bass;

        const auto rootNote = findNoteNumber (chord.rootName, octave);
        const auto* offsets = parts.quality.isEmpty() ? findQualityIntervals ("maj") : findQualityIntervals (parts.quality);

        // A slash bass must be a note name ("C/E7" or "C/Cb" are not), or the
        // bass line would have no note for it.
        const bool bassIsNote = chord.bassName.isEmpty() || findNoteNumber (chord.bassName, 0).has_value();

        if (! rootNote.has_value() || offsets == nullptr || ! bassIsNote)
        {
            addUnread();
            continue;
        }

        NoteList chordNotes;
        for (const auto offset : *offsets)
            chordNotes.push_back (*rootNote + offset);
        std::sort (chordNotes.begin(), chordNotes.end());

        chord.notes = voiceChord (chordNotes, *rootNote, style, octave,
                                  previousVoicing.has_value() ? &*previousVoicing : nullptr);
        chord.voicedNotes = chord.notes;
        chord.playable = true;
        previousVoicing = chord.notes;
        result.push_back (std::move (chord));
    }

    assignBassLine (result, octave, bassMotion);
    return parse;
}

double ProgressionCompiler::totalBeats (const ParsedChordList& chords)
{
    double ticks = 0.0;
    for (const auto& chord : chords)
        ticks += chord.length;
    return ticks / ticksPerQuarterNote;
}

double ProgressionCompiler::lengthInTicks (const juce::String& lengthText)
{
    return readLengthTicks (lengthText).value_or (badLengthTicks);
}

std::optional<double> ProgressionCompiler::readLengthTicks (const juce::String& lengthText)
{
    const auto trimmed = lengthText.trim();
    if (trimmed.isEmpty())
        return ticksPerBar;

    // Lengths so long that the positions after them would stop being exact
    // are as bad as lengths that are no number.
    const auto withinBounds = [] (double ticks) -> std::optional<double> {
        if (! std::isfinite (ticks) || ticks > maxLengthTicks)
            return std::nullopt;
        return ticks + 0.0; // "T-0" is 0, not -0
    };

    const auto bars = readLeadingNumber (trimmed);
    if (bars.kind == LeadingNumber::Kind::notFinite)
        return std::nullopt;

    if (bars.isFinite() && bars.value > 0.0)
        return withinBounds (bars.value * ticksPerBar);

    const auto first = trimmed[0];
    if (first == 'T' || first == 't')
    {
        const auto ticks = readLeadingNumber (trimmed.substring (1));
        if (ticks.kind == LeadingNumber::Kind::notFinite || ticks.value < 0.0)
            return std::nullopt;
        return withinBounds (ticks.value);
    }

    return std::nullopt;
}

//==============================================================================
juce::String ProgressionCompiler::canonicalNoteName (const juce::String& name)
{
    if (name.isEmpty())
        return {};

    auto p = name.getCharPointer();
    const auto first = p.getAndAdvance();
    const auto second = p.getAndAdvance();
    const bool twoCharacters = second != 0 && p.isEmpty();

    if (twoCharacters && (second == 'b' || second == 'B'))
    {
        switch (juce::CharacterFunctions::toUpperCase (first))
        {
            case 'D': return "C#";
            case 'E': return "D#";
            case 'F': return "E";
            case 'G': return "F#";
            case 'A': return "G#";
            case 'B': return "A#";
            default: break;
        }
    }

    if (twoCharacters && second == '#')
    {
        if (first == 'E' || first == 'e')
            return "F";
        if (first == 'B' || first == 'b')
            return "C";
    }

    for (auto c = name.getCharPointer(); ! c.isEmpty(); ++c)
        if (juce::CharacterFunctions::isLowerCase (*c))
            return name.toUpperCase();

    return name;
}

std::optional<int> ProgressionCompiler::findNoteNumber (const juce::String& name, int octave)
{
    const auto index = noteNames().indexOf (canonicalNoteName (name));
    if (index < 0)
        return std::nullopt;
    return saturateToInt (index + 12LL * ((long long) octave + 2));
}

int ProgressionCompiler::noteNameToMidi (const juce::String& name, int octave)
{
    if (const auto note = findNoteNumber (name, octave))
        return *note;
    throw std::runtime_error (("Invalid note name: " + name).toStdString());
}

ProgressionCompiler::SymbolParts ProgressionCompiler::splitChordSymbol (const ParsedChord& chord)
{
    const auto match = matchChordSymbol (chord.text);
    if (! match.has_value())
        return {};
    return splitQualityAndBass (match->rest.trim());
}

int ProgressionCompiler::fifthInterval (const ParsedChord& chord, int rootPitchClass)
{
    if (chord.bassName.isNotEmpty() || chord.voicedNotes.empty())
        return 7;

    for (const auto note : chord.voicedNotes)
        if (intervalAbove (pitchClass (note), rootPitchClass) == 7)
            return 7;

    for (const auto note : chord.voicedNotes)
    {
        const auto interval = intervalAbove (pitchClass (note), rootPitchClass);
        if (interval == 6 || interval == 8)
            return interval;
    }
    return 7;
}

} // namespace marovane
