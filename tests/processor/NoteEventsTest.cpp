// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/output/NoteMap.h"

#include <gtest/gtest.h>

using namespace marovane;

namespace
{
// Builds a NoteKeys set from (channel, note) pairs so each case can state its keys inline.
NoteKeys keys (std::initializer_list<std::pair<int, int>> pairs)
{
    NoteKeys set;
    for (const auto& [channel, note] : pairs)
        set.insert (channel, note);
    return set;
}

// What one juce::MidiBuffer::addEvent per event, in order, makes.
juce::MidiBuffer oneByOne (juce::MidiBuffer midi, int sample, const NoteKeys& offs, const NoteKeys& ons, juce::uint8 velocity)
{
    // Note-offs are added before note-ons at the same sample, with velocity 0, so the reference
    // buffer puts every off ahead of every on; matching its bytes checks that addNoteEvents keeps
    // that order.
    offs.forEach ([&] (int channel, int note) { midi.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), sample); });
    ons.forEach ([&] (int channel, int note) { midi.addEvent (juce::MidiMessage::noteOn (channel, note, velocity), sample); });
    return midi;
}

// Copies the buffer's raw data, so the comparison covers sample positions, sizes and message
// bytes, not just the decoded messages.
std::vector<juce::uint8> bytesOf (const juce::MidiBuffer& midi) { return { midi.data.begin(), midi.data.end() }; }
}

// The note events of a block go in at once; the buffer must hold the same
// bytes as after one addEvent per event, with the host's own events (which
// pass through) before, between and after them.
TEST (NoteEvents, InsertedAtOnceTheBufferIsTheSameAsEventByEvent)
{
    // Host events sit at sample 0, twice at sample 1 and at sample 7, so inserting at 0, 1, 3 and
    // 9 lands before, among, between and after them.
    juce::MidiBuffer fromHost;
    fromHost.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
    fromHost.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 1);
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x01, 0x02, 0xf7 };
    fromHost.addEvent (sysex, (int) sizeof (sysex), 1);
    fromHost.addEvent (juce::MidiMessage::noteOff (2, 40), 7);

    // The keys reach channels 1 and 16 and notes 0 and 127; (1, 60) is also the host's note-on at
    // sample 0.
    const auto offs = keys ({ { 1, 0 }, { 1, 127 }, { 2, 64 }, { 16, 5 } });
    const auto ons = keys ({ { 1, 60 }, { 3, 61 }, { 4, 62 }, { 16, 127 } });

    const struct
    {
        juce::MidiBuffer start;
        int sample;
        NoteKeys offs, ons;
        juce::uint8 velocity;
    } cases[] = {
        { {}, 0, offs, ons, 110 },
        { {}, 1, {}, ons, 1 },
        { fromHost, 0, offs, ons, 110 },
        { fromHost, 1, offs, {}, 110 },
        { fromHost, 3, {}, ons, 127 },
        { fromHost, 9, offs, ons, 110 },
        { fromHost, 0, {}, {}, 110 },
        { {}, 0, offs, ons, 200 }, // velocities above 127 are 127, as juce::MidiMessage makes them
    };

    for (const auto& c : cases)
    {
        // Both paths start from the same copy of c.start, since oneByOne takes its buffer by
        // value.
        auto midi = c.start;
        addNoteEvents (midi, c.sample, c.offs, c.ons, c.velocity);
        EXPECT_EQ (bytesOf (midi), bytesOf (oneByOne (c.start, c.sample, c.offs, c.ons, c.velocity)))
            << "sample " << c.sample << ", " << c.start.getNumEvents() << " events before";
    }
}

TEST (NoteEvents, KeySetsCombineAndIterateInKeyOrder)
{
    const auto a = keys ({ { 1, 0 }, { 2, 64 }, { 4, 127 }, { 16, 127 } });
    const auto b = keys ({ { 2, 64 }, { 3, 1 } });

    std::vector<std::pair<int, int>> order;
    (a | b).forEach ([&] (int channel, int note) { order.emplace_back (channel, note); });
    // The union yields (2, 64) once, and iteration goes by channel, then by note.
    EXPECT_EQ (order, (std::vector<std::pair<int, int>> { { 1, 0 }, { 2, 64 }, { 3, 1 }, { 4, 127 }, { 16, 127 } }));

    EXPECT_EQ (a & b, keys ({ { 2, 64 } }));
    EXPECT_EQ (a & ~b, keys ({ { 1, 0 }, { 4, 127 }, { 16, 127 } }));
    // The complement holds every key not in a, here numKeys minus a's 4 keys.
    EXPECT_EQ ((~a).size(), NoteKeys::numKeys - 4);
    EXPECT_EQ (a.size(), 4);
    EXPECT_TRUE (NoteKeys().empty());
    // Out-of-range channels and notes are reported as absent, not matched to another key.
    EXPECT_FALSE (a.contains (0, 0)) << "channel 0 is no key";
    EXPECT_FALSE (a.contains (1, 128));
}
