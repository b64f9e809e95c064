// SPDX-License-Identifier: GPL-3.0-or-later
//
// MIDI clip export for the editor (message thread). The snapshot is immutable
// and held by its pointer, so a recompile published meanwhile does not touch
// the clip being written.

#include "processor/MarovaneProcessor.h"
#include "processor/exchange/MidiClipWriter.h"

using namespace marovane;

juce::File MarovaneProcessor::writeProgressionMidiFile (const juce::File& folder) const
{
    const auto mode = getOutputLayerMode();
    return MidiClip::writeProgressionFile (getActiveSnapshot(), mode, folder);
}

juce::File MarovaneProcessor::writeLayerMidiFile (const juce::File& folder, int layer) const
{
    if (layer < 1 || layer > 3)
        return {};

    return MidiClip::writeLayerFile (getActiveSnapshot(), layer, folder);
}
