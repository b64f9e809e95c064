// SPDX-License-Identifier: GPL-3.0-or-later
#include "MarovaneEditor.h"
#include "processor/MarovaneProcessor.h"

MarovaneEditor::MarovaneEditor (MarovaneProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (960, 600);
}

MarovaneEditor::~MarovaneEditor() = default;

void MarovaneEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff16181d));
    g.setColour (juce::Colours::white);
    g.setFont (22.0f);
    g.drawText ("Marovane", getLocalBounds(), juce::Justification::centred);
}

void MarovaneEditor::resized() {}
