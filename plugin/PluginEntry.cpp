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
// While any processor of the module is in use, the window's warm-up prepares
// what a first window needs before it is asked for. Its start makes the
// framework's desktop first, which the processor has happen before anything
// of its own opens descriptors on other threads.
struct WarmupCompanion final : MarovaneProcessor::Companion
{
    void start() override { hold.start(); }

    EditorWarmup::Hold hold;
};
} // namespace

juce::AudioProcessorEditor* MarovaneProcessor::createEditor()
{
    // Asked for its window, the processor is in use: its tick starts the rest
    // of what use needs in a moment, after the desktop that the window makes
    // (first, as the warm-up does). A warm-up not started before is set going
    // now (the host holds the message thread, or this is it) for what the
    // window takes over later (the artwork's bands, drawn beside the window's
    // building); its typefaces the window makes itself.
    EditorWarmup::windowOpening();
    juce::Desktop::getInstance();
    markInUse();
    startCompanions();
    return new MarovaneEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto processor = std::make_unique<MarovaneProcessor>();
    // The processor keeps the warm-up as a companion rather than being
    // wrapped in a subclass: a subclass's constructor and destructor run
    // outside the processor's own, beside the calls the message thread may
    // already be making into it.
    processor->keepCompanion (std::make_shared<WarmupCompanion>());
    return processor.release();
}
