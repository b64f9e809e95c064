// SPDX-License-Identifier: GPL-3.0-or-later
#include "mood/MoodData.h"

namespace marovane::tables
{

// Every value and every list order is part of the data: generation draws by
// position, so reordering a pool or a length list changes what a seed makes.
// A length listed twice is twice as likely. Degree rows list every degree of
// the scale; {} is "no entry".
const std::vector<MoodRow>& moodRows()
{
    // The rows are built on the first call and kept for the life of the program. Each row's fields
    // follow MoodRow: name, group, scale, voicing index, register, tempo range, keys, chord
    // lengths, description, slash text, templates and degree rows. In makeSection, the voicing
    // index picks from SectionMode::voicingNames(), falling back to "Bassist" when it is out of
    // range. In makeSection, the register shifts the octave of all three layers by register minus
    // 3, so Aurora's 4 lifts them by one and Night's 2 lowers them by one. The pentatonic rows
    // list degrees 0 to 4 because their scales have five notes.
    static const std::vector<MoodRow> rows {
        //==============================================================================
        // Full scales (7-note)
        { "Space", 1, "Lydian", 5 /* Bassist */, 3, 60, 80, { "C", "F", "G", "D#" }, { "4", "4", "2", "8" }, "Think cosmic ambient: weightless pads, suspended Lydian glow, wide-open arcs.", "Slash Chords: Pedal Tone - tonic drone beneath Lydian harmony.", { { 0, 1, 4 }, { 0, 5, 4, 1 }, { 0, 4, 5, 1 } }, { { 0, { "maj9", "maj7", "add9", "sus2" }, {} }, { 1, { "9", "sus4" }, { { 0, 0.3f } } }, { 2, { "m7", "m9" }, {} }, { 3, { "m7b5", "dim" }, { { 0, 0.35f } } }, { 4, { "maj9", "maj7", "add9", "sus4" }, {} }, { 5, { "m7", "m9" }, { { 4, 0.25f } } }, { 6, { "m7", "m", "sus4" }, {} } } },

        { "Forest", 1, "Dorian", 2 /* Smooth */, 3, 70, 95, { "D", "A", "E", "G" }, { "2", "2", "4", "1" }, "Think Verdallo: moss, filtered sunlight, organic Dorian movement, grounded voicings.", "Slash Chords: Stepwise Descent - bass walks down for pastoral voice leading.", { { 0, 3, 6 }, { 0, 6, 3, 4 }, { 0, 2, 3 }, { 0, 4, 6, 3 } }, { { 0, { "m7", "m9", "m(add9)" }, {} }, { 1, { "m7", "m", "sus4" }, {} }, { 2, { "maj7", "maj9" }, { { 0, 0.3f } } }, { 3, { "7", "9", "7sus4" }, { { 6, 0.35f } } }, { 4, { "m7", "m9" }, { { 2, 0.25f } } }, { 5, { "m7b5" }, {} }, { 6, { "maj7", "6" }, {} } } },

        { "Water", 1, "Mixolydian", 6 /* Jazz */, 3, 75, 100, { "A#", "D#", "G#", "C" }, { "2", "2", "1", "4" }, "Think liquid downtempo: ripples, suspended dominant colors, flowing cadences.", "Slash Chords: Stepwise Descent - flowing bass motion mirrors Mixolydian pull.", { { 0, 6, 3 }, { 0, 3, 6, 5 }, { 0, 5, 3, 6 }, { 0, 4, 6 } }, { { 0, { "7", "9", "add9", "sus2" }, { { 6, 0.3f } } }, { 1, { "m7", "m9" }, {} }, { 2, { "m7b5" }, {} }, { 3, { "maj7", "maj9", "6" }, { { 2, 0.25f } } }, { 4, { "m7", "m9" }, {} }, { 5, { "m7", "m", "sus4" }, {} }, { 6, { "maj7", "add9" }, { { 5, 0.3f } } } } },

        { "Desert", 1, "Phrygian", 4 /* Pianist */, 3, 50, 70, { "E", "B", "F#", "A" }, { "4", "4", "8", "2" }, "Think ancient desert film cue: sparse Phrygian tension, heat, drones.", "Slash Chords: Pedal Tone - Phrygian drone creates hypnotic darkness.", { { 0, 1 }, { 0, 5, 1 }, { 0, 3, 1 }, { 0, 1, 5, 3 } }, { { 0, { "m7", "sus4", "7sus4" }, {} }, { 1, { "maj7", "maj9" }, { { 0, 0.45f } } }, { 2, { "7", "9" }, {} }, { 3, { "m7", "m9" }, { { 0, 0.35f } } }, { 4, { "m7b5", "dim" }, {} }, { 5, { "maj7", "6" }, { { 0, 0.3f } } }, { 6, { "m7", "m9" }, {} } } },

        { "Night", 1, "Minor", 5 /* Bassist */, 2, 55, 75, { "A", "D", "E", "G" }, { "4", "4", "2", "8" }, "Think nocturnal introspection: low minor colors, slow shadows, melancholic pull.", "Slash Chords: Stepwise Descent - bass descends through natural minor.", { { 0, 5, 3, 4 }, { 0, 2, 6, 5 }, { 0, 3, 5, 6 }, { 0, 6, 5, 3 } }, { { 0, { "m9", "m7", "m(add9)" }, {} }, { 1, { "m7b5", "dim" }, {} }, { 2, { "maj7", "maj9" }, { { 4, 0.3f } } }, { 3, { "m7", "m9" }, { { 2, 0.3f } } }, { 4, { "m7", "m", "sus4" }, {} }, { 5, { "maj7", "6" }, { { 4, 0.25f } } }, { 6, { "7", "add9", "6" }, {} } } },

        { "Aurora", 1, "Major", 2 /* Smooth */, 4, 85, 110, { "D", "A", "E", "F#" }, { "2", "2", "1", "4" }, "Think sunrise lift: bright major glow, lifted voicings, hopeful motion.", "Slash Chords: Color Bass - jazz inversions brighten major with unexpected lows.", { { 0, 3, 5, 4 }, { 0, 1, 3, 4 }, { 0, 5, 3, 4 }, { 0, 4, 5, 3 } }, { { 0, { "maj9", "maj7", "add9" }, { { 2, 0.25f } } }, { 1, { "m9", "m7" }, {} }, { 2, { "m7", "m", "sus4" }, {} }, { 3, { "maj7", "maj9", "add9" }, { { 0, 0.35f } } }, { 4, { "9", "7sus4", "add9" }, { { 3, 0.2f } } }, { 5, { "m7", "m9" }, {} }, { 6, { "m7b5" }, {} } } },

        //==============================================================================
        // Pentatonic and exotic
        { "Tribal", 2, "Pent. Minor", 4 /* Pianist */, 2, 90, 120, { "A", "E", "D", "G" }, { "1", "2", "1", "2" }, "Think ritual pulse: raw pentatonic minor, implied drums, hypnotic loops.", "Slash Chords: Drone Pedal - primal tonic heartbeat under pentatonic motion.", { { 0, 4, 2 }, { 0, 1, 4 }, { 0, 2, 4 }, { 0, 4, 1 } }, { { 0, { "m7", "m", "sus4" }, {} }, { 1, { "", "6", "add9" }, { { 0, 0.45f } } }, { 2, { "sus4", "sus2", "5" }, { { 0, 0.4f } } }, { 3, {}, {} }, { 4, { "sus4", "sus2", "5" }, { { 0, 0.35f } } } } },

        { "Meadow", 2, "Pent. Major", 2 /* Smooth */, 4, 75, 100, { "G", "C", "D", "F" }, { "2", "2", "4", "1" }, "Think pastoral folk: open air, major-pentatonic warmth, acoustic calm.", "Slash Chords: Pastoral Pedal - warm tonic anchor with gentle folk resolution.", { { 0, 3, 4 }, { 0, 1, 3 }, { 0, 4, 3, 1 }, { 0, 3, 1 } }, { { 0, { "add9", "6", "" }, {} }, { 1, { "sus4", "sus2", "5" }, { { 0, 0.3f } } }, { 2, {}, {} }, { 3, { "sus4", "sus2", "5" }, { { 0, 0.35f } } }, { 4, { "m7", "m", "sus4" }, { { 3, 0.25f } } } } },

        { "Fog", 2, "Hirajoshi", 5 /* Bassist */, 2, 45, 65, { "F#", "B", "D#", "A#" }, { "4", "8", "4", "8" }, "Think haunted minimalism: half-seen shapes, Hirajoshi unease, slow suspense.", "Slash Chords: Horror Drone - bass never releases, creating static dread.", { { 0, 4, 3, 4 }, { 0, 0, 4, 3 }, { 0, 4, 0, 4 } }, { { 0, { "m(add9)", "m9" }, {} }, { 1, {}, {} }, { 2, {}, {} }, { 3, { "7sus4", "9sus4" }, {} }, { 4, { "maj7", "maj9", "add9" }, { { 0, 0.35f } } } } },

        { "Smoke", 2, "Blues", 6 /* Jazz */, 3, 60, 85, { "E", "A", "G", "A#" }, { "2", "2", "4", "1" }, "Think late-night club: blue notes, soft neon, smoky Rhodes/jazz harmony.", "Slash Chords: Walking Bass - blues turnaround inversions for classic walkdown.", { { 0, 2, 5 }, { 0, 1, 2 }, { 0, 5, 2 }, { 0, 2, 5, 1 } }, { { 0, { "m7", "m", "sus4" }, { { 5, 0.3f } } }, { 1, { "m(add9)", "m6", "6" }, {} }, { 2, { "5", "sus4", "sus2" }, { { 0, 0.35f } } }, { 3, {}, {} }, { 4, {}, {} }, { 5, { "5", "sus4", "sus2" }, {} } } },

        { "Sands", 2, "Egyptian", 4 /* Pianist */, 3, 55, 80, { "D", "E", "A", "B" }, { "4", "2", "4", "2" }, "Think ancient ruins: Egyptian pentatonic, suspended drones, sun-baked mystery.", "Slash Chords: Ancient Drone - suspended harmony over tonic pedal.", { { 0, 4, 2 }, { 0, 2, 3, 2 }, { 0, 4, 3 }, { 0, 2, 4 } }, { { 0, { "5", "sus2", "sus4" }, {} }, { 1, {}, {} }, { 2, { "5", "sus4", "sus2" }, { { 0, 0.45f } } }, { 3, { "5", "sus4", "m" }, { { 0, 0.35f } } }, { 4, { "5", "6", "add9" }, { { 0, 0.4f } } } } },

        //==============================================================================
        // Cinematic
        { "Velvet", 3, "Melodic Min.", 6 /* Jazz */, 3, 118, 128, { "C", "F", "D#", "G#" }, { "1", "2", "1", "2" }, "Think 90s deep house: filtered pads, glossy melodic minor, warm club haze.", "Slash Chords: Filtered Inversions - deep house bass walks under melodic minor.", { { 0, 3, 4 }, { 0, 2, 3, 4 }, { 0, 3, 1, 4 } }, { { 0, { "mM7", "m(maj9)", "m(add9)" }, {} }, { 1, { "7sus4", "9sus4", "m7" }, {} }, { 2, { "maj7#5", "maj9#5", "maj13(#5)" }, { { 0, 0.25f } } }, { 3, { "7", "9", "13" }, { { 0, 0.4f } } }, { 4, { "7", "9" }, { { 3, 0.3f } } }, { 5, { "m7b5", "m9b5" }, {} }, { 6, { "m7b5", "m9b5", "7alt" }, {} } } },

        { "Noir", 3, "Lydian Dom.", 5 /* Bassist */, 3, 50, 70, { "D", "A#", "D#", "G" }, { "4", "8", "4", "8" }, "Think Orvantes noir: chromatic lounge tension, slow rain, dreamlike menace.", "Slash Chords: Chromatic Drift - slow bass descent for Kurvel-esque atmosphere.", { { 0, 4, 6 }, { 0, 1, 4 }, { 0, 6, 5, 4 } }, { { 0, { "7#11", "9#11", "13" }, {} }, { 1, { "9", "7", "7sus4" }, {} }, { 2, { "m7b5", "m9b5" }, {} }, { 3, { "m7b5", "m9b5", "7alt" }, {} }, { 4, { "m(maj9)", "m(maj7)", "m9" }, { { 0, 0.35f } } }, { 5, { "m7", "m9", "m11" }, { { 4, 0.3f } } }, { 6, { "maj7#5", "maj9#5", "maj13(#5)" }, { { 5, 0.3f } } } } },

        { "Rust", 3, "Locrian", 5 /* Bassist */, 2, 55, 80, { "B", "F#", "C#", "F" }, { "4", "8", "4", "8" }, "Think cyberpunk decay: industrial Locrian grind, corroded beauty, unstable resolve.", "Slash Chords: Tonic Anchor - pins bass to prevent Locrian collapse.", { { 0, 1, 3 }, { 0, 4, 1 }, { 0, 2, 3, 1 } }, { { 0, { "m7b5", "dim" }, {} }, { 1, { "maj7", "maj9" }, { { 0, 0.5f } } }, { 2, { "m7", "m9" }, {} }, { 3, { "m7", "m", "sus4" }, { { 0, 0.55f } } }, { 4, { "maj13(#11)", "maj9(#11)", "maj7(#11)" }, { { 0, 0.5f } } }, { 5, { "6", "13", "9" }, { { 2, 0.35f } } }, { 6, { "m7", "m9" }, {} } } },

        { "Glass", 3, "Whole Tone", 5 /* Bassist */, 4, 55, 75, { "C", "D", "F#", "G#" }, { "8", "4", "8", "4" }, "Think Selvaunt refractions: crystalline whole-tone drift, delicate unresolved sparkle.", "Slash Chords: Contrary Motion - bass dissolves whole-tone symmetry.", { { 0, 2, 4, 2 }, { 0, 1, 3, 5 }, { 0, 4, 3, 1 } }, { { 0, { "7#5", "9#5" }, {} }, { 1, { "7#5", "9#5" }, { { 5, 0.3f } } }, { 2, { "9#5", "7#5" }, {} }, { 3, { "7#5", "9#5" }, { { 0, 0.35f } } }, { 4, { "9#5", "7#5" }, { { 1, 0.25f } } }, { 5, { "7#5", "9#5" }, {} } } },

        { "Ember", 3, "Hungarian Min.", 2 /* Smooth */, 3, 65, 90, { "C", "A", "D", "F#" }, { "4", "4", "2", "8" }, "Think gothic romance: Hungarian minor fire, dramatic augmented intervals, smoldering tension.", "Slash Chords: Gothic Counterpoint - dramatic tension against harmony.", { { 0, 4, 5 }, { 0, 2, 5, 4 }, { 0, 6, 4 }, { 0, 5, 2, 4 } }, { { 0, { "mM7", "m(maj9)", "m(add9)" }, {} }, { 1, {}, {} }, { 2, { "maj7#5", "maj9#5" }, {} }, { 3, {}, {} }, { 4, { "maj7#5", "maj7", "maj9#5" }, { { 0, 0.4f } } }, { 5, { "maj7", "7#11", "m7" }, { { 4, 0.3f } } }, { 6, { "m(maj7)", "m(maj9)", "7#11" }, { { 0, 0.35f } } } } },
    };
    // Callers get a reference to the static table, which stays valid until the program ends, so no
    // copy is needed to keep it.
    return rows;
}

// Every preset starts from the same base (MoodTable.cpp); a row lists what
// the mood changes. "Halo" turns the top note on next to the colour notes.
const std::vector<ArrangementPresetRow>& arrangementPresetRows()
{
    // Chord lengths are bars written as text, and each chord draws one of them.
    // generateProgression cuts a length to a quarter of the request: a drawn "8" in a 16-bar
    // request becomes 4. It cuts the last chord to what remains of the request. Slash choices are
    // tried in order against one draw u: the first choice whose chance exceeds u is taken,
    // otherwise u is reduced by that chance. So Desert's degree 1, with a chance of 0.45, puts
    // degree 0 in the bass on 45% of draws. When the bass would equal the root, the slash is
    // dropped. A degree with no pool, or with an empty one, writes the bare root, which is the
    // major triad.
    static const std::vector<ArrangementPresetRow> rows {
        //  mood       bass motion  further changes                                                       shimmer  bass octave
        { "Space", "Strict", noChange, "Halo", -1 },
        { "Forest", "Balanced", noChange, "Halo", 0 },
        { "Water", "Balanced", noChange, "Halo", 0 },
        { "Desert", "Strict", noChange, "Halo", 0 },
        { "Night", "Balanced", bassAddOctaveOn, "Halo", -1 },
        { "Aurora", "Balanced", noChange, "Halo", 0 },
        { "Tribal", "Moving", bodyLegatoOff | shimmerLegatoOff | bassAddOctaveOn | bassAddFifthOn, "Halo", 0 },
        { "Meadow", "Balanced", noChange, "Halo", 0 },
        { "Fog", "Strict", noChange, "Color", 0 },
        { "Smoke", "Moving", bodyLegatoOff | shimmerLegatoOff | bassAddOctaveOn | bassAddFifthOn, "Halo", 0 },
        { "Sands", "Balanced", noChange, "Halo", 0 },
        { "Velvet", "Moving", bassAddOctaveOn, "Color", -1 },
        { "Noir", "Strict", bassAddOctaveOn, "Color", -1 },
        { "Rust", "Balanced", bassAddOctaveOn | bassAddFifthOn, "Halo", 0 },
        { "Glass", "Strict", noChange, "Color", 0 },
        { "Ember", "Moving", bassAddOctaveOn, "Color", -1 },
    };
    // The presets are listed in the same order as moodRows(), one row per mood. The "changes"
    // column combines the PresetChange flags bit by bit: Tribal and Smoke turn legato off for both
    // body and shimmer and add both the octave and the fifth to the bass. makeSection applies the
    // preset first, then clamps every layer octave to the range -4 to 4, adds the mood's register
    // shift and clamps again. A mood whose register is not 3 therefore moves the preset's bass
    // octave: a bass at -1 with a shift of -1 ends at -2.
    return rows;
}

// The sentence begins with the same "Slash Chords:" label as every mood's own slash text, so a
// name without its own entry reads the same way in display.
const char* const generalSlashChordText =
    "Slash Chords: Uses a different bass note under the chord for deeper voice separation.";

} // namespace marovane::tables
