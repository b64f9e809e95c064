// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/exchange/PortableValidation.h"
#include "engine/records/NameLists.h"
#include "processor/exchange/PortableJson.h"
#include "processor/exchange/PortableSections.h"
#include "engine/parsing/ProgressionCompiler.h"
#include "engine/theory/Scales.h"

#include <cmath>
#include <limits>

namespace marovane
{

using juce::Result;

namespace
{
    // Caps on the length of name and scale texts and on how many chord tokens a judged progression
    // may hold; the token cap is checked by counting, before any parse.
    constexpr int maxNameLength = 256;
    constexpr int maxScaleLength = 256;
    constexpr int maxProgressionTokens = 256;

    // A text as the project must carry it: a string, not empty, no white
    // space around it, at most maxLength characters.
    bool isCleanText (const juce::var& value, int maxLength)
    {
        if (! value.isString())
            return false;
        const auto text = value.toString();
        // Trimming must leave something and change nothing: " Verse" fails because it differs from
        // its trimmed form, and "   " fails because it trims to empty.
        return text.trim().isNotEmpty() && text == text.trim() && text.length() <= maxLength;
    }

    // Counts runs of non-separator characters and stops as soon as the count passes the limit, so
    // a very long text is not walked to its end. Only space, tab, CR and LF separate: "Am  F\tC"
    // holds 3 tokens.
    bool hasMoreTokensThan (const juce::String& text, int limit)
    {
        int count = 0;
        bool inToken = false;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            const auto separator = c == ' ' || c == '\t' || c == '\r' || c == '\n';
            // The count rises only where a token starts, so runs of separators between chords add
            // nothing.
            if (! separator && ! inToken && ++count > limit)
                return true;
            inToken = ! separator;
        }
        return false;
    }

    // A text taken as it is: any text within the length that the state keeps.
    bool isTextTakenAsItIs (const juce::var& value, int maxLength)
    {
        // Unlike isCleanText, an empty or untrimmed string passes here.
        return value.isString() && value.toString().length() <= maxLength;
    }

    // Checks run in a fixed order (keys, name, progression, token count, scale, bpm, voicings,
    // arrangement), and only the first failure is returned. The 1-based number names the section
    // until its name has been read.
    Result validateSection (const juce::var& entry, int number, const TakenAsItIs& takenAsItIs)
    {
        auto* section = PortableJson::getObject (entry);
        if (section == nullptr
            || ! PortableJson::hasOnlyKeys (*section, { "name", "progression", "scale", "bpm", "bass_voicing",
                                                        "body_voicing", "shimmer_voicing", "arrangement" }))
            return Result::fail ("Section " + juce::String (number) + " contains unsupported fields.");

        // False whenever no callback is given, so every value is judged; an absent key reaches the
        // callback as a void value.
        const auto asItIs = [&] (const char* key) { return takenAsItIs && takenAsItIs (key, section->getProperty (key)); };

        const auto& nameValue = section->getProperty ("name");
        // A name taken as it is may be any string, even empty; otherwise it must be clean text. An
        // absent name is void and fails both ways.
        if (asItIs ("name") ? ! nameValue.isString() : ! isCleanText (nameValue, maxNameLength))
            return Result::fail ("Section " + juce::String (number) + " has an invalid name.");
        const auto name = nameValue.toString();

        // The export leaves out a progression without chords.
        const auto& progression = section->getProperty ("progression");
        const auto progressionAsItIs = asItIs ("progression");
        // Taken as it is, an absent progression passes, as the export writes none for a section
        // without chords, but a present one must be a string within the length. Judged, the key
        // must be there as clean text.
        if (progressionAsItIs ? section->hasProperty ("progression") && ! isTextTakenAsItIs (progression, maxProgressionLength)
                              : ! isCleanText (progression, maxProgressionLength))
            return Result::fail ("Section " + name + " has an invalid progression.");

        // Only a judged progression is held to the token cap.
        if (! progressionAsItIs && hasMoreTokensThan (progression.toString(), maxProgressionTokens))
            return Result::fail ("Section " + name + " contains too many chords.");

        if (section->hasProperty ("scale"))
        {
            const auto& scale = section->getProperty ("scale");
            // Even a scale taken as it is must be a non-empty string; only the check of its root
            // and name is skipped.
            if (! scale.isString() || scale.toString().isEmpty())
                return Result::fail ("Section scale must be a non-empty string when provided.");
            if (! asItIs ("scale"))
                if (auto result = validateScaleText (scale.toString()); result.failed())
                    return result;
        }

        // An absent bpm passes. Taken as it is, the upper bound rises to the largest int while the
        // lower bound stays 1.
        if (section->hasProperty ("bpm")
            && ! PortableJson::isIntegerInRange (section->getProperty ("bpm"), 1,
                                                 asItIs ("bpm") ? std::numeric_limits<int>::max() : 999))
            return Result::fail ("Section BPM must be an integer from 1 to 999.");

        // A voicing taken as it is may be written in any case, as a pasted
        // preset wrote it ("jazz"): the section reader takes it so.
        for (const char* key : { "bass_voicing", "body_voicing", "shimmer_voicing" })
        {
            const auto& voicing = section->getProperty (key);
            // All three voicings are required, since an absent key is void and not a string. The
            // second argument of contains makes the name match ignore case only for a voicing
            // taken as it is.
            if (! voicing.isString() || voicing.toString().isEmpty()
                || ! SectionMode::voicingNames().contains (voicing.toString(), asItIs (key)))
                return Result::fail ("Section " + juce::String (key) + " is invalid.");
        }

        const auto& arrangement = section->getProperty ("arrangement");
        // The arrangement is required here; validateArrangement then checks its keys and values.
        if (PortableJson::getObject (arrangement) == nullptr)
            return Result::fail ("Section arrangement is required.");

        return validateArrangement (arrangement);
    }
}

// Examples: "A", "c#" and "Bb" pass; "H", "AB" (only a lowercase "b" marks a flat) and "C#m" (too
// long) fail.
bool isScaleRoot (const juce::String& root)
{
    const auto length = root.length();
    if (length < 1 || length > 2)
        return false;
    const auto letter = juce::CharacterFunctions::toUpperCase (root[0]);
    if (letter < 'A' || letter > 'G')
        return false;
    return length == 1 || root[1] == '#' || root[1] == 'b';
}

Result validateScaleText (const juce::String& scaleText)
{
    // The length is checked on the text as given, before trimming.
    if (scaleText.length() > maxScaleLength)
        return Result::fail ("Scale name is too long.");

    const auto trimmed = scaleText.trim();
    // The root is whatever comes before the first blank.
    const auto blank = trimmed.indexOfChar (' ');
    if (blank < 0)
        return Result::fail ("Scale must contain a root note and recognized scale name.");

    const auto root = trimmed.substring (0, blank);
    const auto scaleName = trimmed.substring (blank + 1).trim();

    // The scale name must match one of the known names exactly, case included.
    if (! isScaleRoot (root) || ! marovane::scaleNames().contains (scaleName))
        return Result::fail ("Scale is not recognized by Marovane.");

    // Rebuilding the text refuses blanks around it and extra blanks inside: "A  Minor" reads root
    // "A" and name "Minor", rebuilds "A Minor", and fails.
    if (scaleText != root + " " + scaleName)
        return Result::fail ("Scale must use a single space between its root and scale name.");

    return Result::ok();
}

Result validateArrangement (const juce::var& arrangementValue)
{
    auto* arrangement = PortableJson::getObject (arrangementValue);
    if (arrangement == nullptr
        || ! PortableJson::hasOnlyKeys (*arrangement, { "bass_legato", "body_legato", "shimmer_legato", "bass_octave",
                                                        "body_octave", "shimmer_octave", "bass_add_octave", "bass_add_fifth",
                                                        "body_add_root", "body_add_fifth", "body_with_shimmer", "shimmer_mode" }))
        return Result::fail ("Arrangement contains unsupported fields.");

    // Every boolean key is required, since an absent key is void and not a bool.
    for (const char* key : { "bass_legato", "body_legato", "shimmer_legato", "bass_add_octave",
                             "bass_add_fifth", "body_add_root", "body_add_fifth", "body_with_shimmer" })
        if (! arrangement->getProperty (key).isBool())
            return Result::fail ("Arrangement " + juce::String (key) + " must be boolean.");

    // Both octaves are required and must be whole numbers from -4 to 4.
    for (const char* key : { "bass_octave", "body_octave" })
        if (! PortableJson::isIntegerInRange (arrangement->getProperty (key), -4, 4))
            return Result::fail ("Arrangement " + juce::String (key) + " must be an integer from -4 to 4.");

    const auto& mode = arrangement->getProperty ("shimmer_mode");
    if (! mode.isString() || ! SectionMode::shimmerModeNames().contains (mode.toString()))
        return Result::fail ("Arrangement shimmer_mode is invalid.");

    const auto& shimmerOctave = arrangement->getProperty ("shimmer_octave");
    // A key whose value is void counts as not given.
    const auto octaveGiven = arrangement->hasProperty ("shimmer_octave") && ! shimmerOctave.isVoid();

    // "Off" is matched with case, as is the mode name above.
    if (mode.toString() == "Off")
    {
        if (octaveGiven)
            return Result::fail ("Arrangement shimmer_octave must be omitted when shimmer is Off.");
        return Result::ok();
    }

    if (! octaveGiven || ! PortableJson::isIntegerInRange (shimmerOctave, -4, 4))
        return Result::fail ("Arrangement shimmer_octave must be an integer from -4 to 4.");

    return Result::ok();
}

Result validatePortableProject (const juce::var& project, const TakenAsItIs& takenAsItIs)
{
    auto* object = PortableJson::getObject (project);
    // Both keys are required by the checks that follow; any other key fails.
    if (object == nullptr || ! PortableJson::hasOnlyKeys (*object, { "activeSectionIndex", "sections" }))
        return Result::fail ("Portable project contains unsupported fields.");

    const auto* sections = object->getProperty ("sections").getArray();
    // A project holds from 1 up to maxPortableSections sections.
    if (sections == nullptr || sections->isEmpty() || sections->size() > maxPortableSections)
        return Result::fail ("Portable project must contain 1 to 32 sections.");

    // The active index is checked before any section, so a bad index is reported first.
    if (! PortableJson::isIntegerInRange (object->getProperty ("activeSectionIndex"), 0, sections->size() - 1))
        return Result::fail ("Portable project activeSectionIndex is invalid.");

    // Sections are numbered from 1 in messages, and the first section that fails stops the loop.
    for (int i = 0; i < sections->size(); ++i)
        if (auto result = validateSection (sections->getReference (i), i + 1, takenAsItIs); result.failed())
            return result;

    return Result::ok();
}

Result validateProgression (const SectionMode::SectionData& section, const juce::String& defaultDuration)
{
    ProgressionParse parse;

    try
    {
        // The parse uses the section's own base octave, body voicing style and bass motion, so a
        // progression is judged as it will compile.
        parse = ProgressionCompiler::parseProgression (section.progression, section.baseOctave,
                                                       SectionMode::bodyVoicingStyleOf (section), defaultDuration,
                                                       SectionMode::bassMotionOf (section));
    }
    catch (const std::exception& e)
    {
        // The parse reports bad tokens rather than throwing; this only keeps
        // an unforeseen failure from leaving the validator.
        return Result::fail (juce::String ("invalid chord progression: ") + e.what());
    }

    if (! parse.invalidTokens.isEmpty())
    {
        juce::StringArray tokens;
        // Repeated bad tokens are listed once, in the order they first appear, and one distinct
        // token takes the singular "token".
        for (const auto& token : parse.invalidTokens)
            tokens.addIfNotAlreadyThere (token);

        return Result::fail (juce::String ("invalid chord progression token") + (tokens.size() == 1 ? ": " : "s: ")
                             + tokens.joinIntoString (", "));
    }

    // Beats are turned into bars at four beats a bar: 8 beats give 2 bars and pass, 6 give 1.5 and
    // fail. The negated test also refuses zero and NaN, and the tolerance absorbs rounding in
    // fractional durations.
    const auto bars = ProgressionCompiler::totalBeats (parse.chords) * 0.25;
    if (! (bars > 0.0) || ! std::isfinite (bars) || std::abs (bars - std::round (bars)) > 1.0e-6)
        return Result::fail ("chord durations must total an integer number of bars");

    return Result::ok();
}

} // namespace marovane
