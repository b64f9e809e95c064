// SPDX-License-Identifier: GPL-3.0-or-later
//
// The module's entry: the one place that knows both the processor and the
// window. The processor is built without the editor below it in the layers;
// its createEditor is defined here, where the window is known.

#include "editor/EditorWarmup.h"
#include "editor/MarovaneEditor.h"
#include "processor/MarovaneProcessor.h"

juce::AudioProcessorEditor* MarovaneProcessor::createEditor()
{
    EditorWarmup::windowOpening();
    return new MarovaneEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto processor = std::make_unique<MarovaneProcessor>();
    // While any processor of the module exists, the window's warm-up prepares
    // what a first window needs before it is asked for. The processor keeps
    // the hold as a companion rather than being wrapped in a subclass: a
    // subclass's constructor and destructor run outside the processor's own,
    // beside the calls the message thread may already be making into it.
    processor->keepCompanion (std::make_shared<EditorWarmup::Hold>());
    return processor.release();
}
