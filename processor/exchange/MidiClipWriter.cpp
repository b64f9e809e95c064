// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/exchange/MidiClipWriter.h"

#include "kit/files/AtomicFile.h"
#include "processor/output/NoteMap.h"

#include <algorithm>
#include <map>
#include <utility>

using marovane::CompiledChord;
using marovane::CompiledSnapshot;

namespace marovane::MidiClip
{

namespace
{
    // The tick a time is written at (the MIDI file holds whole ticks).
    int fileTick (double tick) { return juce::roundToInt (tick); }

    // A note from onTick to offTick that may last until latestEnd at most
    // (where its chord ends, or where the note is struck again). In the file
    // every note ends after it starts: readers that take a note-off before a
    // note-on at the same tick would hold a note that ends where it starts
    // to the end of the clip. So a note that the release gap (or a chord
    // shorter than the gap) leaves without a whole tick keeps one, within
    // latestEnd; a note without a whole tick of room is left out.
    //
    // The events carry the whole ticks the file will hold, not the compiled
    // times: a note-off moved up to a whole tick must come before a note-on
    // of the same note that the file puts on that tick too. Ordered by the
    // compiled times, the note-on of the next chord (at 0.6, tick 1) went
    // before the moved note-off (at 1), and the sequence's note matching then
    // ended the first note at that note-on and left its own note-off over.
    // Sorting by tick keeps the order the notes are added in at equal ticks,
    // and a note's end is always added before the next note of the same key.
    void addNote (juce::MidiMessageSequence& sequence, int channel, int note, double onTick, double offTick, double latestEnd)
    {
        const auto on = fileTick (onTick);
        auto off = fileTick (std::max (offTick, onTick));
        if (off <= on)
        {
            if (fileTick (latestEnd) <= on)
                return;
            off = on + 1;
        }

        sequence.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) noteOnVelocity).withTimeStamp (on));
        sequence.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0).withTimeStamp (off));
    }

    // Walks the chords in order. A note that is not held sounds for its chord
    // less the release gap. A held note starts at the first chord that holds
    // it and stays tied while later chords hold it too; it ends where the
    // first chord that does not hold it starts, or a release gap earlier when
    // that chord strikes it again. Notes still held after the last chord last
    // to the end of the section.
    template <typename WantedNotes>
    juce::MidiMessageSequence makeSequence (const CompiledSnapshot& snapshot, WantedNotes&& wantedNotes)
    {
        juce::MidiMessageSequence sequence;
        std::map<std::pair<int, int>, double> heldSince; // (channel, note) -> start tick

        for (const auto& chord : snapshot.chords)
        {
            const auto start = chord.start;
            const NoteMap wanted = wantedNotes (chord);

            for (auto it = heldSince.begin(); it != heldSince.end();)
            {
                const auto [channel, note] = it->first;

                if (wanted.isHeld (channel, note))
                {
                    ++it;
                    continue;
                }

                const auto end = wanted.contains (channel, note) ? std::max (start - releaseGapTicks, it->second)
                                                                 : start;
                addNote (sequence, channel, note, it->second, end, start);
                it = heldSince.erase (it);
            }

            wanted.forEach ([&] (int channel, int note, bool held) {
                if (held)
                    heldSince.emplace (std::pair { channel, note }, start); // an earlier start is kept
                else
                    addNote (sequence, channel, note, start, start + chord.length - releaseGapTicks, start + chord.length);
            });
        }

        if (! snapshot.chords.empty())
        {
            const auto& last = snapshot.chords.back();
            const auto sectionEnd = last.start + last.length;

            for (const auto& [key, start] : heldSince)
                addNote (sequence, key.first, key.second, start, sectionEnd, sectionEnd);
        }

        sequence.sort();
        sequence.updateMatchedPairs();
        return sequence;
    }
}

juce::String fileNameFor (int layer)
{
    switch (layer)
    {
        case 0: return "progression.mid";
        case 1: return "bass.mid";
        case 2: return "body.mid";
        case 3: return "shimmer.mid";
        default: return {};
    }
}

juce::MidiMessageSequence makeProgressionSequence (const CompiledSnapshot& snapshot, OutputLayerMode outputLayerMode)
{
    return makeSequence (snapshot, [&] (const CompiledChord& chord) {
        return buildOutputNoteMap (chord, outputLayerMode, snapshot.section);
    });
}

juce::MidiMessageSequence makeLayerSequence (const CompiledSnapshot& snapshot, int layer)
{
    return makeSequence (snapshot, [&] (const CompiledChord& chord) {
        return buildLayerNoteMap (chord, layer, snapshot.section);
    });
}

juce::MemoryBlock toMidiFileBytes (const juce::MidiMessageSequence& track)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (track);

    juce::MemoryOutputStream bytes;
    file.writeTo (bytes, 1);
    return bytes.getMemoryBlock();
}

juce::File writeFile (const juce::MemoryBlock& bytes, const juce::File& target)
{
    // Whole or not at all: an application that reads the clip while it is
    // written, or after a disk took only part of it, never gets a cut clip.
    if (tulvex::AtomicFile::write (target, bytes.getData(), bytes.getSize()).failed())
        return {};

    return target;
}

juce::File writeProgressionFile (const std::shared_ptr<const CompiledSnapshot>& snapshot,
                                 OutputLayerMode outputLayerMode, const juce::File& folder)
{
    if (snapshot == nullptr || ! folder.isDirectory())
        return {};

    return writeFile (toMidiFileBytes (makeProgressionSequence (*snapshot, outputLayerMode)),
                      folder.getChildFile (fileNameFor (0)));
}

juce::File writeLayerFile (const std::shared_ptr<const CompiledSnapshot>& snapshot,
                           int layer, const juce::File& folder)
{
    if (layer < 1 || layer > 3 || snapshot == nullptr || ! folder.isDirectory())
        return {};

    return writeFile (toMidiFileBytes (makeLayerSequence (*snapshot, layer)),
                      folder.getChildFile (fileNameFor (layer)));
}

} // namespace marovane::MidiClip
