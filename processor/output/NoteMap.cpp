// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/output/NoteMap.h"

namespace marovane
{

using marovane::CompiledChord;

bool NoteKeys::empty() const
{
    for (const auto word : bits)
        if (word != 0)
            return false;
    return true;
}

namespace
{
    // Bit by bit: few keys are set, and without a popcount instruction in
    // the target's baseline std::popcount is a library call.
    int bitsSet (std::uint64_t word)
    {
        int count = 0;
        // Each pass clears the lowest set bit, so the loop runs once per key: 0b1011 takes 3
        // passes.
        for (; word != 0; word &= word - 1)
            ++count;
        return count;
    }
}

int NoteKeys::size() const
{
    int count = 0;
    for (const auto word : bits)
        count += bitsSet (word);
    return count;
}

void NoteMap::remove (int channel, int note)
{
    // Invalid keys are skipped, as NoteKeys::erase needs a valid key.
    if (! isValidKey (channel, note))
        return;
    present.erase (channel, note);
    // Both sets lose the key, so every held key stays a present one.
    heldKeys.erase (channel, note);
}

std::vector<std::pair<int, int>> NoteMap::keys() const
{
    std::vector<std::pair<int, int>> result;
    // The pairs come out in ascending (channel, note) order.
    present.forEach ([&result] (int channel, int note) { result.emplace_back (channel, note); });
    return result;
}

void NoteMap::releaseInto (juce::MidiBuffer& midi)
{
    // Every present key becomes a note-off and no note-on is added, so the velocity plays no part;
    // the map is emptied only after the events are written.
    addNoteEvents (midi, 0, present, {}, 0);
    clear();
}

void addNoteEvents (juce::MidiBuffer& midi, int sample, const NoteKeys& offs, const NoteKeys& ons, juce::uint8 onVelocity)
{
    // The words that hold a key of either set (a chord uses a few of the
    // channels), and how many events there are.
    std::array<size_t, NoteKeys::numWords> used;
    size_t numUsed = 0;
    int count = 0;
    // Words empty in both sets are left out, so the writing below visits only channels in use, and
    // count is the exact number of events to make room for.
    for (size_t w = 0; w < NoteKeys::numWords; ++w)
    {
        if ((offs.word (w) | ons.word (w)) != 0)
        {
            used[numUsed++] = w;
            count += bitsSet (offs.word (w)) + bitsSet (ons.word (w));
        }
    }
    // With nothing to add the buffer is left untouched.
    if (count == 0)
        return;

    // juce::MidiBuffer keeps its events in time order as one run of bytes:
    // per event its sample position (int32), its size (uint16) and the
    // message. Each addEvent walks that run from the start to find its
    // place, which made a chord change quadratic in its events.
    constexpr auto headerBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
    constexpr auto eventBytes = headerBytes + 3;

    auto& data = midi.data;
    int offset = 0;
    // Stops at the first event later than the sample, so new events land behind any already at
    // that sample: with events at 0, 10, 10 and 20 and sample 10, the offset ends at the event at
    // 20.
    while (offset < data.size())
    {
        const auto* event = data.begin() + offset;
        if (juce::readUnaligned<juce::int32> (event) > sample)
            break;
        offset += headerBytes + juce::readUnaligned<juce::uint16> (event + sizeof (juce::int32));
    }

    // One insertion makes room for every event at once; each takes 9 bytes (4 of position, 2 of
    // size, 3 of message), so 3 offs and 3 ons open 54 bytes.
    data.insertMultiple (offset, 0, count * eventBytes);
    auto* out = data.begin() + offset;

    // The bytes of juce::MidiMessage::noteOff (channel, note, 0) and noteOn
    // (channel, note, velocity) for a valid key.
    const auto writeAll = [&] (const NoteKeys& keys, int status, juce::uint8 velocity) {
        for (size_t i = 0; i < numUsed; ++i)
        {
            keys.forEachInWord (used[i], [&] (int channel, int note) {
                juce::writeUnaligned<juce::int32> (out, sample);
                juce::writeUnaligned<juce::uint16> (out + sizeof (juce::int32), 3);
                // The channel goes into the low four bits of the status: a note-on on channel 3 is
                // 0x92.
                out[headerBytes] = (juce::uint8) (status | (channel - 1));
                out[headerBytes + 1] = (juce::uint8) note;
                out[headerBytes + 2] = velocity;
                out += eventBytes;
            });
        }
    };
    // Offs are written before ons, so a key in both sets is ended and struck again at the same
    // sample.
    writeAll (offs, 0x80, 0);
    // The velocity is capped at 127, the top of a MIDI data byte.
    writeAll (ons, 0x90, (juce::uint8) juce::jmin ((int) onVelocity, 127));
}

int channelOneLayers (OutputLayerMode mode, int (&layers)[3])
{
    using namespace marovane;
    using Mode = OutputLayerMode;
    switch (mode)
    {
        case Mode::all:
            layers[0] = bassLayer;
            layers[1] = bodyLayer;
            layers[2] = shimmerLayer;
            return 3;
        case Mode::bass: layers[0] = bassLayer; return 1;
        case Mode::body: layers[0] = bodyLayer; return 1;
        case Mode::shimmer: layers[0] = shimmerLayer; return 1;
        case Mode::bassAndBody:
            layers[0] = bassLayer;
            layers[1] = bodyLayer;
            return 2;
        case Mode::bassAndShimmer:
            layers[0] = bassLayer;
            layers[1] = shimmerLayer;
            return 2;
        case Mode::bodyAndShimmer:
            layers[0] = bodyLayer;
            layers[1] = shimmerLayer;
            return 2;
        // Any other mode routes no layer to channel 1.
        default: return 0;
    }
}

OutputLayerMode effectiveOutputLayerMode (OutputLayerMode mode, bool hasShimmerNotes) noexcept
{
    using Mode = OutputLayerMode;
    const auto holdsShimmer = mode == Mode::shimmer || mode == Mode::bassAndShimmer || mode == Mode::bodyAndShimmer;
    // Example: "Bass + Shimmer" on a section with no Shimmer notes plays as "All"; "Bass + Body"
    // is returned unchanged either way.
    return holdsShimmer && ! hasShimmerNotes ? Mode::all : mode;
}

namespace
{
    bool layerLegato (const SectionMode::SectionData& section, int layer)
    {
        switch (layer)
        {
            case marovane::bassLayer: return section.arrangeBassLegato;
            case marovane::bodyLayer: return section.arrangeBodyLegato;
            // Any layer other than Bass or Body takes the Shimmer's legato flag.
            default: return section.arrangeShimmerLegato;
        }
    }

    void addLayer (NoteMap& map, const CompiledChord& chord, int layer, int channel, const SectionMode::SectionData& section)
    {
        const auto held = layerLegato (section, layer);
        for (const auto note : chord.layerNotes (layer))
            map.add (channel, note, held);
    }
}

NoteMap buildOutputNoteMap (const CompiledChord& chord, OutputLayerMode mode, const SectionMode::SectionData& legatoSource)
{
    NoteMap map;
    int layers[3] {};
    // Channel 1 is filled first, then channels 2 to 4. A note found in two layers routed to
    // channel 1 is one key, held if either layer is legato, as add keeps any held flag already
    // set.
    const auto count = channelOneLayers (mode, layers);
    for (int i = 0; i < count; ++i)
        addLayer (map, chord, layers[i], 1, legatoSource);

    for (int layer = 0; layer < 3; ++layer)
        addLayer (map, chord, layer, layer + 2, legatoSource);
    return map;
}

NoteMap buildLayerNoteMap (const CompiledChord& chord, int layer, const SectionMode::SectionData& legatoSource)
{
    NoteMap map;
    // Layers 1..3 map to layer indices 0..2 on channels 2..4; any other value gives an empty map.
    if (layer >= 1 && layer <= 3)
        addLayer (map, chord, layer - 1, layer + 1, legatoSource);
    return map;
}

std::vector<std::pair<int, int>> outputNoteList (const std::array<marovane::NoteList, 3>& layers, OutputLayerMode mode)
{
    std::vector<std::pair<int, int>> pairs;
    int channelOne[3] {};
    const auto count = channelOneLayers (mode, channelOne);
    // Unlike a NoteMap, this list keeps a note once per layer it appears in.
    for (int i = 0; i < count; ++i)
        for (const auto note : layers[(size_t) channelOne[i]])
            pairs.emplace_back (1, note);

    for (int layer = 0; layer < 3; ++layer)
        for (const auto note : layers[(size_t) layer])
            pairs.emplace_back (layer + 2, note);
    return pairs;
}

} // namespace marovane
