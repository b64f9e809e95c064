// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/ChordPreset.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The JSON preset overlay. Its text field, buttons and reading come with the
// preset feature; for now it is the empty layer with the callbacks the editor
// wires up.
class ChordJsonOverlay : public juce::Component
{
public:
    ChordJsonOverlay() = default;

    std::function<void (const ChordPreset& preset)> onApplyPreset;
    std::function<void (const std::vector<ChordPreset>& presets)> onApplyPalette;
    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordJsonOverlay)
};
