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
#include <unordered_set>

namespace marovane
{

namespace
{
    // The per-chord Shimmer window is two octaves wide.
    constexpr int shimmerChordSpan = 24;

    // Guitarist, Pianist and Jazz Bodies keep the parser's voicing as it is.
    bool keepsParsedBody (VoicingStyle body)
    {
        return body == VoicingStyle::guitarist || body == VoicingStyle::pianist || body == VoicingStyle::jazz;
    }

    bool searchesBody (VoicingStyle body)
    {
        return body == VoicingStyle::smooth || body == VoicingStyle::bassist;
    }

    // Smooth and the four search styles place the Shimmer in a register;
    // None and First Inversion leave it where the chord lies.
    bool placesShimmer (VoicingStyle shimmer)
    {
        return shimmer != VoicingStyle::none && shimmer != VoicingStyle::firstInversion;
    }

    int noteOrNone (const std::optional<int>& note) { return note.value_or (-1); }

    using Layers = std::array<NoteList, 3>; // Bass, Body, Shimmer

    NoteList joinLayers (const Layers& layers)
    {
        NoteList all;
        all.reserve (layers[0].size() + layers[1].size() + layers[2].size());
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
        int octaveC;         // C of the base octave
        int lowerC;          // C an octave lower
        int rootTarget;      // the section's root key at the base octave, or -1
        int lowerRootTarget; // the same an octave lower, or -1
        VoicingStyle bodyVoicing;
        VoicingStyle shimmerVoicing;
        BassMotion bassMotion;
        int bodyAnchor; // -1: the Body has no register
        int bodySpan;
        int shimmerAnchor; // -1: the Shimmer has no register
        int shimmerSpan;   // window of the sequence pass
        int bassOctave, bodyOctave, shimmerOctave;

        explicit CompileSettings (const SectionMode::SectionData& section)
        {
            // A stored file may hold anything; the compile only works inside
            // the ranges that the state keeps, so no note arithmetic can
            // overflow.
            baseOctave = std::clamp (section.baseOctave, minBaseOctave, maxBaseOctave);

            const auto noteAt = [] (const juce::String& name, int octave) {
                return noteOrNone (ProgressionCompiler::findNoteNumber (name, octave));
            };

            octaveC = noteAt ("C", baseOctave);
            lowerC = noteAt ("C", baseOctave - 1);

            const auto rootKey = section.rootKey.trim();
            rootTarget = rootKey.isEmpty() ? -1 : noteAt (rootKey, baseOctave);
            lowerRootTarget = rootKey.isEmpty() ? -1 : noteAt (rootKey, baseOctave - 1);

            bodyVoicing = SectionMode::bodyVoicingStyleOf (section);
            shimmerVoicing = SectionMode::shimmerVoicingStyleOf (section);
            bassMotion = SectionMode::bassMotionOf (section);

            bodyAnchor = searchesBody (bodyVoicing) ? octaveC : -1;
            bodySpan = bodyVoicing == VoicingStyle::bassist ? 24 : 12;
            shimmerAnchor = placesShimmer (shimmerVoicing) ? lowerC : -1;
            shimmerSpan = shimmerVoicing == VoicingStyle::smooth ? 36 : 24;

            bassOctave = std::clamp (section.bassOctave, minLayerOctave, maxLayerOctave);
            bodyOctave = std::clamp (section.bodyOctave, minLayerOctave, maxLayerOctave);
            shimmerOctave = std::clamp (section.shimmerOctave, minLayerOctave, maxLayerOctave);
        }
    };

    // One compile of one section, in named stages:
    //
    //   parse            the progression in the body style, and in the
    //                    shimmer style when the Shimmer's top note needs it
    //   layChords        each chord's Bass, Body and Shimmer notes, the Body
    //                    led from the chord before
    //   closeTheLoop     the first Body again, led from the second, as the
    //                    loop comes back to it
    //   leadTheShimmer   the Shimmer voiced over the whole sequence at once
    //   keepChords       each chord with its final layers and their union,
    //                    kept compactly in the snapshot
    //   result           the status, and the earlier snapshot when nothing
    //                    plays
    //
    // A stage returns false when the compile was asked to stop; the result is
    // then an aborted one, which the owner discards.
    class SectionCompiler
    {
    public:
        SectionCompiler (const SectionMode::SectionData& s, const juce::String& defaultDuration, std::uint64_t version,
                         const CompileControl& c)
            : section (s)
            , settings (s)
            , control (c)
            , snapshot (std::make_shared<CompiledSnapshot>())
        {
            snapshot->section = section;
            snapshot->version = version;
            snapshot->defaultDuration = defaultDuration;
        }

        SectionCompileResult run (SnapshotPtr fallback)
        {
            if (! parse() || ! layChords())
                return aborted();
            closeTheLoop();
            if (! leadTheShimmer())
                return aborted();
            keepChords();
            return result (std::move (fallback));
        }

    private:
        //==============================================================================
        bool parse()
        {
            const auto body = settings.bodyVoicing;
            const auto shimmer = settings.shimmerVoicing;
            const std::function<bool()> stopBetweenTokens = [this] { return stopRequested(); };
            const auto parseIn = [&] (VoicingStyle style) {
                return ProgressionCompiler::parseProgression (section.progression, settings.baseOctave, style,
                                                              snapshot->defaultDuration, settings.bassMotion, stopBetweenTokens);
            };

            // Body parse: its chords are the compiled chords, and its unread
            // tokens are what the compile reports.
            auto bodyParse = parseIn (body);
            bodyParseChords = std::move (bodyParse.chords);
            snapshot->totalBeats = ProgressionCompiler::totalBeats (bodyParseChords);
            invalidTokens = std::move (bodyParse.invalidTokens);
            acceptable = section.progression.trim().isEmpty() || countPlayableChords (bodyParseChords) > 0;

            // The Shimmer's top note (and the Halo's anchor, which needs the
            // top note too) is a voiced note, so it comes from a parse in the
            // shimmer style. All else the compile takes from a chord reads
            // only its symbol, which every parse reads alike: the Bass (the
            // same in every style), the analysis and the colour tones come
            // from the body parse.
            if (stopRequested())
                return false;
            if (shimmer != body && section.arrangeShimmerTopNoteEnabled)
                shimmerParse = parseIn (shimmer).chords;

            return true;
        }

        const ParsedChordList& bodyChords() const { return bodyParseChords; }
        const ParsedChordList& shimmerChords() const { return shimmerParse.has_value() ? *shimmerParse : bodyChords(); }

        //==============================================================================
        bool layChords()
        {
            const auto n = bodyChords().size();
            layers.reserve (n);
            shimmerList.reserve (n);
            colourList.reserve (n);

            for (size_t i = 0; i < n; ++i)
            {
                if (stopRequested())
                    return false;
                layers.push_back (layChord (i));
            }
            return true;
        }

        // What a compile reads of a chord's symbol, worked out once: its
        // analysis at the base octave with the body-with-shimmer switch, for
        // its layer notes, and its colour tones an octave lower.
        struct ChordReading
        {
            ProgressionCompiler::ChordAnalysis analysis;
            NoteList colourNotes;
        };

        ChordReading read (const ParsedChord& chord) const
        {
            ChordReading reading { ProgressionCompiler::analyseChord (chord, settings.baseOctave,
                                                                      section.arrangeBodyWithShimmer),
                                   {} };
            // The analysis is valid only with a root that is a note name.
            if (reading.analysis.valid)
                reading.colourNotes = ProgressionCompiler::colourNotes (
                    reading.analysis, *ProgressionCompiler::findNoteNumber (chord.rootName, settings.baseOctave - 1));
            return reading;
        }

        // Whether two chords read alike: the parses in other styles read the
        // same tokens, so their chords share the reading of the body parse's
        // chord.
        static bool readAlike (const ParsedChord& a, const ParsedChord& b)
        {
            return a.playable == b.playable && a.text == b.text && a.rootName == b.rootName && a.bassName == b.bassName;
        }

        struct AnalysedChord
        {
            const ParsedChord& chord;
            const ChordReading& reading;
        };

        NoteList layerNotes (const AnalysedChord& c, int layer) const
        {
            return ProgressionCompiler::buildLayerNotes (c.chord, c.reading.analysis, layer, settings.baseOctave,
                                                         section.arrangeBassAddFifth, section.arrangeBodyAddRoot,
                                                         section.arrangeBodyAddFifth);
        }

        // The chord's Bass, Body and Shimmer, octave offsets applied.
        Layers layChord (size_t i)
        {
            const auto& p = bodyChords()[i];
            const auto& s = i < shimmerChords().size() ? shimmerChords()[i] : p;

            const auto readingOfP = read (p);
            std::optional<ChordReading> readingOfS;
            if (! readAlike (s, p))
                readingOfS = read (s);

            const AnalysedChord body { p, readingOfP }, shimmer { s, readingOfS ? *readingOfS : readingOfP };

            auto bassNotes = foldIntoOctave (normaliseNotes (layerNotes (body, ProgressionCompiler::bassLayerNumber)),
                                             settings.octaveC);
            auto shimmerNotes = voiceShimmer (shimmer);
            auto bodyNotes = voiceBody (body, i);

            Layers chord;
            chord[bassLayer] = addBassOctave (std::move (bassNotes), section.arrangeBassAddOctave);
            chord[bodyLayer] = std::move (bodyNotes);
            chord[shimmerLayer] = std::move (shimmerNotes);

            applyOctaveOffset (chord[bassLayer], settings.bassOctave);
            applyOctaveOffset (chord[bodyLayer], settings.bodyOctave);
            applyOctaveOffset (chord[shimmerLayer], settings.shimmerOctave);
            return chord;
        }

        // The chord's Shimmer before the sequence pass: its top note, its
        // colour tones, or both as a Halo (the colour tones with one chord
        // tone beside them), in the chord's window. The colour tones are
        // kept for the sequence pass too.
        NoteList voiceShimmer (const AnalysedChord& s)
        {
            const bool topNoteOn = section.arrangeShimmerTopNoteEnabled;

            NoteList top, shimmer;
            if (topNoteOn)
            {
                top = placeInWindow (layerNotes (s, ProgressionCompiler::shimmerLayerNumber), settings.shimmerAnchor,
                                     shimmerChordSpan);
                shimmer = top;
            }

            const auto& analysis = s.reading.analysis;
            const auto& intervals = analysis.colourOffsets; // empty when the chord cannot be analysed
            const auto colour = placeColourNotes (s.reading.colourNotes, intervals, analysis.rootPitchClass,
                                                  settings.shimmerAnchor, shimmerChordSpan);

            const bool colourOn = section.arrangeShimmerColorNotesEnabled && ! colour.empty();
            if (colourOn)
                shimmer = appended (std::move (shimmer), colour);

            if (topNoteOn && colourOn)
            {
                shimmer = colour;
                const auto anchor = chooseHaloAnchor (s.chord, shimmer, colour, intervals);
                shimmer = anchor >= 0 ? appended (std::move (shimmer), { anchor }) : appended (std::move (shimmer), top);
            }

            shimmer = placeInWindow (std::move (shimmer), settings.shimmerAnchor, shimmerChordSpan);
            shimmerList.push_back (shimmer);
            colourList.push_back (colourOn ? colour : NoteList {});
            return shimmer;
        }

        // The chord's Body, in the body style's register and led from the Body
        // of the chord before. A rest or an unread token leaves an empty Body:
        // the next chord starts afresh.
        NoteList voiceBody (const AnalysedChord& p, size_t i)
        {
            const auto style = settings.bodyVoicing;

            auto body = normaliseNotes (layerNotes (p, ProgressionCompiler::bodyLayerNumber));
            if (! keepsParsedBody (style))
                body = foldIntoOctave (std::move (body), settings.bodyAnchor);

            const auto& bodyColour = p.reading.colourNotes;
            if (! keepsParsedBody (style) && section.arrangeBodyWithShimmer && ! bodyColour.empty())
                body = foldIntoOctave (mergeColourIntoBody (body, bodyColour), settings.bodyAnchor);

            if (p.chord.playable && ! body.empty())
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

            if (searchesBody (style))
                body = normaliseNotes (searchBodyVoicing (body, previousBody, style, settings.rootTarget, settings.bodyAnchor,
                                                          settings.bodySpan));
            if (! keepsParsedBody (style))
                body = spreadCrowdedNotes (body, previousBody, settings.bodyAnchor, settings.bodySpan, settings.rootTarget);

            previousBody = body;
            return body;
        }

        //==============================================================================
        // The first chord had nothing to lead from; it is voiced again against
        // the second, as the loop closes back onto it.
        void closeTheLoop()
        {
            if (! searchesBody (settings.bodyVoicing) || ! firstQualifying.has_value() || ! secondQualifying.has_value())
                return;

            const auto previous = removeOctaveOffset (layers[*secondQualifying][bodyLayer], settings.bodyOctave);
            auto body = normaliseNotes (searchBodyVoicing (firstQualifyingBody, previous, settings.bodyVoicing,
                                                           settings.rootTarget, settings.bodyAnchor, settings.bodySpan));
            body = spreadCrowdedNotes (body, previous, settings.bodyAnchor, settings.bodySpan, settings.rootTarget);
            applyOctaveOffset (body, settings.bodyOctave);

            layers[*firstQualifying][bodyLayer] = std::move (body);
        }

        //==============================================================================
        // The Shimmer is voiced over the whole sequence at once, and its
        // colour tones keep the registers that their own pass chose.
        bool leadTheShimmer()
        {
            const auto style = settings.shimmerVoicing;
            if (! placesShimmer (style) || layers.empty())
                return true;

            if (stopRequested())
                return false;
            const auto shimmerSequence = voiceLeadSequence (shimmerList, style, settings.lowerRootTarget,
                                                            settings.shimmerAnchor, settings.shimmerSpan);
            if (stopRequested())
                return false;
            const auto colourSequence = voiceLeadSequence (colourList, style, settings.lowerRootTarget,
                                                           settings.shimmerAnchor, settings.shimmerSpan);

            for (size_t i = 0; i < layers.size(); ++i)
            {
                auto shimmer = applyColourPlacement (shimmerSequence[i], colourSequence[i]);
                applyOctaveOffset (shimmer, settings.shimmerOctave);
                layers[i][shimmerLayer] = std::move (shimmer);
            }
            return true;
        }

        //==============================================================================
        // Each chord of the body parse with its finished layers and their
        // union. A snapshot lives as long as a section is kept, so its chords
        // are kept compactly: their note lists packed, and the texts of
        // repeated tokens shared.
        void keepChords()
        {
            std::unordered_set<juce::String> texts;
            const auto shared = [&texts] (const juce::String& text) { return *texts.insert (text).first; };

            snapshot->chords.reserve (layers.size());
            for (size_t i = 0; i < layers.size(); ++i)
            {
                auto& chord = snapshot->chords.emplace_back (bodyChords()[i], layers[i], joinLayers (layers[i]));
                chord.text = shared (chord.text);
                chord.rootName = shared (chord.rootName);
                chord.bassName = shared (chord.bassName);
                snapshot->shimmerNotes = snapshot->shimmerNotes || (chord.playable && ! chord.layerNotes (shimmerLayer).empty());
            }
        }

        //==============================================================================
        // Nothing playable in a non-empty text: the last good snapshot keeps
        // playing when there is one; otherwise the silent one is reported.
        SectionCompileResult result (SnapshotPtr fallback)
        {
            SectionCompileResult compiled;
            compiled.result.invalidTokens = invalidTokens;
            compiled.result.status = invalidTokens.isEmpty() ? compileOk : compileUnrecognisedTokens;

            if (! acceptable)
            {
                if (fallback != nullptr)
                {
                    compiled.snapshot = std::move (fallback);
                    compiled.result.status = compileKeptPrevious;
                    return compiled;
                }
                compiled.result.status = compileUnrecognisedTokens;
            }

            compiled.snapshot = std::move (snapshot);
            return compiled;
        }

        // The result of a compile that was asked to stop: the owner discards it.
        SectionCompileResult aborted() const
        {
            SectionCompileResult compiled;
            compiled.result.invalidTokens = invalidTokens;
            compiled.aborted = true;
            return compiled;
        }

        // A stop request, once seen (by the parse between tokens, or between
        // chords), is remembered rather than asked for again.
        bool stopRequested() { return stopSeen || (stopSeen = control.exitRequested()); }

        //==============================================================================
        const SectionMode::SectionData& section;
        const CompileSettings settings;
        const CompileControl& control;
        std::shared_ptr<CompiledSnapshot> snapshot;
        bool stopSeen = false;

        juce::StringArray invalidTokens;
        bool acceptable = true;
        ParsedChordList bodyParseChords;
        std::optional<ParsedChordList> shimmerParse;
        std::vector<Layers> layers; // per chord of the body parse

        NoteList previousBody;
        std::vector<NoteList> shimmerList, colourList;
        std::optional<size_t> firstQualifying, secondQualifying;
        NoteList firstQualifyingBody;
    };
}

//==============================================================================
SectionCompileResult compileSection (const SectionMode::SectionData& section, const juce::String& defaultDuration,
                                     std::uint64_t version, SnapshotPtr fallback, const CompileControl& control)
{
    return SectionCompiler (section, defaultDuration, version, control).run (std::move (fallback));
}

ParsedChordList CompiledSnapshot::parsedChords() const
{
    ParsedChordList list;
    list.reserve (chords.size());
    for (const auto& chord : chords)
        list.push_back (chord.parsed());
    return list;
}

int countPlayableChords (const ParsedChordList& chords)
{
    int count = 0;
    for (const auto& chord : chords)
        count += chord.playable ? 1 : 0;
    return count;
}

} // namespace marovane
