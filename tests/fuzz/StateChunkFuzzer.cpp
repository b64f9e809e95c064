// SPDX-License-Identifier: GPL-3.0-or-later
//
// Hands any bytes to setStateInformation, as a host does with a chunk it
// stored (or a damaged project file held): half the inputs go in as they are,
// the other half as the XML text of the framework's binary block. Besides
// "no crash, no hang, no undefined behaviour" it checks that the state
// keeps its bounds, that a saved chunk reloads into the same record in
// another instance, and plays a few blocks offline.

#include "FuzzPluginSupport.h"

#include <cstdint>

using namespace marovane;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static fuzz::PlayHead head;
    static auto processor = fuzz::makeOfflineProcessor (head);
    static auto other = fuzz::makeOfflineProcessor (head);

    juce::MemoryBlock chunk;
    if (size > 0 && (data[0] & 1) != 0)
    {
        juce::MemoryOutputStream out (chunk, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) size - 1);
        out.write (data + 1, size - 1);
        out.writeByte (0);
    }
    else
    {
        chunk.append (data, size);
    }

    processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
    fuzz::checkState (*processor);
    fuzz::playSomeBlocks (*processor, head);

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    other->setStateInformation (saved.getData(), (int) saved.getSize());
    fuzz::checkState (*other);
    FUZZ_REQUIRE (fuzz::comparableRecord (other->getStateCopy()).isEquivalentTo (fuzz::comparableRecord (processor->getStateCopy())));

    fuzz::runPendingMessages();
    return 0;
}
