// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/MarovaneEditor.h"
#include "processor/MarovaneProcessor.h"
#include "tests/support/MessageLoopStep.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock stateOf (MarovaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

// In the checked (debug) build that scripts/test.sh runs, a framework
// assertion (a look-and-feel still in use when it dies, say) or an object
// leaked by the window fails this test through its output.
TEST (EditorLifecycle, OpeningAndClosingFiftyTimesChangesNothing)
{
    MarovaneProcessor processor;

    SectionData verse, chorus;
    verse.name = "Verse";
    verse.progression = "Am7 F:0.5 G/B R Cmaj9";
    chorus.name = "B - Chorus";
    chorus.progression = "F G Em Am";
    processor.setSectionsAndSelect ({ verse, chorus }, 0);
    processor.setGlobalScale ("Minor", "A", "90-100 BPM");
    processor.setMoodVisible (true);
    processor.setSelectedArrangementVoiceTab (2);

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) hangGuardMs;
    while (processor.isGenerationPending() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);
    ASSERT_FALSE (processor.isGenerationPending());
    const auto before = stateOf (processor);

    for (int i = 0; i < 50; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (dynamic_cast<MarovaneEditor*> (editor.get()), nullptr);
        if (i % 5 == 0)
        {
            // Let the poll run as it would in a host, and paint once.
            auto& marovane = dynamic_cast<MarovaneEditor&> (*editor);
            marovane.timerCallback (MarovaneEditor::pollTimer);
            marovane.timerCallback (MarovaneEditor::pollTimer);
            EXPECT_TRUE (editor->createComponentSnapshot (editor->getLocalBounds()).isValid());
        }
    }

    EXPECT_EQ (stateOf (processor), before);
}
