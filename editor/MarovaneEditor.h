// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MarovaneProcessor;

// The plug-in window. The processor never calls it; it reaches the processor
// only through the processor's operations.
class MarovaneEditor : public juce::AudioProcessorEditor
{
public:
    explicit MarovaneEditor (MarovaneProcessor&);
    ~MarovaneEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    MarovaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarovaneEditor)
};
