// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// The state a VST3 host stores for this plug-in is the processor's chunk
// followed by a trailer that JUCE's VST3 wrapper adds: eight zero bytes, the
// wrapper's private data (a binary ValueTree that holds its bypass switch),
// that data's size as a little-endian 64-bit number and the marker
// "JUCEPrivateData". A host hands back whatever it stored, and a damaged
// project can hold anything there, so the wrapper (cmake/CheckedVst3Wrapper.cmake)
// takes a state apart with these functions instead of trusting the trailer.
namespace marovane::WrapperState
{

// The wrapper writes about thirty bytes of private data.
constexpr std::size_t maxPrivateDataSize = 4096;

// Binary trees nested deeper than this are not read (the wrapper's is flat).
constexpr int maxPrivateDataDepth = 16;

struct Parts
{
    std::size_t chunkSize = 0;         // the processor's bytes, from the start of the state
    const char* privateData = nullptr; // null when there is none to read
    std::size_t privateDataSize = 0;
};

// A state whose trailer is whole: the processor's chunk before it, and the
// private data when isReadableBinaryTree accepts it (otherwise it is ignored
// and the bypass switch stays as it was). A state without the marker, or one
// whose stored size reaches outside the state, is the processor's chunk as
// it stands.
Parts split (const void* state, std::size_t size);

// Whether juce::ValueTree::readFromData can read these bytes without trusting
// a count or length that they cannot hold: every count and length fits in the
// bytes that follow it, nothing nests deeper than maxPrivateDataDepth, and
// everything the reader would read is there. Data the framework's writer
// never makes (negative counts, empty names, over-long numbers) is refused.
bool isReadableBinaryTree (const void* data, std::size_t size);

} // namespace marovane::WrapperState
