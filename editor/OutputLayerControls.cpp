// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputLayerControls.h"

#include "EditorEngine.h"
#include "processor/output/NoteMap.h"

namespace OutputLayers
{
namespace
{
    // Each mode as a set of layers: bit 0 Bass, bit 1 Body, bit 2 Shimmer.
    constexpr int allLayers = 7;
    // Indexed by mode. Mode 5 is 1 | 4, Bass and Shimmer; index 0 holds all three layers.
    constexpr int layersOfMode[] = { allLayers, 1, 2, 4, 1 | 2, 1 | 4, 2 | 4 };

    int layersOf (int mode) noexcept
    {
        // A mode outside 1..6, including 0, counts as every layer.
        return mode >= 1 && mode <= 6 ? layersOfMode[mode] : allLayers;
    }

    int modeOf (int layers) noexcept
    {
        // Searches only 1..6, so a set of no layers (0) or all layers (7) is not found and falls
        // through to 0.
        for (int mode = 1; mode <= 6; ++mode)
            if (layersOfMode[mode] == layers)
                return mode;
        return 0; // no layer, or all three
    }

    int bitOf (int layer) noexcept
    {
        // Layer 1 gives bit 1, layer 2 gives 2, layer 3 gives 4; any other layer gives 0.
        return layer >= 1 && layer <= 3 ? 1 << (layer - 1) : 0;
    }
} // namespace

int effectiveMode (int mode, bool hasShimmerNotes) noexcept
{
    return (int) marovane::effectiveOutputLayerMode (SectionMode::outputLayerModeAt (mode), hasShimmerNotes);
}

int toggledMode (int mode, int layer) noexcept
{
    const auto bit = bitOf (layer);
    if (bit == 0)
        return mode;

    const auto layers = layersOf (mode);
    // Traces: mode 4 (layers 3) with layer 2 gives 3 ^ 2 = 1, mode 1. Mode 1 with layer 1 gives 0,
    // which is All. Mode 0 with layer 3 gives bit 4 alone, mode 3.
    return modeOf (layers == allLayers ? bit : layers ^ bit);
}

bool containsLayer (int mode, int layer) noexcept
{
    // Mode 0 and any out-of-range mode contain every layer; layer 0 or 4 is in no mode.
    return (layersOf (mode) & bitOf (layer)) != 0;
}

int shimmerMode (bool topNote, bool colorNotes) noexcept
{
    // Both flags give 1 + 2 = 3.
    return (topNote ? 1 : 0) + (colorNotes ? 2 : 0);
}
} // namespace OutputLayers

juce::File midiClipSaveStart (const juce::String& fileName)
{
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // Falls back to the home folder when the documents location is not an existing directory.
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return folder.getChildFile (fileName);
}

