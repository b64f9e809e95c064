// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parsing/ParsedChord.h"
#include "engine/theory/NoteLists.h"
#include "engine/theory/Styles.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace marovane
{

// Reads progression text into voiced chords with a bass line.
//
// A progression is one line of tokens separated by blanks. A token is a chord
// part, optionally followed by ":" and a length in bars ("2", "0.5") or in
// ticks ("T96"). The chord part is "R" for a rest or a chord symbol: a root
// A-G (either case, optionally "#", "b" or "B"), a quality suffix of the
// chord-quality table or nothing, and optionally "/" and a bass note name. It
// may carry one marker, "{V/V}", "{TT}" or "{CM}".
//
// The class keeps no state: every operation is a pure function of its
// arguments, so compiles on different threads share nothing but the
// vocabulary tables, which are only read.
//
// The operations are spread over several source files by topic: the parse in
// ProgressionCompiler.cpp, the voicing styles and the bass line in
// ProgressionVoicing.cpp, the chord analysis and layer notes in
// ChordAnalysis.cpp.
// What a parse read.
struct ProgressionParse
{
    ParsedChordList chords;          // one per token, in order
    juce::StringArray invalidTokens; // the chord part (without length and marker) of every token not read, in order, duplicates kept
};

class ProgressionCompiler
{
public:
    //==============================================================================
    // Parsing

    // Parses the text into one ParsedChord per token, voices the chords in the
    // style and chooses the bass line with the motion. baseOctave places the
    // roots (C of octave n is 12 x (n + 2)); defaultDuration is the length
    // text of tokens without ":". Never fails: tokens it cannot read are
    // reported and stay in the timeline as silent entries with their length.
    // Reads at most maxProgressionLength characters (limitProgressionText).
    // shouldStop, when given, is asked between tokens; when it says yes the
    // parse ends there and returns the tokens read so far (the caller
    // discards them).
    static ProgressionParse parseProgression (const juce::String& text, int baseOctave, VoicingStyle style,
                                              const juce::String& defaultDuration, BassMotion bassMotion,
                                              const std::function<bool()>& shouldStop = {});

    // The loop length in quarter notes: every length, rests and unread
    // tokens included, over 128.
    static double totalBeats (const ParsedChordList& chords);

    // The length in ticks of a token's length text: bars (times 512) when it
    // starts with a positive number, "T" or "t" and a number of ticks (0 and
    // up; no number reads as 0), 512 for an empty text. Anything else, and
    // any length that would not be a finite number, would be a negative tick
    // count or would be longer than maxLengthTicks, is a bad length and
    // counts as one bar.
    static double lengthInTicks (const juce::String& lengthText);

    // As lengthInTicks, but nothing for a bad length.
    static std::optional<double> readLengthTicks (const juce::String& lengthText);

    // The spelling of noteNames for a note name: flats become sharps ("Db",
    // "DB" -> "C#"), "E#" and "B#" become "F" and "C", lower case is raised.
    // Names that are no note names come back upper-cased ("Cb" -> "CB").
    static juce::String canonicalNoteName (const juce::String& name);

    // The MIDI number of a note name at an octave (C of octave 3 is 60); the
    // octave is not limited (results beyond the int range saturate). Throws
    // std::runtime_error "Invalid note name: <name as passed>" when the name
    // is no note name; engine code uses findNoteNumber instead.
    static int noteNameToMidi (const juce::String& name, int octave);

    // As noteNameToMidi, but gives nothing for a name that is no note name.
    static std::optional<int> findNoteNumber (const juce::String& name, int octave);

    struct SymbolParts
    {
        juce::String quality; // the quality suffix, trimmed
        juce::String bass;    // the slash bass as written, empty when none
    };

    // The quality and slash bass of a chord's text, split as the parse splits
    // them; both empty when the text is no chord symbol.
    static SymbolParts splitChordSymbol (const ParsedChord& chord);

    // The interval of the chord's fifth above its root: 7 for a slash chord,
    // an unvoiced chord or one with a perfect fifth; otherwise the first
    // diminished (6) or augmented (8) fifth among the voiced notes; else 7.
    static int fifthInterval (const ParsedChord& chord, int rootPitchClass);

    //==============================================================================
    // Voicing (ProgressionVoicing.cpp)

    // The voiced notes of one chord in the given style. chordNotes: root note
    // plus the quality's offsets, ascending. previous: the voiced notes of the
    // last playable chord of the same parse, or nullptr after a rest, an
    // unread token or at the start.
    static NoteList voiceChord (const NoteList& chordNotes, int rootNote, VoicingStyle style, int baseOctave,
                                const NoteList* previous);

    // The inversion of chordNotes, moved by whole octaves, that leads most
    // smoothly from previous (ties to the first candidate). Needs at least
    // two chord notes and a non-empty previous voicing.
    static NoteList smoothVoicing (const NoteList& chordNotes, const NoteList& previous);

    // What the search styles play when their search finds nothing.
    static NoteList guitaristFallback (const NoteList& chordNotes);
    static NoteList bassistFallback (const NoteList& chordNotes);
    static NoteList pianistFallback (const NoteList& chordNotes, int baseOctave);
    static NoteList jazzFallback (const NoteList& chordNotes, int rootNote, int baseOctave);

    // The n inversions of n notes, each ascending: root position first.
    static std::vector<NoteList> voicingInversions (const NoteList& notes);

    // How rough the move from previous to candidate is; 0 for no move.
    static int voiceLeadingCost (const NoteList& previous, const NoteList& candidate);

    // The notes sorted, moved by whole octaves towards C of baseOctave when
    // their mean is more than six semitones away and the moved notes stay
    // within 0..127.
    static NoteList recentreVoicing (const NoteList& notes, int baseOctave);

    //==============================================================================
    // Bass line (ProgressionVoicing.cpp)

    // The register of bass notes for a base octave, within 0..127.
    static int bassRangeLow (int baseOctave);
    static int bassRangeHigh (int baseOctave);

    // Every note of that name (octaves -2..6) inside the bass register,
    // ascending; empty for a name that is no note name.
    static NoteList bassCandidates (const juce::String& noteName, int baseOctave);

    // The candidate closest to target, the lower one on a tie.
    static std::optional<int> nearestNote (const NoteList& candidates, int target);

    // The bass of a slash chord after the previous bass note, by bass motion.
    // repeatCount: how many times in a row the bass has just been repeated.
    static std::optional<int> chooseBassNote (const NoteList& candidates, int previousBass, BassMotion bassMotion,
                                              int repeatCount);

    // The bass of a chord without a slash bass, on its root.
    static std::optional<int> chooseRootBass (const ParsedChord& chord, int baseOctave, BassMotion bassMotion,
                                              std::optional<int> previousBass);

    // Fills bassNote of every playable chord, in order. Rests and unread
    // tokens are skipped and do not break the line.
    static void assignBassLine (ParsedChordList& chords, int baseOctave, BassMotion bassMotion);

    //==============================================================================
    // Chord analysis and layer notes (ChordAnalysis.cpp)

    // A chord's quality sorted into body tones (the chord's frame: root,
    // third, fifth, a sixth chord's sixth, added and suspended tones) and
    // colour tones (sevenths and the extensions above the octave).
    struct ChordAnalysis
    {
        bool valid = false;             // when false, every other field is meaningless and the lists are empty
        int rootNote = 0;               // the root at the requested octave
        int rootPitchClass = 0;         // 0..11
        int fifth = 7;                  // 7, or 6 / 8 for a flat or sharp fifth without a perfect one
        std::vector<int> offsets;       // the quality's offsets, in table order
        std::vector<int> bodyOffsets;   // ascending, no duplicates
        std::vector<int> colourOffsets; // ascending, no duplicates; below-octave tensions raised to 13..21
    };

    // The arrangement layers, numbered as buildLayerNotes takes them.
    enum LayerNumber
    {
        bassLayerNumber = 1,
        bodyLayerNumber = 2,
        shimmerLayerNumber = 3
    };

    // Analyses a playable chord whose root is a note name; anything else
    // gives an invalid analysis. With bodyWithShimmer the colour tones and
    // the ninth and thirteenth (unless the chord already has an added second
    // or a sixth) count as body tones as well.
    static ChordAnalysis analyseChord (const ParsedChord& chord, int octave, bool bodyWithShimmer);

    // The raw notes of one arrangement layer (1 Bass, 2 Body, 3 Shimmer) of a
    // chord, ascending, without duplicates, within 0..127; empty for a chord
    // that is not playable, a root that is no note name or any other layer.
    // Bass: the slash bass or the root at baseOctave, with its fifth when
    // bassAddFifth. Body: the voiced notes that are body tones, without the
    // root's or the fifth's pitch class when those switches are off.
    // Shimmer: the highest voiced note.
    static NoteList buildLayerNotes (const ParsedChord& chord, int layer, int baseOctave, bool bassAddFifth,
                                     bool bodyAddRoot, bool bodyAddFifth, bool bodyWithShimmer);

    // The same from the chord's analysis at baseOctave, made with the
    // bodyWithShimmer switch: a compile analyses each chord once and builds
    // every layer from that.
    static NoteList buildLayerNotes (const ParsedChord& chord, const ChordAnalysis& analysis, int layer, int baseOctave,
                                     bool bassAddFifth, bool bodyAddRoot, bool bodyAddFifth);

    // The colour intervals of a chord above its root (see ChordAnalysis);
    // empty when the chord cannot be analysed.
    static std::vector<int> colourIntervals (const ParsedChord& chord, int octave);

    // The chord's colour tones as MIDI notes above its root at the octave,
    // ascending, without duplicates, within 0..127; empty when the chord
    // cannot be analysed.
    static NoteList colourNotes (const ParsedChord& chord, int octave);

    // The same from the chord's analysis (made at any octave), above the
    // root note given: a compile analyses each chord once.
    static NoteList colourNotes (const ChordAnalysis& analysis, int rootNote);
};

} // namespace marovane
