// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/output/NoteMap.h"

namespace marovane
{

using marovane::CompiledChord;

void NoteMap::add (int channel, int note, bool held)
{
    if (! isValidKey (channel, note))
        return;
    const auto i = index (channel, note);
    set (present, i);
    if (held)
        set (heldFlags, i);
}

void NoteMap::remove (int channel, int note)
{
    if (! isValidKey (channel, note))
        return;
    const auto i = index (channel, note);
    reset (present, i);
    reset (heldFlags, i);
}

bool NoteMap::empty() const
{
    for (const auto word : present)
        if (word != 0)
            return false;
    return true;
}

int NoteMap::size() const
{
    int count = 0;
    for (const auto word : present)
        count += std::popcount (word);
    return count;
}

std::vector<std::pair<int, int>> NoteMap::keys() const
{
    std::vector<std::pair<int, int>> result;
    forEach ([&result] (int channel, int note, bool) { result.emplace_back (channel, note); });
    return result;
}

void NoteMap::releaseInto (juce::MidiBuffer& midi)
{
    forEach ([&midi] (int channel, int note, bool) { midi.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), 0); });
    clear();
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
        default: return 0;
    }
}

OutputLayerMode effectiveOutputLayerMode (OutputLayerMode mode, bool hasShimmerNotes) noexcept
{
    using Mode = OutputLayerMode;
    const auto holdsShimmer = mode == Mode::shimmer || mode == Mode::bassAndShimmer || mode == Mode::bodyAndShimmer;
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
            default: return section.arrangeShimmerLegato;
        }
    }

    void addLayer (NoteMap& map, const CompiledChord& chord, int layer, int channel, const SectionMode::SectionData& section)
    {
        const auto held = layerLegato (section, layer);
        for (const auto note : chord.layerNotes[(size_t) layer])
            map.add (channel, note, held);
    }
}

NoteMap buildOutputNoteMap (const CompiledChord& chord, OutputLayerMode mode, const SectionMode::SectionData& legatoSource)
{
    NoteMap map;
    int layers[3] {};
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
    if (layer >= 1 && layer <= 3)
        addLayer (map, chord, layer - 1, layer + 1, legatoSource);
    return map;
}

std::vector<std::pair<int, int>> outputNoteList (const std::array<marovane::NoteList, 3>& layers, OutputLayerMode mode)
{
    std::vector<std::pair<int, int>> pairs;
    int channelOne[3] {};
    const auto count = channelOneLayers (mode, channelOne);
    for (int i = 0; i < count; ++i)
        for (const auto note : layers[(size_t) channelOne[i]])
            pairs.emplace_back (1, note);

    for (int layer = 0; layer < 3; ++layer)
        for (const auto note : layers[(size_t) layer])
            pairs.emplace_back (layer + 2, note);
    return pairs;
}

} // namespace marovane
