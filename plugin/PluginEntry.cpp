// SPDX-License-Identifier: GPL-3.0-or-later
//
// The module's entry: the one place that knows both the processor and the
// window. The processor is built without the editor below it in the layers;
// its createEditor is defined here, where the window is known.

#include "editor/EditorWarmup.h"
#include "editor/MarovaneEditor.h"
#include "processor/MarovaneProcessor.h"

namespace
{
// The processor as the module builds it for a host: while any exists, the
// window's warm-up prepares what a first window needs before it is asked for.
class ModuleProcessor final : public MarovaneProcessor
{
    EditorWarmup::Hold windowWarmup;
};
} // namespace

juce::AudioProcessorEditor* MarovaneProcessor::createEditor()
{
    EditorWarmup::windowOpening();
    return new MarovaneEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ModuleProcessor();
}
