// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** The channel-1 output mix and the MIDI clip hand-off, as plain functions.

    Output layer modes: 0 "All", 1 "Bass", 2 "Body", 3 "Shimmer",
    4 "Bass + Body", 5 "Bass + Shimmer", 6 "Body + Shimmer".
*/
namespace OutputLayers
{
/** The mode as it sounds: without Shimmer notes every mode that contains
    Shimmer (All, Shimmer, Bass + Shimmer, Body + Shimmer) plays as All. */
int effectiveMode (int mode, bool hasShimmerNotes) noexcept;

/** The mode after pressing the pill of a layer (1 Bass, 2 Body, 3 Shimmer):
    from All the layer alone; otherwise the layer is added to or taken out of
    the mix, and a mix of no layer or of all three is All. A mode outside
    0..6 counts as All; a layer outside 1..3 leaves the mode as it is. */
int toggledMode (int mode, int layer) noexcept;

/** Whether a mode's mix holds the layer (1 Bass, 2 Body, 3 Shimmer). */
bool containsLayer (int mode, int layer) noexcept;

/** The shimmer mode the two arrangement flags make: 0 Off, 1 Top, 2 Color,
    3 Halo. */
int shimmerMode (bool topNote, bool colorNotes) noexcept;
} // namespace OutputLayers

/** Where the save chooser of a clip starts: the file name in the user's
    documents folder, or in the home folder when there is no documents folder
    (a file chosen in a folder that does not exist could not be written). */
juce::File midiClipSaveStart (const juce::String& fileName);
