// SPDX-License-Identifier: GPL-3.0-or-later
//
// marovane-corpus: prints what the engine and the processor make of a broad
// set of inputs, as plain text, so that two builds can be compared line by
// line (tools/corpus/corpus.sh). A change meant to keep behaviour, such as a
// move of code between files, must leave every line the same.
//
//   marovane-corpus compile      compiled layers of many progressions in every
//                                voicing and setting
//   marovane-corpus state        state chunks, portable JSON, presets, clips
//
// It uses only operations that stay put when code moves: the section compile
// and the processor's public operations.

#include "processor/MarovaneProcessor.h"
#include "CorpusAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

using namespace marovane;

namespace juce
{
// Declared here so that pump can run single steps of JUCE's message queue itself; called with
// true, it returns false when nothing is pending, and pump then sleeps a millisecond instead of
// spinning.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using SectionData = SectionMode::SectionData;

// Every report line goes to standard output through this one reference; only the usage message
// goes to standard error, so a bad invocation adds nothing to the compared text.
std::ostream& out = std::cout;

// Works for any iterable whose elements juce::String can take, so it serves note vectors and layer
// arrays alike: {60, 64, 67} prints "[60 64 67]", and an empty range prints "[]".
template <typename Notes>
juce::String notesText (const Notes& notes)
{
    juce::StringArray parts;
    for (auto n : notes)
        parts.add (juce::String (n));
    return "[" + parts.joinIntoString (" ") + "]";
}

// Writes UTF-8 and a plain "\n" rather than std::endl, so lines are not flushed one by one but
// keep their order in the single stream.
void line (const juce::String& text) { out << text.toRawUTF8() << "\n"; }

//==============================================================================
const juce::StringArray& progressions()
{
    // Built once, on the first call. Beside ordinary chords it holds ':' length suffixes (some
    // malformed), 'T'-prefixed lengths, 'R' tokens, brace tags, lowercase names, unknown names,
    // repeated spaces and an empty progression. Output follows list order, so adding entries at
    // the end leaves earlier lines where they were.
    static const juce::StringArray list {
        "C F G C",
        "Am7 F Cmaj7 G",
        "Am7 F:0.5 G/B:0.5 Cmaj9 R:T256 E7:T256",
        "Dm7 G7 Cmaj7 A7",
        "Cmaj9 Am11 Dm9 G13",
        "C/E F/A G/B C",
        "Bb Eb F Bb",
        "F#m7b5 B7 Em",
        "Db Gb Ab Db",
        "c e g a",
        "Csus4 Csus2 C Cadd9",
        "C6 Am6 F6 G6",
        "C7#9 F7b9 G7#5 C7b5",
        "Cdim Cdim7 Caug C+",
        "Cm(maj7) Cm7b5 Cmaj7#11 C9sus4",
        "C{V/V} D{TT} E{CM} R{V/V} F",
        "C:2 F:0.25 G:0.75 C:T96 Am:T0 Dm:1.5",
        "R R C R",
        "Xyz C H7 Cb E# B#",
        "Cmaj7 Xq Am7",
        "C:abc F:-1 G: Am:0.333",
        "E B C#m A",
        "Gm Eb Bb F",
        "A/C# D/F# E/G# A",
        "Fmaj7 Em7 Dm7 Cmaj7 Bm7b5 E7 Am",
        "C13 F13 G13",
        "Ebmaj7 Abmaj7 Dbmaj7 Gbmaj7",
        "C5 G5 A5 F5",
        "Am Am Am Am",
        "C   F  G",
        "Cadd9/E Fmaj7/C G/D",
        "Abm Ebm B Gb",
        "Cmaj7:0.5 Dm7:0.5 Em7:0.5 Fmaj7:0.5 G7:0.5 Am7:0.5 Bm7b5:0.5 Cmaj7:0.5",
        "",
        "C Am F G C Am F G Dm G C Em Am Dm G7 C",
    };
    return list;
}

// Names one set of section settings; the name is printed in every compile line, so renaming a
// profile changes the output.
struct Profile
{
    const char* name;
    // Runs on a freshly built section after its voicings are assigned, so it could also override
    // them; none of the profiles here touch voicing fields.
    std::function<void (SectionData&)> apply;
};

const std::vector<Profile>& profiles()
{
    // "default" changes nothing and so shows SectionData's own defaults. Others push octaves to
    // values such as 8, -5 and 0, use keys and scales beyond C Major, and write bass motion in
    // lowercase ("moving"), so edge handling in the compile appears in the output.
    static const std::vector<Profile> list {
        { "default", [] (SectionData&) {} },
        { "strict-low", [] (SectionData& s) { s.bassMotion = "Strict"; s.baseOctave = 2; } },
        { "moving-high", [] (SectionData& s) { s.bassMotion = "Moving"; s.baseOctave = 5; } },
        { "all-switches", [] (SectionData& s) {
             // Chained assignment sets both fields to true.
             s.arrangeBassAddOctave = s.arrangeBassAddFifth = true;
             s.arrangeBodyWithShimmer = true;
             s.arrangeShimmerTopNoteEnabled = s.arrangeShimmerColorNotesEnabled = true;
         } },
        { "no-root-fifth-top", [] (SectionData& s) {
             s.arrangeBodyAddRoot = s.arrangeBodyAddFifth = false;
             s.arrangeShimmerTopNoteEnabled = true;
         } },
        { "color-octaves", [] (SectionData& s) {
             s.arrangeShimmerColorNotesEnabled = true;
             s.bassOctave = -2;
             s.bodyOctave = 1;
             s.shimmerOctave = 3;
         } },
        { "legato-off-key", [] (SectionData& s) {
             s.arrangeBassLegato = true;
             s.arrangeBodyLegato = false;
             s.arrangeShimmerLegato = false;
             s.rootKey = "D";
             s.scale = "Dorian";
             s.arrangeShimmerTopNoteEnabled = true;
         } },
        { "halo-key-octave", [] (SectionData& s) {
             s.rootKey = "F#";
             s.scale = "Minor";
             s.baseOctave = 4;
             s.arrangeShimmerTopNoteEnabled = s.arrangeShimmerColorNotesEnabled = true;
             s.shimmerOctave = 2;
             s.bassOctave = 1;
         } },
        { "bad-key-extremes", [] (SectionData& s) {
             s.rootKey = "Cb";
             s.scale = "Whole Tone";
             s.baseOctave = 8;
             s.bassOctave = 5;
             s.bodyOctave = -5;
             s.shimmerOctave = 5;
             s.arrangeShimmerColorNotesEnabled = true;
         } },
        { "octave-zero", [] (SectionData& s) { s.baseOctave = 0; s.bassMotion = "moving"; s.arrangeBassAddFifth = true; } },
    };
    return list;
}

void printSnapshot (const marovane::CompiledSnapshot& snapshot)
{
    // Total beats are printed to six decimals so small timing drifts show; the parsed count is
    // printed beside the chord count because the two lists can differ in length.
    line ("  beats " + juce::String (snapshot.totalBeats, 6) + " chords " + juce::String ((int) snapshot.chords.size())
          + " parsed " + juce::String ((int) snapshot.parsedChords().size()) + " duration " + snapshot.defaultDuration);
    // One line per compiled chord: start and length to three decimals, playable flag, marker, root
    // and bass names, the optional bass note ('-' when absent), and layers 0, 1 and 2 printed as
    // B, M and S before the combined notes.
    for (const auto& c : snapshot.chords)
        line ("  " + c.text + " @" + juce::String (c.start, 3) + "+" + juce::String (c.length, 3)
              + (c.playable ? " play" : " mute") + " m" + juce::String (c.marker)
              + " root=" + c.rootName + " bass=" + c.bassName
              + " bn=" + (c.bassNote.has_value() ? juce::String (*c.bassNote) : juce::String ("-"))
              + " notes=" + notesText (c.notes()) + " voiced=" + notesText (c.voicedNotes())
              + " B=" + notesText (c.layerNotes (0)) + " M=" + notesText (c.layerNotes (1))
              + " S=" + notesText (c.layerNotes (2)) + " all=" + notesText (c.allNotes()));
    // Lists the parse results separately, each with its notes and optional bass note, after all
    // compiled chords.
    for (const auto& p : snapshot.parsedChords())
        line ("  p " + p.text + " " + notesText (p.notes) + " bn="
              + (p.bassNote.has_value() ? juce::String (*p.bassNote) : juce::String ("-")));
}

// Runs every progression under every profile and voicing. Duration "1" is compiled for every
// voicing and "0.5" only for every third; with 9 voicings, for example, v = 0, 3 and 6 get both,
// which makes 12 compiles per progression and profile.
void printCompiles()
{
    const auto& voicings = CorpusAccess::voicingNames();
    for (const auto& progression : progressions())
    {
        for (const auto& profile : profiles())
        {
            // With no voicing names the loop body never runs, so the modulo operations below never
            // divide by zero.
            for (int v = 0; v < voicings.size(); ++v)
            {
                // A fresh section on each pass keeps one profile's changes out of the next.
                SectionData section;
                section.name = "S";
                section.progression = progression;
                // Body and general voicing share index v, shimmer is three places on and bass
                // five, both wrapping; with 9 voicings, v = 7 gives shimmer 1 and bass 3.
                section.bodyVoicing = section.voicing = voicings[v];
                section.shimmerVoicing = voicings[(v + 3) % voicings.size()];
                section.bassVoicing = voicings[(v + 5) % voicings.size()];
                profile.apply (section);

                for (const auto* duration : { "1", "0.5" })
                {
                    // Skips the half-length pass unless v is a multiple of 3.
                    if (juce::String (duration) == "0.5" && (v % 3) != 0)
                        continue;
                    // The result carries a status, the rejected tokens and a snapshot pointer that
                    // may be null; when it is null, only the header line is printed.
                    const auto result = CorpusAccess::compile (section, duration);
                    // The progression is quoted so that an empty one and runs of spaces stay
                    // visible.
                    line ("compile \"" + progression + "\" " + profile.name + " body=" + voicings[v] + " dur=" + duration
                          + " status " + juce::String (result.status) + " invalid [" + result.invalidTokens.joinIntoString ("|") + "]");
                    if (result.snapshot != nullptr)
                        printSnapshot (*result.snapshot);
                }
            }
        }
    }

    // A compile that finds nothing playable keeps an earlier snapshot.
    SectionData first;
    first.progression = "C F";
    // The first compile is given no earlier snapshot, so it has nothing to fall back on.
    const auto earlier = CorpusAccess::compileWithFallback (first, nullptr);
    SectionData rests;
    rests.progression = "R R";
    const auto kept = CorpusAccess::compileWithFallback (rests, earlier.snapshot);
    // "same" compares the pointers, so 1 means the very object from the first compile was handed
    // back, not an equal copy.
    line ("fallback status " + juce::String (kept.status) + " same " + juce::String ((int) (kept.snapshot == earlier.snapshot)));
}

//==============================================================================
// The processor

bool waitForCompile (MarovaneProcessor& p)
{
    // Polls the pending flag every millisecond for up to 20 seconds and returns false on timeout.
    // printProcessorView ignores the result, so a stalled compile still leads to a printout of
    // whatever state exists.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (p.isGenerationPending())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

// Drives the message queue by hand for the given time. It is called for 50 ms after each
// setSyncMode so that any messages queued by the change are dispatched before the state is
// printed.
void pump (int ms)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// true asks JUCE for JSON on a single line, which keeps each report entry on one line.
juce::String json (const juce::var& value) { return juce::JSON::toString (value, true); }

// State XML without the random instance id.
juce::String chunkText (MarovaneProcessor& p)
{
    // The state goes from binary to XML and back to single-line text; "<no xml>" marks state that
    // is not XML in JUCE's binary wrapper.
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (xml == nullptr)
        return "<no xml>";
    auto text = xml->toString (juce::XmlElement::TextFormat().singleLine());
    // Only the first occurrence is masked. The 16 characters of syncInstanceId=" put idAt + 16
    // just past the opening quote, and the text resumes at the closing quote, so
    // syncInstanceId="4f2a" prints as syncInstanceId="ID".
    const auto idAt = text.indexOf ("syncInstanceId=\"");
    if (idAt >= 0)
        text = text.substring (0, idAt + 16) + "ID" + text.substring (text.indexOfChar (idAt + 16, '"'));
    return text;
}

// Prints the file name and its entire contents as unbroken hex (group size 0); a missing or
// unreadable file prints "none", so a clip that was not written still leaves a line.
void printFile (const juce::String& label, const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
    {
        line (label + " none");
        return;
    }
    line (label + " " + file.getFileName() + " " + juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0));
}

void printClips (MarovaneProcessor& p, const juce::File& folder)
{
    // One whole-progression clip, then layers 0 to 4, giving six lines per view.
    printFile ("  clip", p.writeProgressionMidiFile (folder));
    for (int layer = 0; layer <= 4; ++layer)
        printFile ("  layer " + juce::String (layer), p.writeLayerMidiFile (folder, layer));
}

void printProcessorView (MarovaneProcessor& p, const juce::String& label, const juce::File& folder)
{
    // Waiting first makes the snapshot, status and invalid tokens below reflect the latest edit
    // rather than a compile still running.
    waitForCompile (p);
    line ("state " + label);
    line ("  chunk " + chunkText (p));
    line ("  export " + json (p.exportPortableProject()));
    line ("  current " + json (CorpusAccess::writeSection (p.getCurrentSection())));
    line ("  sel " + juce::String (p.getSelectedSectionViewIndex()) + " active " + juce::String (p.getActiveSectionIndex())
          + " sections " + juce::String ((int) p.getSections().size()) + " status " + juce::String (p.getCompileStatus (-1))
          + " invalid [" + p.getInvalidTokens (-1).joinIntoString ("|") + "] output " + juce::String (p.getOutputLayerMode()));
    // Values inside a group are printed with no separator, so flags 1, 0, 1 read "101" and only
    // the '|' marks split groups; a reordering of getters would change the line.
    line ("  getters " + p.getProgression() + "|" + juce::String (p.getBodyVoicing()) + juce::String (p.getShimmerVoicing())
          + "|" + juce::String (p.getBassOctave()) + juce::String (p.getBodyOctave()) + juce::String (p.getShimmerOctave())
          + "|" + juce::String ((int) p.getArrangeBassAddOctave()) + juce::String ((int) p.getArrangeBassAddFifth())
          + juce::String ((int) p.getArrangeBodyAddRoot()) + juce::String ((int) p.getArrangeBodyAddFifth())
          + juce::String ((int) p.getArrangeBodyWithShimmer()) + juce::String ((int) p.getArrangeShimmerTopNoteEnabled())
          + juce::String ((int) p.getArrangeShimmerColorNotesEnabled()) + "|" + juce::String ((int) p.isBassLegato())
          + juce::String ((int) p.isBodyLegato()) + juce::String ((int) p.isShimmerLegato()) + "|" + juce::String ((int) p.isLocked())
          + "|" + juce::String ((int) p.isMoodVisible()) + juce::String (p.getMoodId()) + juce::String (p.getMoodKeyId())
          + juce::String (p.getMoodBars()) + juce::String ((int) p.getMoodFifthOfFifth()) + juce::String ((int) p.getMoodTritone())
          + juce::String ((int) p.getMoodChromaticMediant()) + juce::String ((int) p.getMoodSlashChords()) + "|"
          + p.getCurrentScaleName() + "|" + p.getCurrentRootKey() + "|" + p.getCurrentSuggestedBpm() + "|"
          + juce::String (p.getSelectedArrangementVoiceTab()) + "|" + juce::String (p.getSyncMode()));
    // A parameter id the processor does not know is skipped without a line. Values are normalised
    // and shown to four decimals, beside the parameter's own text.
    for (const auto* id : { "syncMode", "outputLayerMode", "bassLegato", "bodyLegato", "shimmerLegato", "bodyVoicing",
                            "shimmerVoicing", "activeSection" })
        if (auto* parameter = p.getParameterState().getParameter (id))
            line ("  param " + juce::String (id) + " " + juce::String (parameter->getValue(), 4) + " " + parameter->getCurrentValueAsText());
    // The section parameter is optional; its text at the current value is capped at 64 characters.
    if (auto* section = p.getSectionParameter())
        line ("  section steps " + juce::String (section->getNumSteps()) + " text " + section->getText (section->getValue(), 64));
    // A fixed input with an unknown token and an 'R', the same for every view, so differences come
    // from the processor's state. Each preview entry prints its three layer lists side by side.
    const auto preview = p.previewProgression ("Am7 G/B C:0.5 Xq R F");
    line ("  preview " + juce::String ((int) preview.chords.size()));
    for (size_t i = 0; i < preview.layerNotes.size(); ++i)
        line ("   " + notesText (preview.layerNotes[i][0]) + notesText (preview.layerNotes[i][1]) + notesText (preview.layerNotes[i][2]));
    if (const auto snapshot = p.getActiveSnapshot())
        printSnapshot (*snapshot);
    printClips (p, folder);
    // Newlines become " / " so a multi-line notice stays on one output line.
    line ("  notice " + p.getLastInputNotice().replace ("\n", " / "));
}

// When parsing fails the block stays empty and setStateInformation still receives zero bytes, so
// the output also shows how the processor takes empty state.
void loadXml (MarovaneProcessor& p, const juce::String& xmlText)
{
    juce::MemoryBlock block;
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

void printStates()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("marovane-corpus-clips");
    // Deleting first means that clips left by an earlier run cannot be printed as if this run had
    // written them.
    folder.deleteRecursively();
    folder.createDirectory();

    {
        MarovaneProcessor p;
        printProcessorView (p, "fresh", folder);

        // Read from the source tree; a missing file yields empty text, which loadXml turns into an
        // empty state block.
        const auto demo = juce::File (CorpusAccess::sourceDir()).getChildFile ("examples/demo-project.xml").loadFileAsString();
        loadXml (p, demo);
        printProcessorView (p, "demo", folder);

        // at(1) throws std::out_of_range if the demo project yields fewer than two sections.
        p.selectSection (p.getSections().at (1).id);
        printProcessorView (p, "demo-b", folder);

        // Each setter's result shows in the "edited" view, including the unknown token Xyz and
        // octave 9, so whatever limits the processor applies appear in the comparison.
        p.setProgression ("Cmaj7 Am7 Dm7:0.5 G7:0.5 Xyz");
        p.setBodyVoicing (4);
        p.setShimmerVoicing (6);
        p.setBassLegato (true);
        p.setBodyLegato (false);
        p.setBassOctave (9);
        p.setBodyOctave (-1);
        p.setShimmerOctave (2);
        p.setArrangeBassAddFifth (true);
        p.setArrangeBodyWithShimmer (true);
        p.setArrangeShimmerColorNotesEnabled (true);
        p.setOutputLayerMode (5);
        p.setGlobalScale ("Dorian", "D", "72 BPM");
        p.setLocked (true);
        p.setMoodVisible (true);
        p.setMoodId (7);
        p.setMoodKeyId (3);
        p.setMoodBars (16);
        p.setMoodTritone (true);
        p.setMoodSlashChords (false);
        p.setSelectedArrangementVoiceTab (7);
        printProcessorView (p, "edited", folder);

        // A complete section; editSelectedSection copies all of it over the selected one.
        SectionData verse;
        verse.name = "Verse";
        verse.progression = "E B C#m A";
        verse.bodyVoicing = verse.voicing = "jazz";
        verse.shimmerVoicing = "Guitarist";
        verse.bassVoicing = "nothing";
        verse.bassMotion = "Strict";
        verse.baseOctave = 4;
        verse.scale = "Major";
        verse.rootKey = "E";
        verse.suggestedBpm = "60-80 BPM";
        verse.arrangeShimmerTopNoteEnabled = true;
        verse.shimmerOctave = -3;
        p.editSelectedSection ([&verse] (SectionData& section) {
            // Saved before the assignment, which would otherwise replace the selected section's
            // name with "Verse".
            const auto name = section.name;
            section = verse;
            section.name = name;
        });
        printProcessorView (p, "applied", folder);

        // A copy of the current list gains the verse and a chorus; the chorus starts as a copy of
        // the verse, so only its name, progression and body voicing differ.
        auto sections = p.getSections();
        sections.push_back (verse);
        auto chorus = verse;
        chorus.name = "Chorus";
        chorus.progression = "A E F#m D:2";
        chorus.bodyVoicing = "First Inversion";
        sections.push_back (chorus);
        p.setSectionsAndSelect (sections, 3);
        printProcessorView (p, "four-sections", folder);

        // The export is validated, then imported into a second, fresh processor; a juce::Result
        // that succeeds has an empty error message, so a clean run prints just the keyword.
        const auto exported = p.exportPortableProject();
        line ("validate " + p.validatePortableProjectForImport (exported).getErrorMessage());
        MarovaneProcessor other;
        line ("import " + other.importPortableProject (exported).getErrorMessage() + " count "
              + juce::String ((juce::int64) other.portableImportCount.load()));
        printProcessorView (other, "imported", folder);

        // A full section, one without scale or bpm, one with an unknown chord, a lowercase key, an
        // empty section list with a nonzero active index, and a top-level array. Each goes into a
        // new processor, whose export shows the defaults that filled any gaps.
        for (const auto* text : {
                 R"({"activeSectionIndex":0,"sections":[{"name":"A","progression":"C F G C","scale":"C Major","bpm":100,"bass_voicing":"Smooth","body_voicing":"Smooth","shimmer_voicing":"Smooth","arrangement":{"bass_octave":0,"body_octave":0,"shimmer_octave":1,"bass_legato":false,"body_legato":true,"shimmer_legato":true,"bass_add_octave":false,"bass_add_fifth":false,"body_add_root":true,"body_add_fifth":true,"body_with_shimmer":false,"shimmer_mode":"Top"}}]})",
                 R"({"activeSectionIndex":0,"sections":[{"name":"A","progression":"C F G","bass_voicing":"Smooth","body_voicing":"Smooth","shimmer_voicing":"Smooth","arrangement":{"bass_octave":0,"body_octave":0,"bass_legato":false,"body_legato":true,"shimmer_legato":true,"bass_add_octave":false,"bass_add_fifth":false,"body_add_root":true,"body_add_fifth":true,"body_with_shimmer":false,"shimmer_mode":"Off"}}]})",
                 R"({"activeSectionIndex":0,"sections":[{"name":"A","progression":"C H7","bass_voicing":"Smooth","body_voicing":"Smooth","shimmer_voicing":"Smooth","arrangement":{"bass_octave":0,"body_octave":0,"bass_legato":false,"body_legato":true,"shimmer_legato":true,"bass_add_octave":false,"bass_add_fifth":false,"body_add_root":true,"body_add_fifth":true,"body_with_shimmer":false,"shimmer_mode":"Off"}}]})",
                 R"({"activeSectionIndex":0,"sections":[{"name":"A","progression":"C","scale":"d Dorian","bass_voicing":"Smooth","body_voicing":"Smooth","shimmer_voicing":"Smooth","arrangement":{"bass_octave":0,"body_octave":0,"bass_legato":false,"body_legato":true,"shimmer_legato":true,"bass_add_octave":false,"bass_add_fifth":false,"body_add_root":true,"body_add_fifth":true,"body_with_shimmer":false,"shimmer_mode":"Off"}}]})",
                 R"({"activeSectionIndex":2,"sections":[]})",
                 R"([1,2])" })
        {
            const auto value = juce::JSON::parse (juce::String (text));
            MarovaneProcessor target;
            line ("import-case " + target.importPortableProject (value).getErrorMessage());
            line ("  " + json (target.exportPortableProject()) + " | " + target.getCurrentScaleName() + "|" + target.getCurrentRootKey());
        }

        // Follower and leader roles, and a state restore that keeps them.
        p.setSyncMode (1);
        pump (50);
        printProcessorView (p, "leader", folder);
        // Going back to mode 0 after the leader view shows what switching off leaves behind.
        p.setSyncMode (0);
        pump (50);
        printProcessorView (p, "off-again", folder);
    }

    // Older and broken chunks.
    const char* const chunks[] = {
        R"(<Marovane progression="C F G" inversionType="4" bassMotion="Moving" baseOctave="9" subOctaveBass="1" arrangeBassNoFifth="0" arrangeBodyNoRootFifth="1" arrangeShimmerColorEnabled="1" arrangeShimmerColorExtensionsOnly="1" outputLayerMode="9" moodId="4" selectedSectionViewIndex="1"><SectionChain jsonPayload='{"sections":[{"name":"X","progression":"Am F","scale":"A Minor"},{"name":"Y","progression":"C G","scale":"Whole Tone","arrangement":{"shimmer_mode":"halo","bass_octave":9}}]}'/></Marovane>)",
        R"(<Marovane progression="Dm G" bassMotionMode="0" inversionType="3"/>)",
        R"(<MarovaneState><PersistentState progression="A" bassOctave="99" selectedArrangementVoiceTab="5" syncMode="7" selectedSectionViewIndex="4"><Sections><SectionChain><Section name="Q" progression="C" voicing="Jazz" subOctave="1" arrangeBodyNoRootFifth="1" baseOctave="-3"/></SectionChain></Sections></PersistentState></MarovaneState>)",
        R"(<MarovaneState><PersistentState progression="old"/><PersistentState progression="new" inversionType="5"/></MarovaneState>)",
        R"(<OtherProduct a="1"/>)",
        R"(<MarovaneState><PersistentState progression="C" bodyVoicing="99999999999999999999" moodBars="1e400"/></MarovaneState>)",
    };
    // Each chunk goes into a fresh processor so no state carries over from the previous one.
    for (const auto* text : chunks)
    {
        MarovaneProcessor p;
        loadXml (p, text);
        // The label is the first 40 characters of the XML; the third, fourth and last chunks share
        // those 40 characters, so their labels match and only their order tells them apart.
        printProcessorView (p, juce::String ("chunk ") + juce::String (text).substring (0, 40), folder);
    }

    // Portable sections and chord presets read directly.
    const char* const sections[] = {
        R"({"name":"N","progression":"  C F  ","scale":"D Dorian","bpm":"96","voicing":"pianist","bass_voicing":"JAZZ","arrangement":{"bass_octave":7,"shimmer_octave":-9,"shimmer_mode":" color ","bass_legato":1,"body_add_root":"no"}})",
        R"({"scale":"Dorian"})",
        R"({"scale":"Whole Tone"})",
        R"({"scale":"Pent. Minor"})",
        R"({"scale":"  "})",
        R"({"scale":"c# Hungarian Min."})",
        R"({"body_voicing":"Fancy"})",
        R"({"arrangement":{"shimmer_mode":"Sparkle"}})",
        R"({"bpm":-5,"arrangement":[]})",
        R"([])",
    };
    // Each text is parsed as JSON and read into a default section; the line shows the success
    // flag, error, the section written back out and the raw fields, so both rejection and
    // normalisation appear.
    for (const auto* text : sections)
    {
        SectionData s;
        juce::String error;
        const auto ok = CorpusAccess::readSection (juce::JSON::parse (juce::String (text)), s, error);
        line ("section " + juce::String (text) + " -> " + juce::String ((int) ok) + " " + error + " "
              + json (CorpusAccess::writeSection (s)) + " root=" + s.rootKey + " scale=" + s.scale + " bpm=" + s.suggestedBpm
              + " v=" + s.voicing + "," + s.bassVoicing + "," + s.bodyVoicing + "," + s.shimmerVoicing);
    }

    const char* const presets[] = {
        R"({"progression":"Am F C G","name":"Night","scale":"A Minor","bpm":92,"voicing":"Jazz","arrangement":{"shimmer_mode":"Halo","shimmer_octave":7,"body_legato":false}})",
        R"({"progression":"  "})",
        R"({"name":"x"})",
        R"({"progression":"C","body_voicing":"bad"})",
        R"({"progression":"C","arrangement":{"shimmer_mode":"bad"}})",
        R"({"progression":"C","scale":"Whole Tone","bass_voicing":"bassist","shimmer_voicing":"NONE"})",
        R"("text")",
    };
    // Presets are parsed as JSON first and the reader's string result printed as it is.
    for (const auto* text : presets)
        line ("preset " + juce::String (text) + " -> " + CorpusAccess::readPreset (juce::JSON::parse (juce::String (text))));

    // Unlike sections and presets, readDocument takes the raw text, so input that is not JSON,
    // such as "nope", reaches it unparsed.
    for (const auto* text : { "{\"sections\":[{\"name\":\"A\",\"progression\":\"C\"},{\"name\":\"B\"}]}", "{\"sections\":3}", "[]", "nope" })
        line ("document " + juce::String (text) + " -> " + CorpusAccess::readDocument (text));

    // Scale texts with extra or leading spaces, trailing letters, a note name outside A to G, a
    // scale without a key, and an empty string.
    for (const auto* text : { "C Major", "C  Major", " C Major", "H Major", "C Majorx", "Cb Minor", "c# Blues", "Whole Tone", "" })
        line ("scale-text \"" + juce::String (text) + "\" " + CorpusAccess::validateScale (text));

    // Removed at the end as well, so no clips stay in the temporary directory.
    folder.deleteRecursively();
}
} // namespace

int main (int argc, char** argv)
{
    // With no argument the mode is empty and falls through to the usage message.
    const juce::String what = argc > 1 ? argv[1] : "";
    // Started before any processor exists, since the processors and pump need JUCE's message
    // manager.
    juce::ScopedJuceInitialiser_GUI juce;

    if (what == "compile")
        printCompiles();
    else if (what == "state")
        printStates();
    else
    {
        std::cerr << "usage: marovane-corpus compile|state\n";
        // Exit code 2 separates a usage error from a normal run, which returns 0.
        return 2;
    }
    return 0;
}
