// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/compile/CompiledSnapshot.h"
#include "engine/voicings/BodyVoiceLeading.h"
#include "engine/compile/ColourTones.h"
#include "engine/records/NameLists.h"
#include "engine/records/PersistentState.h"
#include "engine/parsing/ProgressionCompiler.h"
#include "engine/voicings/VoiceLeading.h"

#include <algorithm>
#include <optional>

namespace marovane
{

namespace
{
    constexpr int voicingSmooth = 2;
    constexpr int voicingGuitarist = 3;
    constexpr int voicingPianist = 4;
    constexpr int voicingBassist = 5;
    constexpr int voicingJazz = 6;

    // The per-chord Shimmer window is two octaves wide.
    constexpr int shimmerChordSpan = 24;

    // Guitarist, Pianist and Jazz Bodies keep the parser's voicing as it is.
    bool keepsParsedBody (int bodyVoicing)
    {
        return bodyVoicing == voicingGuitarist || bodyVoicing == voicingPianist || bodyVoicing == voicingJazz;
    }

    bool searchesBody (int bodyVoicing)
    {
        return bodyVoicing == voicingSmooth || bodyVoicing == voicingBassist;
    }

    int noteOrNone (const std::optional<int>& note) { return note.value_or (-1); }

    NoteList joinLayers (const std::array<NoteList, 3>& layers)
    {
        NoteList all;
        for (const auto& layer : layers)
            all.insert (all.end(), layer.begin(), layer.end());
        return normaliseNotes (std::move (all));
    }

    NoteList appended (NoteList notes, const NoteList& more)
    {
        notes.insert (notes.end(), more.begin(), more.end());
        return notes;
    }

    // Everything the compile derives once from the section.
    struct CompileSettings
    {
        int baseOctave;
        int octaveC;            // C of the base octave
        int lowerC;             // C an octave lower
        int rootTarget;         // the section's root key at the base octave, or -1
        int lowerRootTarget;    // the same an octave lower, or -1
        int bodyVoicing;
        int shimmerVoicing;
        int bassMotion;
        int bodyAnchor;         // -1: the Body has no register
        int bodySpan;
        int shimmerAnchor;      // -1: the Shimmer has no register
        int shimmerSpan;        // window of the sequence pass
        int bassOctave, bodyOctave, shimmerOctave;

        explicit CompileSettings (const SectionMode::SectionData& section)
        {
            // A stored file may hold anything; the compile only works inside
            // the ranges that the state keeps, so no note arithmetic can
            // overflow.
            baseOctave = std::clamp (section.baseOctave, minBaseOctave, maxBaseOctave);

            const auto noteAt = [] (const juce::String& name, int octave)
            {
                return noteOrNone (ProgressionCompiler::findNoteNumber (name, octave));
            };

            octaveC = noteAt ("C", baseOctave);
            lowerC = noteAt ("C", baseOctave - 1);

            const auto rootKey = section.rootKey.trim();
            rootTarget = rootKey.isEmpty() ? -1 : noteAt (rootKey, baseOctave);
            lowerRootTarget = rootKey.isEmpty() ? -1 : noteAt (rootKey, baseOctave - 1);

            bodyVoicing = SectionMode::bodyVoicingIndexOf (section);
            shimmerVoicing = SectionMode::shimmerVoicingIndexOf (section);
            bassMotion = SectionMode::bassMotionIndexOf (section);

            bodyAnchor = searchesBody (bodyVoicing) ? octaveC : -1;
            bodySpan = bodyVoicing == voicingBassist ? 24 : 12;
            shimmerAnchor = shimmerVoicing >= voicingSmooth ? lowerC : -1;
            shimmerSpan = shimmerVoicing == voicingSmooth ? 36 : 24;

            bassOctave = std::clamp (section.bassOctave, minLayerOctave, maxLayerOctave);
            bodyOctave = std::clamp (section.bodyOctave, minLayerOctave, maxLayerOctave);
            shimmerOctave = std::clamp (section.shimmerOctave, minLayerOctave, maxLayerOctave);
        }
    };

    // The result of a compile that was asked to stop: the owner discards it.
    SectionCompileResult abortedResult (juce::StringArray invalidTokens)
    {
        SectionCompileResult result;
        result.result.invalidTokens = std::move (invalidTokens);
        result.aborted = true;
        return result;
    }
}

//==============================================================================
SectionCompileResult compileSection (const SectionMode::SectionData& section, const juce::String& defaultDuration,
                                     std::uint64_t version, SnapshotPtr fallback, const CompileControl& control)
{
    auto snapshot = std::make_shared<CompiledSnapshot>();
    snapshot->section = section;
    snapshot->version = version;
    snapshot->defaultDuration = defaultDuration;

    // A stop request, once seen (by the parse between tokens, or here
    // between chords), is remembered rather than asked for again.
    bool stopSeen = false;
    const auto stopRequested = [&] { return stopSeen || (stopSeen = control.exitRequested()); };
    const std::function<bool()> stopBetweenTokens = stopRequested;

    const CompileSettings settings (section);
    const auto t = settings.bodyVoicing;
    const auto u = settings.shimmerVoicing;
    const auto o = settings.baseOctave;

    // Body parse: its chords are the compiled chords, and its unread tokens
    // are what the compile reports.
    ProgressionCompiler bodyCompiler;
    snapshot->parsedChords = bodyCompiler.parseProgression (section.progression, o, t, defaultDuration,
                                                            settings.bassMotion, stopBetweenTokens);
    snapshot->totalBeats = ProgressionCompiler::totalBeats (snapshot->parsedChords);
    const auto invalidTokens = bodyCompiler.invalidTokens;

    const bool acceptable = section.progression.trim().isEmpty() || countPlayableChords (snapshot->parsedChords) > 0;

    // The Bass always comes from the Smooth parse, the Shimmer from a parse
    // in the shimmer voicing; a parse in the same voicing is reused.
    const auto parseWith = [&] (int voicing)
    {
        ProgressionCompiler compiler;
        return compiler.parseProgression (section.progression, o, voicing, defaultDuration, settings.bassMotion,
                                          stopBetweenTokens);
    };

    if (stopRequested())
        return abortedResult (invalidTokens);

    std::optional<ParsedChordList> smoothParse;
    if (t != voicingSmooth)
        smoothParse = parseWith (voicingSmooth);

    if (stopRequested())
        return abortedResult (invalidTokens);

    std::optional<ParsedChordList> shimmerParse;
    if (u != t && u != voicingSmooth)
        shimmerParse = parseWith (u);

    const auto& bodyChords = snapshot->parsedChords;
    const auto& smoothChords = smoothParse.has_value() ? *smoothParse : bodyChords;
    const auto& shimmerChords = u == t ? bodyChords : (shimmerParse.has_value() ? *shimmerParse : smoothChords);

    const auto n = bodyChords.size();
    snapshot->chords.reserve (n);

    NoteList previousBody;
    std::vector<NoteList> shimmerList, colourList;
    shimmerList.reserve (n);
    colourList.reserve (n);

    std::optional<size_t> firstQualifying, secondQualifying;
    NoteList firstQualifyingBody;

    const bool topNoteOn = section.arrangeShimmerTopNoteEnabled;
    const bool colourNotesOn = section.arrangeShimmerColorNotesEnabled;
    const bool bodyWithShimmer = section.arrangeBodyWithShimmer;

    const auto layerNotes = [&] (const ParsedChord& chord, int layer)
    {
        return ProgressionCompiler::buildLayerNotes (chord, layer, o, section.arrangeBassAddFifth,
                                                     section.arrangeBodyAddRoot, section.arrangeBodyAddFifth,
                                                     bodyWithShimmer);
    };

    for (size_t i = 0; i < n; ++i)
    {
        if (stopRequested())
            return abortedResult (invalidTokens);

        const auto& p = bodyChords[i];
        const auto& b = i < smoothChords.size() ? smoothChords[i] : p;
        const auto& s = i < shimmerChords.size() ? shimmerChords[i] : p;

        CompiledChord chord;
        static_cast<ParsedChord&> (chord) = p;

        auto bass = foldIntoOctave (normaliseNotes (layerNotes (b, ProgressionCompiler::bassLayerNumber)),
                                    settings.octaveC);

        auto body = normaliseNotes (layerNotes (p, ProgressionCompiler::bodyLayerNumber));
        if (! keepsParsedBody (t))
            body = foldIntoOctave (std::move (body), settings.bodyAnchor);

        NoteList top, shimmer;
        if (topNoteOn)
        {
            top = placeInWindow (layerNotes (s, ProgressionCompiler::shimmerLayerNumber), settings.shimmerAnchor,
                                 shimmerChordSpan);
            shimmer = top;
        }

        const auto intervals = ProgressionCompiler::colourIntervals (s, o - 1);
        const auto shimmerRootClass = ProgressionCompiler::analyseChord (s, o - 1, false).rootPitchClass;
        const auto colour = placeColourNotes (ProgressionCompiler::colourNotes (s, o - 1), intervals,
                                              shimmerRootClass, settings.shimmerAnchor, shimmerChordSpan);
        const auto bodyColour = ProgressionCompiler::colourNotes (p, o - 1);

        const bool colourOn = colourNotesOn && ! colour.empty();
        if (colourOn)
            shimmer = appended (std::move (shimmer), colour);

        // Halo: the colour tones with one chord tone beside them.
        if (topNoteOn && colourOn)
        {
            shimmer = colour;
            const auto anchor = chooseHaloAnchor (s, shimmer, colour, intervals);
            shimmer = anchor >= 0 ? appended (std::move (shimmer), { anchor }) : appended (std::move (shimmer), top);
        }

        shimmer = placeInWindow (std::move (shimmer), settings.shimmerAnchor, shimmerChordSpan);

        if (! keepsParsedBody (t) && bodyWithShimmer && ! bodyColour.empty())
            body = foldIntoOctave (mergeColourIntoBody (body, bodyColour), settings.bodyAnchor);

        shimmerList.push_back (shimmer);
        colourList.push_back (colourOn ? colour : NoteList {});

        if (p.playable && ! body.empty())
        {
            if (! firstQualifying.has_value())
            {
                firstQualifying = i;
                firstQualifyingBody = body;
            }
            else if (! secondQualifying.has_value())
            {
                secondQualifying = i;
            }
        }

        if (searchesBody (t))
            body = normaliseNotes (searchBodyVoicing (body, previousBody, t, settings.rootTarget, settings.bodyAnchor,
                                                      settings.bodySpan));
        if (! keepsParsedBody (t))
            body = spreadCrowdedNotes (body, previousBody, settings.bodyAnchor, settings.bodySpan, settings.rootTarget);

        // A rest or an unread token leaves an empty Body: the next chord
        // starts afresh.
        previousBody = body;

        chord.layerNotes[bassLayer] = addBassOctave (std::move (bass), section.arrangeBassAddOctave);
        chord.layerNotes[bodyLayer] = std::move (body);
        chord.layerNotes[shimmerLayer] = std::move (shimmer);

        applyOctaveOffset (chord.layerNotes[bassLayer], settings.bassOctave);
        applyOctaveOffset (chord.layerNotes[bodyLayer], settings.bodyOctave);
        applyOctaveOffset (chord.layerNotes[shimmerLayer], settings.shimmerOctave);

        chord.allNotes = joinLayers (chord.layerNotes);
        snapshot->chords.push_back (std::move (chord));
    }

    // The first chord had nothing to lead from; voice it again against the
    // second, as the loop closes back onto it.
    if (searchesBody (t) && firstQualifying.has_value() && secondQualifying.has_value())
    {
        const auto previous = removeOctaveOffset (snapshot->chords[*secondQualifying].layerNotes[bodyLayer],
                                                  settings.bodyOctave);
        auto body = normaliseNotes (searchBodyVoicing (firstQualifyingBody, previous, t, settings.rootTarget,
                                                       settings.bodyAnchor, settings.bodySpan));
        body = spreadCrowdedNotes (body, previous, settings.bodyAnchor, settings.bodySpan, settings.rootTarget);
        applyOctaveOffset (body, settings.bodyOctave);

        auto& first = snapshot->chords[*firstQualifying];
        first.layerNotes[bodyLayer] = std::move (body);
        first.allNotes = joinLayers (first.layerNotes);
    }

    // The Shimmer is voiced over the whole sequence at once, and its colour
    // tones keep the registers that their own pass chose.
    if (u >= voicingSmooth && ! snapshot->chords.empty())
    {
        if (stopRequested())
            return abortedResult (invalidTokens);

        const auto shimmerSequence = voiceLeadSequence (shimmerList, u, settings.lowerRootTarget,
                                                        settings.shimmerAnchor, settings.shimmerSpan);
        if (stopRequested())
            return abortedResult (invalidTokens);

        const auto colourSequence = voiceLeadSequence (colourList, u, settings.lowerRootTarget,
                                                       settings.shimmerAnchor, settings.shimmerSpan);

        for (size_t i = 0; i < snapshot->chords.size(); ++i)
        {
            auto& chord = snapshot->chords[i];
            auto shimmer = applyColourPlacement (shimmerSequence[i], colourSequence[i]);
            applyOctaveOffset (shimmer, settings.shimmerOctave);
            chord.layerNotes[shimmerLayer] = std::move (shimmer);
            chord.allNotes = joinLayers (chord.layerNotes);
        }
    }

    SectionCompileResult result;
    result.result.invalidTokens = invalidTokens;
    result.result.status = invalidTokens.isEmpty() ? compileOk : compileUnrecognisedTokens;

    // Nothing playable in a non-empty text: the last good snapshot keeps
    // playing when there is one; otherwise the silent one is reported.
    if (! acceptable)
    {
        if (fallback != nullptr)
        {
            result.snapshot = std::move (fallback);
            result.result.status = compileKeptPrevious;
            return result;
        }
        result.result.status = compileUnrecognisedTokens;
    }

    result.snapshot = std::move (snapshot);
    return result;
}

int countPlayableChords (const ParsedChordList& chords)
{
    int count = 0;
    for (const auto& chord : chords)
        count += chord.playable ? 1 : 0;
    return count;
}

} // namespace marovane
