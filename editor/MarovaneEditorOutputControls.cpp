// SPDX-License-Identifier: GPL-3.0-or-later
// The place of the output layer controls: the channel-1 mix of the output
// pills, the shimmer mode buttons and the MIDI clip buttons (drag, copy,
// save). What stands here is the least the other controls need: the pills
// and the shimmer modes reach the processor; the clip buttons do nothing yet.
// The full controls replace this file.
#include "MarovaneEditor.h"

#include "processor/MarovaneProcessor.h"

namespace
{
// The layers of an output mode as bits: 1 Bass, 2 Body, 4 Shimmer.
int layersOfMode (int mode)
{
    static const int layers[] = { 7, 1, 2, 4, 3, 5, 6 };
    return mode >= 0 && mode <= 6 ? layers[mode] : 7;
}

int modeOfLayers (int layers)
{
    switch (layers)
    {
        case 1: return 1;
        case 2: return 2;
        case 4: return 3;
        case 3: return 4;
        case 5: return 5;
        case 6: return 6;
        default: return 0;   // no layer or all three
    }
}
} // namespace

void MarovaneEditor::setOutputLayerMode (int mode)
{
    if (! hasShimmerNotes() && (mode == 0 || mode == 3 || mode == 5 || mode == 6))
        mode = 0;
    processor.setOutputLayerMode (mode);
    refreshPianoRollLayerMode();
    refreshOutputControls (mode, true);
}

void MarovaneEditor::toggleOutputLayer (int layer)
{
    if (layer == 3 && ! hasShimmerNotes())
    {
        processor.setOutputLayerMode (0);
        refreshPianoRollLayerMode();
        refreshOutputControls (0, true);
        return;
    }

    const auto current = processor.getOutputLayerMode();
    const auto bit = 1 << (layer - 1);
    const auto layers = current == 0 ? bit : layersOfMode (current) ^ bit;
    setOutputLayerMode (modeOfLayers (layers));
}

void MarovaneEditor::setShimmerMode (int mode)
{
    processor.setArrangeShimmerTopNoteEnabled (mode == 1 || mode == 3);
    processor.setArrangeShimmerColorNotesEnabled (mode == 2 || mode == 3);
    refreshShimmerAndClipControls();
    writeBackSelectedSection();
}

void MarovaneEditor::mouseDown (const juce::MouseEvent&) {}
void MarovaneEditor::mouseDrag (const juce::MouseEvent&) {}
