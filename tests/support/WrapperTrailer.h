// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// A state as JUCE's VST3 wrapper saves it: the processor's chunk, eight zero
// bytes, the wrapper's private data, the size it states for that data (which
// a damaged project may have wrong) and the marker "JUCEPrivateData".
inline juce::MemoryBlock withWrapperTrailer (const juce::MemoryBlock& chunk, const juce::MemoryBlock& privateData, juce::uint64 statedSize)
{
    juce::MemoryOutputStream out;
    out << chunk;
    out.writeInt64 (0);
    out << privateData;
    out.writeInt64 ((juce::int64) statedSize);
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}
