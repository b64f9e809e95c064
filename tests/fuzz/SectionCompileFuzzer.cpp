// SPDX-License-Identifier: GPL-3.0-or-later
//
// Compiles any section: the first bytes choose the voicings, bass motion,
// octaves, arrangement switches and default duration, the rest is the
// progression text (broken UTF-8 repaired, as every way in does). Besides "no crash, no undefined behaviour" it checks what playback and
// the clip writer rely on: every note is a MIDI note, chords lie end to end
// from 0 with finite lengths, and the loop fits the tick range of a MIDI file.

#include "FuzzCheck.h"
#include "engine/parsing/ChordToken.h"
#include "engine/compile/CompiledSectionBank.h"
#include "engine/records/NameLists.h"
#include "kit/text/Utf8.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace marovane;

namespace
{
struct Bytes
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    std::uint8_t next() { return at < size ? data[at++] : 0; }
};

juce::String voicingFrom (std::uint8_t b)
{
    // Seven names, one in another case, one unknown.
    switch (b % 9)
    {
        case 7: return "jAzZ";
        case 8: return "Strum";
        default: return SectionMode::voicingName (b % 9);
    }
}

// The bytes as text reaches the engine: repaired where it comes in (JUCE's
// own decoding of broken bytes makes strings that overrun their buffers).
juce::String asText (const std::uint8_t* data, std::size_t size)
{
    const auto repaired = tulvex::utf8::replaceInvalid (reinterpret_cast<const char*> (data), size);
    return juce::String::fromUTF8 (repaired.data(), (int) repaired.size());
}

void checkSnapshot (const marovane::CompiledSnapshot& snapshot)
{
    double end = 0.0;
    for (const auto& chord : snapshot.chords)
    {
        FUZZ_REQUIRE (std::isfinite (chord.start) && std::isfinite (chord.length));
        FUZZ_REQUIRE (chord.length >= 0.0 && chord.length <= marovane::maxLengthTicks);
        FUZZ_REQUIRE (chord.start == end);
        end += chord.length;
        for (const auto layer : { marovane::bassLayer, marovane::bodyLayer, marovane::shimmerLayer })
            for (const auto note : chord.layerNotes (layer))
                FUZZ_REQUIRE (note >= 0 && note <= 127);
        for (const auto note : chord.allNotes())
            FUZZ_REQUIRE (note >= 0 && note <= 127);
    }
    FUZZ_REQUIRE (snapshot.chords.size() <= (size_t) marovane::maxProgressionLength / 2 + 1);
    FUZZ_REQUIRE (end <= (double) (1 << 28));
    FUZZ_REQUIRE (std::abs (snapshot.totalBeats * marovane::ticksPerQuarterNote - end) < 1e-6);
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Bytes bytes { data, size };
    SectionMode::SectionData section;
    section.name = "S";
    section.bassVoicing = voicingFrom (bytes.next());
    section.bodyVoicing = section.voicing = voicingFrom (bytes.next());
    section.shimmerVoicing = voicingFrom (bytes.next());
    section.bassMotion = SectionMode::bassMotionNames()[bytes.next() % 3];
    section.baseOctave = (std::int8_t) bytes.next();
    section.bassOctave = (std::int8_t) bytes.next() % 8;
    section.bodyOctave = (std::int8_t) bytes.next() % 8;
    section.shimmerOctave = (std::int8_t) bytes.next() % 8;
    const auto flags = bytes.next();
    section.arrangeBassAddOctave = flags & 1;
    section.arrangeBassAddFifth = flags & 2;
    section.arrangeBodyAddRoot = flags & 4;
    section.arrangeBodyAddFifth = flags & 8;
    section.arrangeBodyWithShimmer = flags & 16;
    section.arrangeShimmerTopNoteEnabled = flags & 32;
    section.arrangeShimmerColorNotesEnabled = flags & 64;
    section.rootKey = (flags & 128) ? "F#" : "";
    static const char* const durations[] = { "1", "0.5", "T96", "", "2:3", "T1e308", "64", "abc" };
    const juce::String defaultDuration = durations[bytes.next() % 8];

    section.progression = asText (data + bytes.at, size - bytes.at);

    const auto compiled = marovane::compileSection (section, defaultDuration, 1, nullptr);
    FUZZ_REQUIRE (! compiled.aborted);
    if (compiled.snapshot != nullptr)
        checkSnapshot (*compiled.snapshot);

    // The chord editor's view of the same text, with its length labels.
    const auto& text = section.progression;
    for (const auto& token : marovane::parseChordTokens (text))
        FUZZ_REQUIRE (marovane::formatTokenLength (token).endsWith ("bar") || marovane::formatTokenLength (token).endsWith ("bars"));

    // A bank with the section twice, then with the two swapped and the
    // edited state changed: whatever the second pass reuses, each section
    // compiles to what it compiled to before.
    marovane::PersistentState state;
    state.progression = section.progression;
    state.sections = { section, section };
    state.sections[1].name = "T";
    const auto first = std::make_shared<const marovane::CompiledSectionBank> (marovane::compileSectionBank (state, 1, nullptr));
    std::swap (state.sections[0], state.sections[1]);
    state.progression = "C";
    const auto second = marovane::compileSectionBank (state, 2, first);
    FUZZ_REQUIRE (second.sections.size() == 2);
    FUZZ_REQUIRE (second.sections[0]->chords == first->sections[1]->chords);
    FUZZ_REQUIRE (second.sections[1]->chords == first->sections[0]->chords);
    return 0;
}
