// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/MarovaneProcessor.h"
#include "processor/exchange/MidiClipWriter.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MessageLoopStep.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

using namespace marovane;

#if JUCE_LINUX || JUCE_MAC
#include <unistd.h>
#endif

using marovane::CompiledChord;
using marovane::CompiledSnapshot;
using marovane::NoteList;

namespace
{
using Bytes = std::vector<std::uint8_t>;
using SnapshotPtr = std::shared_ptr<const CompiledSnapshot>;

//==============================================================================
// Hand-built compiled sections.

CompiledChord chord (double start, double length, NoteList bass, NoteList body, NoteList shimmer)
{
    marovane::ParsedChord p;
    p.start = start;
    p.length = length;
    p.playable = ! (bass.empty() && body.empty() && shimmer.empty());
    p.text = p.playable ? "X" : "R";
    NoteList all = bass;
    all.insert (all.end(), body.begin(), body.end());
    all.insert (all.end(), shimmer.begin(), shimmer.end());
    return CompiledChord (p, { std::move (bass), std::move (body), std::move (shimmer) }, marovane::normaliseNotes (all));
}

CompiledChord rest (double start, double length) { return chord (start, length, {}, {}, {}); }

struct Legato
{
    bool bass = false, body = false, shimmer = false;
};

constexpr Legato allLegato { true, true, true };
constexpr Legato noLegato { false, false, false };

SnapshotPtr snapshotOf (std::vector<CompiledChord> chords, Legato legato)
{
    auto snapshot = std::make_shared<CompiledSnapshot>();
    snapshot->section.arrangeBassLegato = legato.bass;
    snapshot->section.arrangeBodyLegato = legato.body;
    snapshot->section.arrangeShimmerLegato = legato.shimmer;
    if (! chords.empty())
        snapshot->totalBeats = (chords.back().start + chords.back().length) / 128.0;
    snapshot->chords = std::move (chords);
    return snapshot;
}

// Two one-bar chords, C then F over its own bass: the Body keeps C (60)
// and the Shimmer keeps E (76) across the bar line.
SnapshotPtr twoBars (Legato legato)
{
    return snapshotOf ({ chord (0, 512, { 48 }, { 60, 64, 67 }, { 76 }),
                         chord (512, 512, { 53 }, { 60, 65, 69 }, { 76 }) },
                       legato);
}

//==============================================================================
// Notes of a clip sequence, as (channel, note, on tick, off tick).

struct Note
{
    int channel, note;
    double on, off;

    bool operator== (const Note&) const = default;
    bool operator<(const Note& o) const { return std::tie (channel, note, on, off) < std::tie (o.channel, o.note, o.on, o.off); }

    friend void PrintTo (const Note& n, std::ostream* os)
    {
        *os << "{ch " << n.channel << ", " << n.note << ", " << n.on << ".." << n.off << "}";
    }
};

using Notes = std::vector<Note>;

// Sorted by channel, note and start, so cases list them in a fixed order.
Notes notesOf (const juce::MidiMessageSequence& sequence)
{
    Notes notes;
    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        const auto& message = sequence.getEventPointer (i)->message;
        if (message.isNoteOn())
        {
            EXPECT_EQ (message.getVelocity(), 110);
            EXPECT_GE (sequence.getIndexOfMatchingKeyUp (i), 0) << "note-on without note-off";
            notes.push_back ({ message.getChannel(), message.getNoteNumber(), message.getTimeStamp(),
                               sequence.getTimeOfMatchingKeyUp (i) });
        }
        else
        {
            EXPECT_TRUE (message.isNoteOff (false)) << "only note-ons and note-offs";
            EXPECT_EQ (message.getVelocity(), 0);
        }
    }
    std::sort (notes.begin(), notes.end());
    return notes;
}

//==============================================================================
// Files

Bytes bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

Bytes bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

// "MThd", header length 6, type 1, one track, 128 ticks per quarter note.
Bytes withHeader (std::initializer_list<std::uint8_t> trackChunk)
{
    Bytes bytes (trackChunk.size() + 14);
    const std::uint8_t header[] = { 'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80 };
    std::copy (std::begin (header), std::end (header), bytes.begin());
    std::copy (trackChunk.begin(), trackChunk.end(), bytes.begin() + 14);
    return bytes;
}

juce::String hex (const Bytes& bytes)
{
    juce::String text;
    for (size_t i = 0; i < bytes.size(); ++i)
        text << (i % 16 == 0 ? "\n" : " ") << juce::String::toHexString ((int) bytes[i]).paddedLeft ('0', 2).toUpperCase();
    return text;
}

#define EXPECT_BYTES(actual, expected) \
    EXPECT_EQ (actual, expected) << "got:" << hex (actual) << "\nexpected:" << hex (expected)

//==============================================================================
// A clip decoded by JUCE's MIDI file reader: one event per row, in file
// order, as (tick, on, channel, note, velocity).

struct Event
{
    double tick;
    bool on;
    int channel, note, velocity;

    bool operator== (const Event&) const = default;

    friend void PrintTo (const Event& e, std::ostream* os)
    {
        *os << "{" << e.tick << (e.on ? " on " : " off ") << "ch" << e.channel << " " << e.note << " v" << e.velocity << "}";
    }
};

using Events = std::vector<Event>;

// The file must be of type 1 at 128 ticks per quarter note with one
// track that ends with its last event; anything but notes fails.
Events eventsOf (const juce::MemoryBlock& file)
{
    juce::MemoryInputStream stream (file, false);
    juce::MidiFile midi;
    int type = 0;
    EXPECT_TRUE (midi.readFrom (stream, true, &type));
    EXPECT_EQ (type, 1);
    EXPECT_EQ (midi.getTimeFormat(), 128);
    EXPECT_EQ (midi.getNumTracks(), 1);

    Events events;
    if (midi.getNumTracks() != 1)
        return events;

    const auto& track = *midi.getTrack (0);
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& message = track.getEventPointer (i)->message;
        if (message.isEndOfTrackMetaEvent())
        {
            EXPECT_EQ (i, track.getNumEvents() - 1) << "end of track before the last event";
            EXPECT_EQ (message.getTimeStamp(), events.empty() ? 0.0 : events.back().tick);
            continue;
        }
        EXPECT_TRUE (message.isNoteOnOrOff()) << "only notes";
        events.push_back ({ message.getTimeStamp(), message.isNoteOn(), message.getChannel(), message.getNoteNumber(),
                            (int) message.getVelocity() });
    }
    return events;
}

constexpr bool on = true, off = false;

// A fresh temporary folder, removed with everything in it.
struct TempFolder
{
    juce::File folder = juce::File::createTempFile ("midiclips");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::Array<juce::File> files() const { return folder.findChildFiles (juce::File::findFilesAndDirectories, false); }
};
}

//==============================================================================
// Whole files, byte for byte: one of each kind, the two-bar section with its
// layers legato. Running status leaves out a repeated status byte; delta
// times are variable-length (512 = 84 00, 1024 = 88 00).

TEST (MidiClipFile, ProgressionFileByteForByte)
{
    // Mode "All": channel 1 carries all three layers, then Bass on 2, Body on
    // 3, Shimmer on 4. Notes that end at the bar are written as the F chord
    // comes in (key order); the notes it keeps are written at the end of the
    // pass, so their note-ons at tick 0 follow those already placed there.
    const auto clip = MidiClip::toMidiFileBytes (MidiClip::makeProgressionSequence (*twoBars (allLegato), OutputLayerMode::all));

    EXPECT_BYTES (bytesOf (clip), withHeader ({ 'M', 'T', 'r', 'k', 0x00, 0x00, 0x00, 0x76,
                                                0x00, 0x90, 0x30, 0x6E,       //    0 on  ch1 48
                                                0x00, 0x40, 0x6E,             //    0 on  ch1 64
                                                0x00, 0x43, 0x6E,             //    0 on  ch1 67
                                                0x00, 0x91, 0x30, 0x6E,       //    0 on  ch2 48
                                                0x00, 0x92, 0x40, 0x6E,       //    0 on  ch3 64
                                                0x00, 0x43, 0x6E,             //    0 on  ch3 67
                                                0x00, 0x90, 0x3C, 0x6E,       //    0 on  ch1 60
                                                0x00, 0x4C, 0x6E,             //    0 on  ch1 76
                                                0x00, 0x92, 0x3C, 0x6E,       //    0 on  ch3 60
                                                0x00, 0x93, 0x4C, 0x6E,       //    0 on  ch4 76
                                                0x84, 0x00, 0x80, 0x30, 0x00, //  512 off ch1 48
                                                0x00, 0x40, 0x00,             //  512 off ch1 64
                                                0x00, 0x43, 0x00,             //  512 off ch1 67
                                                0x00, 0x81, 0x30, 0x00,       //  512 off ch2 48
                                                0x00, 0x82, 0x40, 0x00,       //  512 off ch3 64
                                                0x00, 0x43, 0x00,             //  512 off ch3 67
                                                0x00, 0x90, 0x35, 0x6E,       //  512 on  ch1 53
                                                0x00, 0x41, 0x6E,             //  512 on  ch1 65
                                                0x00, 0x45, 0x6E,             //  512 on  ch1 69
                                                0x00, 0x91, 0x35, 0x6E,       //  512 on  ch2 53
                                                0x00, 0x92, 0x41, 0x6E,       //  512 on  ch3 65
                                                0x00, 0x45, 0x6E,             //  512 on  ch3 69
                                                0x84, 0x00, 0x80, 0x35, 0x00, // 1024 off ch1 53
                                                0x00, 0x3C, 0x00,             // 1024 off ch1 60
                                                0x00, 0x41, 0x00,             // 1024 off ch1 65
                                                0x00, 0x45, 0x00,             // 1024 off ch1 69
                                                0x00, 0x4C, 0x00,             // 1024 off ch1 76
                                                0x00, 0x81, 0x35, 0x00,       // 1024 off ch2 53
                                                0x00, 0x82, 0x3C, 0x00,       // 1024 off ch3 60
                                                0x00, 0x41, 0x00,             // 1024 off ch3 65
                                                0x00, 0x45, 0x00,             // 1024 off ch3 69
                                                0x00, 0x83, 0x4C, 0x00,       // 1024 off ch4 76
                                                0x00, 0xFF, 0x2F, 0x00 }));
}

TEST (MidiClipFile, LayerFileByteForByte)
{
    // Channel 3: 60 sounds from 0 to 1024 (the end of the section), 64 and 67
    // end where the F chord starts, 65 and 69 last to the end.
    const auto clip = MidiClip::toMidiFileBytes (MidiClip::makeLayerSequence (*twoBars (allLegato), 2));

    EXPECT_BYTES (bytesOf (clip), withHeader ({ 'M', 'T', 'r', 'k', 0x00, 0x00, 0x00, 0x28,
                                                0x00, 0x92, 0x40, 0x6E,       //    0 on 64
                                                0x00, 0x43, 0x6E,             //    0 on 67
                                                0x00, 0x3C, 0x6E,             //    0 on 60
                                                0x84, 0x00, 0x82, 0x40, 0x00, //  512 off 64
                                                0x00, 0x43, 0x00,             //  512 off 67
                                                0x00, 0x92, 0x41, 0x6E,       //  512 on 65
                                                0x00, 0x45, 0x6E,             //  512 on 69
                                                0x84, 0x00, 0x82, 0x3C, 0x00, // 1024 off 60
                                                0x00, 0x41, 0x00,             // 1024 off 65
                                                0x00, 0x45, 0x00,             // 1024 off 69
                                                0x00, 0xFF, 0x2F, 0x00 }));   // end of track
}

//==============================================================================
// Files decoded: every event in file order.

TEST (MidiClipFile, EventsOfEachFile)
{
    struct Case
    {
        const char* name;
        SnapshotPtr snapshot;
        int layer; // 1..3, or 0 for "progression.mid" in mode "All"
        Events expected;
    };

    const Case cases[] = {
        { "body, not legato: the shared note is struck again, every note ends 4 ticks early",
          twoBars (noLegato),
          2,
          { { 0, on, 3, 60, 110 }, { 0, on, 3, 64, 110 }, { 0, on, 3, 67, 110 }, { 508, off, 3, 60, 0 }, { 508, off, 3, 64, 0 }, { 508, off, 3, 67, 0 }, { 512, on, 3, 60, 110 }, { 512, on, 3, 65, 110 }, { 512, on, 3, 69, 110 }, { 1020, off, 3, 60, 0 }, { 1020, off, 3, 65, 0 }, { 1020, off, 3, 69, 0 } } },

        { "bass, legato on channel 2: 48 ends where the next chord starts, 53 at the section's end",
          twoBars (allLegato),
          1,
          { { 0, on, 2, 48, 110 }, { 512, off, 2, 48, 0 }, { 512, on, 2, 53, 110 }, { 1024, off, 2, 53, 0 } } },

        { "bass, not legato",
          twoBars (noLegato),
          1,
          { { 0, on, 2, 48, 110 }, { 508, off, 2, 48, 0 }, { 512, on, 2, 53, 110 }, { 1020, off, 2, 53, 0 } } },

        { "shimmer, legato on channel 4: the shared 76 is one note over the whole section",
          twoBars (allLegato),
          3,
          { { 0, on, 4, 76, 110 }, { 1024, off, 4, 76, 0 } } },

        { "shimmer, not legato",
          twoBars (noLegato),
          3,
          { { 0, on, 4, 76, 110 }, { 508, off, 4, 76, 0 }, { 512, on, 4, 76, 110 }, { 1020, off, 4, 76, 0 } } },

        { "progression, not legato: channel 1 first, then the layers on 2, 3 and 4",
          twoBars (noLegato),
          0,
          { { 0, on, 1, 48, 110 }, { 0, on, 1, 60, 110 }, { 0, on, 1, 64, 110 }, { 0, on, 1, 67, 110 }, { 0, on, 1, 76, 110 }, { 0, on, 2, 48, 110 }, { 0, on, 3, 60, 110 }, { 0, on, 3, 64, 110 }, { 0, on, 3, 67, 110 }, { 0, on, 4, 76, 110 }, { 508, off, 1, 48, 0 }, { 508, off, 1, 60, 0 }, { 508, off, 1, 64, 0 }, { 508, off, 1, 67, 0 }, { 508, off, 1, 76, 0 }, { 508, off, 2, 48, 0 }, { 508, off, 3, 60, 0 }, { 508, off, 3, 64, 0 }, { 508, off, 3, 67, 0 }, { 508, off, 4, 76, 0 }, { 512, on, 1, 53, 110 }, { 512, on, 1, 60, 110 }, { 512, on, 1, 65, 110 }, { 512, on, 1, 69, 110 }, { 512, on, 1, 76, 110 }, { 512, on, 2, 53, 110 }, { 512, on, 3, 60, 110 }, { 512, on, 3, 65, 110 }, { 512, on, 3, 69, 110 }, { 512, on, 4, 76, 110 }, { 1020, off, 1, 53, 0 }, { 1020, off, 1, 60, 0 }, { 1020, off, 1, 65, 0 }, { 1020, off, 1, 69, 0 }, { 1020, off, 1, 76, 0 }, { 1020, off, 2, 53, 0 }, { 1020, off, 3, 60, 0 }, { 1020, off, 3, 65, 0 }, { 1020, off, 3, 69, 0 }, { 1020, off, 4, 76, 0 } } },

        { "a layer without notes: an empty track",
          snapshotOf ({ chord (0, 512, { 48 }, { 60, 64, 67 }, {}), chord (512, 512, { 53 }, { 60, 65, 69 }, {}) }, allLegato),
          3,
          {} },

        { "only rests: an empty track",
          snapshotOf ({ rest (0, 512), rest (512, 512) }, allLegato),
          0,
          {} },

        { "no chords at all: an empty track",
          std::make_shared<CompiledSnapshot>(),
          0,
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sequence = c.layer == 0 ? MidiClip::makeProgressionSequence (*c.snapshot, OutputLayerMode::all)
                                           : MidiClip::makeLayerSequence (*c.snapshot, c.layer);
        EXPECT_EQ (eventsOf (MidiClip::toMidiFileBytes (sequence)), c.expected);
    }
}

//==============================================================================
// Notes and ties

TEST (MidiClipNotes, HeldAndStruckNotes)
{
    struct Case
    {
        const char* name;
        SnapshotPtr snapshot;
        int layer; // 1..3, or 0 for the full output
        int mode;  // channel-1 mode of the full output (as stored; 7 is none)
        Notes expected;
    };

    const Case cases[] = {
        { "a body note two chords share sounds once, to the end of the section",
          twoBars (allLegato),
          2,
          0,
          { { 3, 60, 0, 1024 }, { 3, 64, 0, 512 }, { 3, 65, 512, 1024 }, { 3, 67, 0, 512 }, { 3, 69, 512, 1024 } } },

        { "without legato the shared note is struck twice, each ending 4 ticks early",
          twoBars (noLegato),
          2,
          0,
          { { 3, 60, 0, 508 }, { 3, 60, 512, 1020 }, { 3, 64, 0, 508 }, { 3, 65, 512, 1020 }, { 3, 67, 0, 508 }, { 3, 69, 512, 1020 } } },

        { "a held note the next chord lacks ends exactly at that chord's start",
          snapshotOf ({ chord (0, 512, {}, {}, { 76 }), chord (512, 512, {}, {}, { 79 }) }, allLegato),
          3,
          0,
          { { 4, 76, 0, 512 }, { 4, 79, 512, 1024 } } },

        { "a rest ends every held note at its start",
          snapshotOf ({ chord (0, 512, { 48 }, { 60, 64 }, {}), rest (512, 512), chord (1024, 512, { 48 }, { 60, 64 }, {}) },
                      allLegato),
          0,
          4,
          { { 1, 48, 0, 512 }, { 1, 48, 1024, 1536 }, { 1, 60, 0, 512 }, { 1, 60, 1024, 1536 }, { 1, 64, 0, 512 }, { 1, 64, 1024, 1536 }, { 2, 48, 0, 512 }, { 2, 48, 1024, 1536 }, { 3, 60, 0, 512 }, { 3, 60, 1024, 1536 }, { 3, 64, 0, 512 }, { 3, 64, 1024, 1536 } } },

        { "a note held through three chords keeps its first start",
          snapshotOf ({ chord (0, 512, {}, { 60 }, {}), chord (512, 512, {}, { 60, 64 }, {}), chord (1024, 512, {}, { 60 }, {}) },
                      allLegato),
          2,
          0,
          { { 3, 60, 0, 1536 }, { 3, 64, 512, 1024 } } },

        { "notes still held at the end last to the last chord's end, not its length after their start",
          snapshotOf ({ chord (0, 512, {}, { 60 }, {}), chord (512, 256, {}, { 60 }, {}) }, allLegato),
          2,
          0,
          { { 3, 60, 0, 768 } } },

        { "a held note struck again by a chord that does not hold it ends 4 ticks before that chord",
          // Channel 1: 60 comes from the legato Body in the first chord and from
          // the Bass, which is not legato, in the second.
          snapshotOf ({ chord (0, 512, {}, { 60 }, {}), chord (512, 512, { 60 }, {}, {}) }, { false, true, true }),
          0,
          0,
          { { 1, 60, 0, 508 }, { 1, 60, 512, 1020 }, { 2, 60, 512, 1020 }, { 3, 60, 0, 512 } } },

        { "a note that Bass (not legato) and Body (legato) share on channel 1 is held there only",
          snapshotOf ({ chord (0, 512, { 60 }, { 60 }, {}), chord (512, 512, { 60 }, { 60 }, {}) }, { false, true, true }),
          0,
          4,
          { { 1, 60, 0, 1024 }, { 2, 60, 0, 508 }, { 2, 60, 512, 1020 }, { 3, 60, 0, 1024 } } },

        // A note never ends where it starts: the release gap leaves it a tick.
        { "a chord shorter than 4 ticks keeps its notes for one tick",
          snapshotOf ({ chord (0, 2, {}, { 60 }, {}), chord (2, 510, {}, { 62 }, {}) }, noLegato),
          2,
          0,
          { { 3, 60, 0, 1 }, { 3, 62, 2, 508 } } },

        { "a chord of one tick, its note struck again by the next chord",
          snapshotOf ({ chord (0, 1, {}, { 60 }, {}), chord (1, 511, {}, { 60 }, {}) }, noLegato),
          2,
          0,
          { { 3, 60, 0, 1 }, { 3, 60, 1, 508 } } },

        { "a held note struck again less than 4 ticks after it began keeps one tick",
          snapshotOf ({ chord (0, 2, {}, { 60 }, {}), chord (2, 510, { 60 }, {}, {}) }, { false, true, true }),
          0,
          0,
          { { 1, 60, 0, 1 }, { 1, 60, 2, 508 }, { 2, 60, 2, 508 }, { 3, 60, 0, 2 } } },

        // ... and a chord without a whole tick in the file has no notes there.
        { "a chord of no length, or of less than a tick, is left out",
          snapshotOf ({ chord (0, 0, {}, { 60 }, {}), chord (0, 0.4, {}, { 64 }, {}), chord (0.4, 511.6, {}, { 62 }, {}) }, noLegato),
          2,
          0,
          { { 3, 62, 0, 508 } } },

        { "mode Bass puts the bass on channels 1 and 2, body on 3, shimmer on 4",
          twoBars (noLegato),
          0,
          1,
          { { 1, 48, 0, 508 }, { 1, 53, 512, 1020 }, { 2, 48, 0, 508 }, { 2, 53, 512, 1020 }, { 3, 60, 0, 508 }, { 3, 60, 512, 1020 }, { 3, 64, 0, 508 }, { 3, 65, 512, 1020 }, { 3, 67, 0, 508 }, { 3, 69, 512, 1020 }, { 4, 76, 0, 508 }, { 4, 76, 512, 1020 } } },

        { "mode Body + Shimmer with mixed legato",
          twoBars ({ false, true, false }),
          0,
          6,
          { { 1, 60, 0, 1024 }, { 1, 64, 0, 512 }, { 1, 65, 512, 1024 }, { 1, 67, 0, 512 }, { 1, 69, 512, 1024 }, { 1, 76, 0, 508 }, { 1, 76, 512, 1020 }, { 2, 48, 0, 508 }, { 2, 53, 512, 1020 }, { 3, 60, 0, 1024 }, { 3, 64, 0, 512 }, { 3, 65, 512, 1024 }, { 3, 67, 0, 512 }, { 3, 69, 512, 1024 }, { 4, 76, 0, 508 }, { 4, 76, 512, 1020 } } },

        { "a mode outside 0..6 leaves channel 1 empty",
          twoBars (noLegato),
          0,
          7,
          { { 2, 48, 0, 508 }, { 2, 53, 512, 1020 }, { 3, 60, 0, 508 }, { 3, 60, 512, 1020 }, { 3, 64, 0, 508 }, { 3, 65, 512, 1020 }, { 3, 67, 0, 508 }, { 3, 69, 512, 1020 }, { 4, 76, 0, 508 }, { 4, 76, 512, 1020 } } },

        { "a layer number outside 1..3 gives no notes", twoBars (allLegato), 4, 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sequence = c.layer == 0 ? MidiClip::makeProgressionSequence (*c.snapshot, static_cast<OutputLayerMode> (c.mode))
                                           : MidiClip::makeLayerSequence (*c.snapshot, c.layer);
        EXPECT_EQ (notesOf (sequence), c.expected);
    }
}

//==============================================================================
// Writing into a folder

TEST (MidiClipWrite, WritesEachFileUnderItsNameInTheFolder)
{
    TempFolder temp;
    const auto snapshot = twoBars (allLegato);

    const auto progression = MidiClip::writeProgressionFile (snapshot, (OutputLayerMode) 0, temp.folder);
    EXPECT_EQ (progression, temp.folder.getChildFile ("progression.mid"));
    EXPECT_EQ (bytesOf (progression), bytesOf (MidiClip::toMidiFileBytes (MidiClip::makeProgressionSequence (*snapshot, (OutputLayerMode) 0))));

    const char* names[] = { "bass.mid", "body.mid", "shimmer.mid" };
    for (int layer = 1; layer <= 3; ++layer)
    {
        const auto file = MidiClip::writeLayerFile (snapshot, layer, temp.folder);
        EXPECT_EQ (file, temp.folder.getChildFile (names[layer - 1]));
        EXPECT_EQ (bytesOf (file), bytesOf (MidiClip::toMidiFileBytes (MidiClip::makeLayerSequence (*snapshot, layer))));
    }

    EXPECT_EQ (temp.files().size(), 4);
}

TEST (MidiClipWrite, LayerOutsideOneToThreeOrNoSnapshotWritesNothing)
{
    TempFolder temp;
    const auto snapshot = twoBars (allLegato);

    for (const auto layer : { 0, 4, -1 })
        EXPECT_EQ (MidiClip::writeLayerFile (snapshot, layer, temp.folder), juce::File()) << layer;

    EXPECT_EQ (MidiClip::writeLayerFile (nullptr, 1, temp.folder), juce::File());
    EXPECT_EQ (MidiClip::writeProgressionFile (nullptr, OutputLayerMode::all, temp.folder), juce::File());
    EXPECT_TRUE (temp.files().isEmpty());
}

TEST (MidiClipWrite, ASecondWriteReplacesTheFile)
{
    TempFolder temp;
    const auto target = temp.folder.getChildFile ("body.mid");

    // A longer old file: nothing of it may remain after the new clip.
    ASSERT_TRUE (target.replaceWithText (juce::String::repeatedString ("old clip ", 200)));

    ASSERT_EQ (MidiClip::writeLayerFile (twoBars (noLegato), 2, temp.folder), target);
    ASSERT_EQ (MidiClip::writeLayerFile (twoBars (allLegato), 2, temp.folder), target);

    EXPECT_EQ (bytesOf (target), bytesOf (MidiClip::toMidiFileBytes (MidiClip::makeLayerSequence (*twoBars (allLegato), 2))));
    EXPECT_EQ (temp.files().size(), 1);
}

TEST (MidiClipWrite, UnwritableFolderGivesAnEmptyFile)
{
    TempFolder temp;
    const auto snapshot = twoBars (allLegato);

    // A folder that does not exist, and a "folder" that is a file.
    const auto missing = temp.folder.getChildFile ("missing");
    EXPECT_EQ (MidiClip::writeProgressionFile (snapshot, (OutputLayerMode) 0, missing), juce::File());
    EXPECT_FALSE (missing.exists());

    const auto plainFile = temp.folder.getChildFile ("plain.txt");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    EXPECT_EQ (MidiClip::writeLayerFile (snapshot, 1, plainFile), juce::File());
    EXPECT_EQ (MidiClip::writeLayerFile (snapshot, 1, plainFile.getChildFile ("sub")), juce::File());
    EXPECT_EQ (MidiClip::writeLayerFile (snapshot, 1, juce::File()), juce::File());

    // The clip's name taken by a folder that cannot be removed.
    const auto blocked = temp.folder.getChildFile ("shimmer.mid");
    ASSERT_TRUE (blocked.createDirectory());
    ASSERT_TRUE (blocked.getChildFile ("keep.txt").replaceWithText ("keep"));
    EXPECT_EQ (MidiClip::writeLayerFile (snapshot, 3, temp.folder), juce::File());
    EXPECT_TRUE (blocked.getChildFile ("keep.txt").existsAsFile());

#if JUCE_LINUX || JUCE_MAC
    // A folder without write permission (not a limit for the super-user).
    if (::geteuid() != 0)
    {
        const auto readOnly = temp.folder.getChildFile ("read-only");
        ASSERT_TRUE (readOnly.createDirectory());
        ASSERT_TRUE (readOnly.setReadOnly (true));
        EXPECT_EQ (MidiClip::writeProgressionFile (snapshot, (OutputLayerMode) 0, readOnly), juce::File());
        readOnly.setReadOnly (false);
        EXPECT_TRUE (readOnly.findChildFiles (juce::File::findFiles, false).isEmpty());
    }
#endif
}

#if JUCE_LINUX || JUCE_MAC
// A disk that takes only part of a clip (here a file-size limit, as a full
// disk would cut it): no cut clip is handed on, a clip written before stays
// whole, and nothing else is left in the folder.
TEST (MidiClipWrite, AWriteThatStopsPartWayLeavesTheFolderAsItWas)
{
    TempFolder temp;
    const auto snapshot = twoBars (allLegato);
    const auto layer = temp.folder.getChildFile ("bass.mid");
    ASSERT_TRUE (layer.replaceWithText ("an older clip"));
    juce::File progression { "/not-set" }, bass { "/not-set" };

    {
        // The clips are 140 bytes or more.
        FileSizeLimit limit (40);
        ASSERT_TRUE (limit.isActive());
        progression = MidiClip::writeProgressionFile (snapshot, (OutputLayerMode) 0, temp.folder);
        bass = MidiClip::writeLayerFile (snapshot, 1, temp.folder);
    }

    EXPECT_EQ (progression, juce::File());
    EXPECT_EQ (bass, juce::File());
    EXPECT_EQ (temp.files().size(), 1); // the older clip alone
    EXPECT_EQ (layer.loadFileAsString(), juce::String ("an older clip"));

    // Without the limit the same writes succeed.
    EXPECT_EQ (MidiClip::writeProgressionFile (snapshot, (OutputLayerMode) 0, temp.folder), temp.folder.getChildFile ("progression.mid"));
    EXPECT_EQ (MidiClip::writeLayerFile (snapshot, 1, temp.folder), layer);
    EXPECT_EQ (bytesOf (layer), bytesOf (MidiClip::toMidiFileBytes (MidiClip::makeLayerSequence (*snapshot, 1))));
}
#endif

//==============================================================================
// A standard MIDI reader (Python's mido) reads the written files.

namespace
{
// What the reader script made of the files.
struct MidoRead
{
    bool available = false; // false: no Python with mido
    juce::uint32 exitCode = 0;
    juce::String output;
    juce::Array<juce::var> files; // one object per file, when it read them all
};

MidoRead runMido (const juce::StringArray& paths)
{
    // The compiler may be given a relative source path, so __FILE__ cannot
    // name the script's folder.
    const auto script = juce::File (MAROVANE_SOURCE_DIR).getChildFile ("tests/processor/midi_clip_reader.py");
    if (! script.existsAsFile())
        return {};

    for (const auto* python : { "/usr/bin/python3", "python3" })
    {
        if (juce::File::isAbsolutePath (python) && ! juce::File (python).existsAsFile())
            continue;

        juce::StringArray command { python, script.getFullPathName() };
        command.addArray (paths);

        juce::ChildProcess process;
        if (! process.start (command))
            continue;

        MidoRead read;
        read.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (30000);
        read.exitCode = process.getExitCode();

        if (read.exitCode == 77 || read.exitCode == 255) // no mido, or no such Python
            continue;

        read.available = true;
        if (read.exitCode == 0)
            for (const auto& line : juce::StringArray::fromLines (read.output))
                if (line.startsWith ("{"))
                    read.files.add (juce::JSON::parse (line));
        return read;
    }

    return {};
}

// The files as mido reads them; an empty array when no Python with mido is
// found.
juce::Array<juce::var> readWithMido (const juce::StringArray& paths)
{
    const auto read = runMido (paths);
    EXPECT_EQ (read.exitCode, 0u) << read.output;
    return read.files;
}

Notes notesOfTrack (const juce::var& track)
{
    Notes notes;
    for (const auto& n : *track["notes"].getArray())
    {
        EXPECT_EQ ((int) n[4], 110); // note-on velocity
        EXPECT_EQ ((int) n[5], 0);   // a note-off message of velocity 0
        notes.push_back ({ (int) n[0], (int) n[1], (double) n[2], (double) n[3] });
    }
    std::sort (notes.begin(), notes.end());
    return notes;
}
}

TEST (MidiClipWrite, AStandardReaderReadsTheFiles)
{
    TempFolder temp;
    const auto snapshot = snapshotOf ({ chord (0, 512, { 48 }, { 60, 64, 67 }, { 76 }),
                                        rest (512, 256),
                                        chord (768, 256, { 53 }, { 60, 65, 69 }, { 76 }),
                                        chord (1024, 512, { 55 }, { 62, 67, 71 }, { 74 }) },
                                      { false, true, true });

    const juce::File files[] = { MidiClip::writeProgressionFile (snapshot, (OutputLayerMode) 1, temp.folder),
                                 MidiClip::writeLayerFile (snapshot, 1, temp.folder),
                                 MidiClip::writeLayerFile (snapshot, 2, temp.folder),
                                 MidiClip::writeLayerFile (snapshot, 3, temp.folder) };
    juce::StringArray paths;
    for (const auto& f : files)
    {
        ASSERT_TRUE (f.existsAsFile());
        paths.add (f.getFullPathName());
    }

    const auto read = readWithMido (paths);
    if (read.isEmpty())
        GTEST_SKIP() << "no Python with mido";
    ASSERT_EQ (read.size(), 4);

    const Notes bass { { 2, 48, 0, 508 }, { 2, 53, 768, 1020 }, { 2, 55, 1024, 1532 } };
    const Notes body { { 3, 60, 0, 512 }, { 3, 60, 768, 1024 }, { 3, 62, 1024, 1536 }, { 3, 64, 0, 512 }, { 3, 65, 768, 1024 }, { 3, 67, 0, 512 }, { 3, 67, 1024, 1536 }, { 3, 69, 768, 1024 }, { 3, 71, 1024, 1536 } };
    const Notes shimmer { { 4, 74, 1024, 1536 }, { 4, 76, 0, 512 }, { 4, 76, 768, 1024 } };
    Notes progression { { 1, 48, 0, 508 }, { 1, 53, 768, 1020 }, { 1, 55, 1024, 1532 } };
    for (const auto* layer : { &bass, &body, &shimmer })
        progression.insert (progression.end(), layer->begin(), layer->end());
    std::sort (progression.begin(), progression.end());

    const Notes* expected[] = { &progression, &bass, &body, &shimmer };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (paths[i]);
        const auto& file = read[i];
        EXPECT_EQ ((int) file["type"], 1);
        EXPECT_EQ ((int) file["ticks_per_beat"], 128);
        ASSERT_EQ (file["tracks"].size(), 1);

        const auto& track = file["tracks"][0];
        EXPECT_EQ (notesOfTrack (track), *expected[i]);

        // Nothing but notes, and the track ends with its last note-off.
        EXPECT_EQ (juce::JSON::toString (track["other"], true), "[\"end_of_track\"]");
        const auto lastOff = std::max_element (expected[i]->begin(), expected[i]->end(),
                                               [] (const Note& a, const Note& b) { return a.off < b.off; })
                                 ->off;
        EXPECT_EQ ((double) track["end"], lastOff);
    }
}

//==============================================================================
// The processor's operations

namespace
{
struct ProcessorClips : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<MarovaneProcessor> processor = std::make_unique<MarovaneProcessor>();
    TempFolder temp;

    void waitForCompile()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) hangGuardMs;
        while (processor->isGenerationPending() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
        ASSERT_FALSE (processor->isGenerationPending());
    }
};
}

TEST_F (ProcessorClips, WritesTheActiveSnapshotWithTheOutputLayerMode)
{
    processor->setProgression ("C F G C");
    processor->setOutputLayerMode (1);
    waitForCompile();

    const auto snapshot = processor->getActiveSnapshot();
    ASSERT_NE (snapshot, nullptr);

    const auto progression = processor->writeProgressionMidiFile (temp.folder);
    ASSERT_EQ (progression, temp.folder.getChildFile ("progression.mid"));
    EXPECT_EQ (bytesOf (progression), bytesOf (MidiClip::toMidiFileBytes (MidiClip::makeProgressionSequence (*snapshot, (OutputLayerMode) 1))));

    const auto body = processor->writeLayerMidiFile (temp.folder, 2);
    ASSERT_EQ (body, temp.folder.getChildFile ("body.mid"));
    EXPECT_EQ (bytesOf (body), bytesOf (MidiClip::toMidiFileBytes (MidiClip::makeLayerSequence (*snapshot, 2))));
}

TEST_F (ProcessorClips, LayerZeroOrFourWritesNothing)
{
    EXPECT_EQ (processor->writeLayerMidiFile (temp.folder, 0), juce::File());
    EXPECT_EQ (processor->writeLayerMidiFile (temp.folder, 4), juce::File());
    EXPECT_TRUE (temp.files().isEmpty());

    EXPECT_EQ (processor->writeLayerMidiFile (temp.folder.getChildFile ("missing"), 1), juce::File());
    EXPECT_EQ (processor->writeProgressionMidiFile (temp.folder.getChildFile ("missing")), juce::File());
}

// Chords shorter than the release gap in every clip kind, read back as hosts
// built on JUCE's MIDI file reader read them (note-offs first at equal
// times) and as mido reads them: every note ends after it starts, and the
// short chord is in the clip.
TEST_F (ProcessorClips, ChordsShorterThanTheReleaseGapEndAfterTheyStartInEveryReader)
{
    processor->setArrangeShimmerTopNoteEnabled (true);

    for (const auto* progression : { "Am:T1", "Am C:T2 F" })
    {
        SCOPED_TRACE (progression);
        processor->setProgression (progression);
        waitForCompile();

        juce::StringArray paths;
        for (const auto& file : { processor->writeProgressionMidiFile (temp.folder), processor->writeLayerMidiFile (temp.folder, 1),
                                  processor->writeLayerMidiFile (temp.folder, 2), processor->writeLayerMidiFile (temp.folder, 3) })
        {
            ASSERT_TRUE (file.existsAsFile());
            paths.add (file.getFullPathName());
        }

        for (const auto& path : paths)
        {
            SCOPED_TRACE (path);
            juce::FileInputStream stream ((juce::File (path)));
            juce::MidiFile midi;
            ASSERT_TRUE (midi.readFrom (stream));
            ASSERT_EQ (midi.getNumTracks(), 1);
            juce::MidiMessageSequence track (*midi.getTrack (0));
            track.updateMatchedPairs();

            Notes notes;
            for (int i = 0; i < track.getNumEvents(); ++i)
            {
                const auto& m = track.getEventPointer (i)->message;
                if (! m.isNoteOn())
                    continue;
                ASSERT_GE (track.getIndexOfMatchingKeyUp (i), 0) << "a note without its note-off";
                notes.push_back ({ m.getChannel(), m.getNoteNumber(), m.getTimeStamp(), track.getTimeOfMatchingKeyUp (i) });
            }

            ASSERT_FALSE (notes.empty());
            for (const auto& n : notes)
                EXPECT_GT (n.off, n.on) << testing::PrintToString (n);
            // The bass of the two-tick C (at 512), which is not legato, sounds for one tick.
            if (juce::String (progression).contains ("C:T2") && (path.endsWith ("bass.mid") || path.endsWith ("progression.mid")))
            {
                EXPECT_TRUE (std::any_of (notes.begin(), notes.end(), [] (const Note& n) { return n.on == 512 && n.off == 513; }));
            }
        }

        const auto read = readWithMido (paths);
        if (read.isEmpty())
            GTEST_SKIP() << "no Python with mido";
        ASSERT_EQ (read.size(), 4);
        for (const auto& file : read)
            for (const auto& n : notesOfTrack (file["tracks"][0]))
                EXPECT_GT (n.off, n.on) << file["file"].toString() << " " << testing::PrintToString (n);
    }
}

//==============================================================================
// Chords at fractional tick positions: the file holds whole ticks, so note
// times are rounded, and a note whose release gap leaves it no whole tick is
// moved up to one. Whatever the rounding, a reader must find every note-on
// ended once, after it starts, before the same note is struck again.

namespace
{
// The problems of one track as a reader that takes its events in order sees
// them: a note-on while the same note still sounds, a note-off that finds no
// note to end, a note that ends where or before it starts, a note never
// ended. Empty when the track is sound.
juce::StringArray problemsOf (const juce::MidiMessageSequence& track)
{
    juce::StringArray problems;
    std::map<std::pair<int, int>, double> sounding; // (channel, note) -> start

    const auto describe = [] (const char* what, const juce::MidiMessage& m) {
        return juce::String (what) + " ch" + juce::String (m.getChannel()) + " " + juce::String (m.getNoteNumber()) + " at "
               + juce::String (m.getTimeStamp());
    };

    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& m = track.getEventPointer (i)->message;
        const std::pair key { m.getChannel(), m.getNoteNumber() };

        if (m.isNoteOn())
        {
            if (sounding.count (key) != 0)
                problems.add (describe ("note-on while the note sounds:", m));
            sounding[key] = m.getTimeStamp();
        }
        else if (m.isNoteOff())
        {
            const auto it = sounding.find (key);
            if (it == sounding.end())
                problems.add (describe ("note-off with no note to end:", m));
            else if (m.getTimeStamp() <= it->second)
                problems.add (describe ("note ends where it starts:", m));
            if (it != sounding.end())
                sounding.erase (it);
        }
    }

    for (const auto& [key, start] : sounding)
        problems.add ("never ended: ch" + juce::String (key.first) + " " + juce::String (key.second) + " from " + juce::String (start));
    return problems;
}

// The problems of the clip files as JUCE's MIDI file reader (and the hosts
// built on it) reads them, which puts note-offs first at equal times.
juce::StringArray juceProblemsOf (const juce::File& file)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    if (! stream.openedOk() || ! midi.readFrom (stream) || midi.getNumTracks() != 1)
        return { "unreadable: " + file.getFileName() };

    auto problems = problemsOf (*midi.getTrack (0));
    for (auto& p : problems)
        p = file.getFileName() + ": " + p;
    return problems;
}

// The same as mido reads the files, in the order they hold the events.
// nullopt when no Python with mido is found.
std::optional<juce::StringArray> midoProblemsOf (const juce::StringArray& paths)
{
    const auto read = runMido (paths);
    if (! read.available)
        return std::nullopt;

    if (read.exitCode != 0)
        return juce::StringArray { "mido: " + read.output.trim() };

    juce::StringArray problems;
    for (const auto& file : read.files)
    {
        const auto name = juce::File (file["file"].toString()).getFileName();
        for (const auto& track : *file["tracks"].getArray())
        {
            for (const auto& r : *track["restruck"].getArray())
                problems.add (name + ": note-on while the note sounds: ch" + r[0].toString() + " " + r[1].toString() + " at "
                              + r[2].toString());
            for (const auto& n : *track["notes"].getArray())
                if ((double) n[3] <= (double) n[2])
                    problems.add (name + ": note ends where it starts: ch" + n[0].toString() + " " + n[1].toString() + " at "
                                  + n[2].toString());
        }
    }
    return problems;
}

struct ClipSettings
{
    bool bassLegato = false, bodyLegato = true, shimmerLegato = true, shimmerTop = true;
    int outputLayerMode = 0;
};
}

struct FractionalClips : ProcessorClips
{
    bool midoMissing = false;

    // Every clip kind of the progression: its problems in either reader.
    juce::StringArray problemsOf (const juce::String& progression, const ClipSettings& settings)
    {
        processor->setBassLegato (settings.bassLegato);
        processor->setBodyLegato (settings.bodyLegato);
        processor->setShimmerLegato (settings.shimmerLegato);
        processor->setArrangeShimmerTopNoteEnabled (settings.shimmerTop);
        processor->setOutputLayerMode (settings.outputLayerMode);
        processor->setProgression (progression);
        waitForCompile();

        juce::StringArray problems, paths;
        for (const auto& file : { processor->writeProgressionMidiFile (temp.folder), processor->writeLayerMidiFile (temp.folder, 1),
                                  processor->writeLayerMidiFile (temp.folder, 2), processor->writeLayerMidiFile (temp.folder, 3) })
        {
            if (! file.existsAsFile())
            {
                problems.add ("a clip was not written");
                continue;
            }
            paths.add (file.getFullPathName());
            problems.addArray (juceProblemsOf (file));
        }

        if (const auto mido = midoProblemsOf (paths))
            problems.addArray (*mido);
        else
            midoMissing = true;
        return problems;
    }
};

TEST_F (FractionalClips, NotesAtFractionalTicksEndOnceAfterTheyStart)
{
    const struct
    {
        const char* progression;
        ClipSettings settings;
    } cases[] = {
        // A chord without a whole tick of its own, then the same chord: the
        // first note's note-off, moved up to tick 1, comes before the second
        // note's note-on at tick 1.
        { "R:T0.4 C:T0.2 C:T100", {} },
        { "R:T0.4 C:T0.2 C:T100", { true, false, false, false, 4 } },
        { "Am:T0.6 Am:T0.7 Am:T2.5 Am", { false, false, false, true, 0 } },
        { "R:T0.5 G7:T0.5 G7:T3.5 G7:T99.5", { false, false, false, true, 2 } },
        { "C:0.3 R:T0.3 C:0.3 C:1.3", {} },
        { "Dm7:T4.6 Dm7:T0.9 G7:T0.3 G7", { true, true, true, true, 6 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (problemsOf (c.progression, c.settings).joinIntoString ("\n"), "") << c.progression;

    if (midoMissing)
        GTEST_SKIP() << "no Python with mido: read with JUCE only";
}

// Random progressions with fractional lengths, in bars and ticks, with
// random legato, channel-1 mode and shimmer: no clip of any kind may hold a
// note a reader finds broken.
TEST_F (FractionalClips, RandomFractionalProgressionsGiveSoundClips)
{
    const char* chords[] = { "C", "C", "Am", "F", "G7", "Dm7", "Em", "Bb/D", "R" };
    const char* lengths[] = { "",      ":0.3",  ":1.3",  ":0.05", ":2",   ":0.5",  ":T0.4", ":T0.2",
                              ":T0.7", ":T2.5", ":T3.6", ":T4.4", ":T100", ":T96", ":T1.5", ":0.01" };
    juce::Random random (46);
    juce::StringArray bad;

    for (int i = 0; i < 40; ++i)
    {
        juce::StringArray tokens;
        const auto count = 2 + random.nextInt (7);
        for (int t = 0; t < count; ++t)
            tokens.add (juce::String (chords[random.nextInt ((int) std::size (chords))])
                        + lengths[random.nextInt ((int) std::size (lengths))]);

        const ClipSettings settings { random.nextBool(), random.nextBool(), random.nextBool(), random.nextBool(), random.nextInt (7) };
        const auto progression = tokens.joinIntoString (" ");
        const auto problems = problemsOf (progression, settings);
        if (! problems.isEmpty())
            bad.add (progression + " (legato " + juce::String ((int) settings.bassLegato) + juce::String ((int) settings.bodyLegato)
                     + juce::String ((int) settings.shimmerLegato) + ", mode " + juce::String (settings.outputLayerMode)
                     + "): " + problems[0]);
    }

    EXPECT_EQ (bad.size(), 0) << bad.size() << " of 40 progressions gave a broken clip:\n" << bad.joinIntoString ("\n");

    if (midoMissing)
        GTEST_SKIP() << "no Python with mido: read with JUCE only";
}
