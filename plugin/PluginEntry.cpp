// SPDX-License-Identifier: GPL-3.0-or-later
//
// The module's entry: the one place that knows both the processor and the
// window. The processor is built without the editor below it in the layers;
// its createEditor is defined here, where the window is known.

#include "editor/MarovaneEditor.h"
#include "processor/MarovaneProcessor.h"

juce::AudioProcessorEditor* MarovaneProcessor::createEditor()
{
    return new MarovaneEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MarovaneProcessor();
}
