// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/MarovaneProcessor.h"
#include "tests/support/HostRestore.h"
#include "tests/support/MessageLoopStep.h"
#include "tests/support/SectionContent.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace marovane::SectionMode
{
// Readable failures for sections (in every test that compares them, so that
// the printer is one and the same).
inline void PrintTo (const SectionData& s, std::ostream* os)
{
    *os << "{" << s.name << " | " << s.progression << " | " << s.voicing << "/" << s.bassVoicing << "/" << s.bodyVoicing << "/"
        << s.shimmerVoicing << " " << s.bassMotion << " base " << s.baseOctave << " legato " << s.arrangeBassLegato
        << s.arrangeBodyLegato << s.arrangeShimmerLegato << " arr " << s.arrangeBassAddOctave << s.arrangeBassAddFifth
        << s.arrangeBodyAddRoot << s.arrangeBodyAddFifth << s.arrangeBodyWithShimmer << s.arrangeShimmerTopNoteEnabled
        << s.arrangeShimmerColorNotesEnabled << " oct " << s.bassOctave << "," << s.bodyOctave << "," << s.shimmerOctave << " | "
        << s.rootKey << " " << s.scale << " | " << s.suggestedBpm << "}";
}
} // namespace marovane::SectionMode

// A processor with helpers to wait for its background compile and to run its
// pending asynchronous parameter update.
struct ProcessorFixture : ::testing::Test
{
    std::unique_ptr<MarovaneProcessor> processor = std::make_unique<MarovaneProcessor>();

    // Waits until the generation thread has published a bank for the current
    // state (bounded, so a broken thread fails the test instead of hanging).
    bool waitForCompile (int timeoutMs = hangGuardMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (processor->isGenerationPending())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::Thread::sleep (1);
        }
        return true;
    }

    void runAsyncUpdate() { processor->getHostParameters().applyReceivedChanges(); }

    // Runs the message loop (timers, posted calls) until done() holds.
    template <typename Predicate>
    static bool pumpMessagesUntil (Predicate done, int timeoutMs = hangGuardMs)
    {
        return pumpMessageLoopUntil (done, timeoutMs);
    }

    // Uses the processor as a host does, preparing it (here on the message
    // thread); waits for what it starts then: its MCP bridge.
    static bool putInUse (MarovaneProcessor& p)
    {
        p.prepareToPlay (44100.0, 512);
        return pumpMessagesUntil ([&] { return p.getMcpInstanceId().isNotEmpty(); });
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor->getParameterState().getParameter (id); }

    // The host's "Section" parameter, as a host sets and reads it: the
    // section (from 0) among the present number of sections.
    static void chooseSectionAsHost (MarovaneProcessor& p, int index)
    {
        auto& section = *p.getSectionParameter();
        const auto steps = section.getNumSteps();
        section.setValueNotifyingHost (steps > 1 ? (float) juce::jmin (index, steps - 1) / (float) (steps - 1) : 0.0f);
    }

    static int sectionNamedByParameter (const MarovaneProcessor& p)
    {
        const auto& section = *p.getSectionParameter();
        return marovane::MarovaneSectionParameter::indexForValue (section.getValue(), section.getNumSteps());
    }

    static SectionMode::SectionData section (const juce::String& name, const juce::String& progression = {})
    {
        SectionMode::SectionData s;
        s.name = name;
        s.progression = progression;
        return s;
    }

    juce::MemoryBlock chunk()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    // Selects, by its identity, the section that stands at this place of the
    // list now (what the test means by the place); a place without a section
    // fails the test.
    static void selectSectionNowAt (MarovaneProcessor& p, int place)
    {
        const auto sections = p.getSections();
        ASSERT_TRUE (juce::isPositiveAndBelow (place, (int) sections.size())) << "no section at place " << place;
        EXPECT_TRUE (p.selectSection (sections[(size_t) place].id));
    }

    // What an outside MCP tool does: reads the project, changes its JSON
    // (the sections, and the selection as "activeSectionIndex") and sets it.
    static void changeAsOutsideTool (MarovaneProcessor& p, const std::function<void (juce::Array<juce::var>& sections, juce::var& project)>& change)
    {
        auto project = p.exportPortableProject();
        change (*project.getProperty ("sections", {}).getArray(), project);
        ASSERT_TRUE (p.importPortableProject (project).wasOk());
    }

    // A host restoring another project into the plug-in.
    static void restoreAsHost (MarovaneProcessor& p, const juce::String& xml)
    {
        const auto element = juce::parseXML (xml);
        ASSERT_NE (element, nullptr);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*element, block);
        p.setStateInformation (block.getData(), (int) block.getSize());
    }
};
