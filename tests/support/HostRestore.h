// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/MarovaneProcessor.h"
#include "processor/state/StateTree.h"

// What a host does to put a saved project into the plug-in: a state chunk of
// the plug-in's own kind, here holding the given record, restored. Like every
// restore it keeps the live sync role once one was chosen while the plug-in
// runs, and otherwise takes the record's.
inline void restoreRecordAsHost (MarovaneProcessor& processor, const marovane::PersistentState& record)
{
    auto tree = processor.getParameterState().copyState();
    marovane::StateTree::replacePersistentState (tree, record);
    juce::MemoryBlock chunk;
    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
}
