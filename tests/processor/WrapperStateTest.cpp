// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/WrapperState.h"
#include "tests/support/WrapperTrailer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace marovane;

namespace
{
// The private data the VST3 wrapper writes: a tree holding its bypass switch.
juce::MemoryBlock wrapperPrivateData (bool bypassed)
{
    juce::MemoryOutputStream out;
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", bypassed, nullptr);
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (const auto v : values)
        block.append (&v, 1); // little-endian: the low byte
    return block;
}
} // namespace

TEST (WrapperState, AWholeTrailerGivesTheChunkAndThePrivateData)
{
    const juce::MemoryBlock chunk ("VC2!chunk", 9);
    const auto privateData = wrapperPrivateData (true);
    const auto state = withWrapperTrailer (chunk, privateData, privateData.getSize());

    const auto parts = WrapperState::split (state.getData(), state.getSize());
    EXPECT_EQ (parts.chunkSize, chunk.getSize());
    ASSERT_EQ (parts.privateDataSize, privateData.getSize());
    EXPECT_EQ (juce::MemoryBlock (parts.privateData, parts.privateDataSize), privateData);
    EXPECT_TRUE ((bool) juce::ValueTree::readFromData (parts.privateData, parts.privateDataSize).getProperty ("Bypass"));

    // Without the marker every byte is the chunk's.
    const auto plain = WrapperState::split (chunk.getData(), chunk.getSize());
    EXPECT_EQ (plain.chunkSize, chunk.getSize());
    EXPECT_EQ (plain.privateData, nullptr);
}

// Every short state that ends in the marker, with sizes that fit, that just
// do not fit, or that reach far before the start: the parts stay inside the
// state, and a size that does not fit leaves the whole state to the processor.
TEST (WrapperState, AStatedSizeThatDoesNotFitLeavesTheWholeStateToTheProcessor)
{
    const auto privateData = wrapperPrivateData (true);
    const auto privateSize = (std::uint64_t) privateData.getSize();
    for (std::uint64_t before = 0; before < 300; ++before)
    {
        // The bytes between the zeros and the stated size end in real
        // private data when there is room for it.
        juce::MemoryBlock between ((size_t) before, true);
        if (before >= privateSize)
            between.copyFrom (privateData.getData(), (int) (before - privateSize), privateData.getSize());

        const std::uint64_t statedSizes[] = { 0, 1, privateSize, before, before + 1, 1000, 1u << 20, 0x7fffffff,
                                              1ull << 31, 1ull << 63, ~0ull };
        for (const auto stated : statedSizes)
        {
            SCOPED_TRACE (juce::String ((juce::int64) before) + " bytes, stated " + juce::String ((juce::int64) stated));
            const auto state = withWrapperTrailer ({}, between, stated);
            const auto* start = static_cast<const char*> (state.getData());
            const auto parts = WrapperState::split (start, state.getSize());
            EXPECT_EQ (parts.chunkSize, stated <= before ? before - stated : state.getSize());
            if (parts.privateData != nullptr)
            {
                EXPECT_EQ (parts.privateData, start + parts.chunkSize + 8);
                EXPECT_EQ (parts.privateDataSize, stated);
            }
            if (stated == privateSize && before >= privateSize)
            {
                EXPECT_NE (parts.privateData, nullptr);
            }
        }
    }

    // Shorter than a trailer can be (the stated size and the marker, but no
    // room for the rest): the processor's whole.
    for (size_t length = 15; length < 31; ++length)
    {
        juce::MemoryBlock state (length, true);
        state.copyFrom ("JUCEPrivateData", (int) length - 15, 15);
        if (length >= 23)
            state[length - 23] = (char) 0xe8; // a stated size of 1000
        EXPECT_EQ (WrapperState::split (state.getData(), state.getSize()).chunkSize, length) << length;
    }
}

TEST (WrapperState, PrivateDataIsReadOnlyWhenEveryCountFitsInIt)
{
    // The tree's own writer's output, and each of its cut-short forms.
    for (const auto bypassed : { false, true })
    {
        const auto good = wrapperPrivateData (bypassed);
        EXPECT_TRUE (WrapperState::isReadableBinaryTree (good.getData(), good.getSize()));
        for (size_t cut = 0; cut < good.getSize(); ++cut)
            EXPECT_FALSE (WrapperState::isReadableBinaryTree (good.getData(), cut)) << cut;
    }

    juce::MemoryOutputStream everyKind;
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("int", 7, nullptr).setProperty ("int64", (juce::int64) 1 << 40, nullptr).setProperty ("double", 0.5, nullptr);
    tree.setProperty ("text", "Bypass", nullptr).setProperty ("binary", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
    tree.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    tree.appendChild (juce::ValueTree ("Child").setProperty ("x", true, nullptr), nullptr);
    tree.writeToStream (everyKind);
    EXPECT_TRUE (WrapperState::isReadableBinaryTree (everyKind.getData(), everyKind.getDataSize()));

    // Counts and lengths that the bytes cannot hold: the framework's reader
    // would loop on them for minutes, allocate gigabytes, or recurse until
    // the stack runs out. A count is a byte giving its length (0x81: one
    // byte, negative), then its little-endian bytes.
    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };
    const juce::MemoryBlock name ("JUCEPrivateData", 16);
    const auto withName = [&] (std::initializer_list<int> rest) {
        auto data = name;
        data.append (bytes (rest).getData(), rest.size());
        return data;
    };
    juce::MemoryBlock deep;
    for (int level = 0; level <= WrapperState::maxPrivateDataDepth + 1; ++level)
        deep.append (bytes ({ 'a', 0, 0, 1, 1 }).getData(), 5);
    deep.append (bytes ({ 'a', 0, 0, 0 }).getData(), 4);

    const Case refused[] = {
        { "empty", {} },
        { "a million properties", withName ({ 4, 0x40, 0x42, 0x0f, 0 }) },
        { "two billion children", withName ({ 0, 4, 0xff, 0xff, 0xff, 0x7f }) },
        { "negative children", withName ({ 0, 0x81, 1 }) },
        { "an array of two billion", withName ({ 1, 1, 'B', 0, 1, 1, 7, 4, 0xff, 0xff, 0xff, 0x7f }) },
        { "two gigabytes of binary", withName ({ 1, 1, 'B', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8 }) },
        { "a text longer than the data", withName ({ 1, 1, 'B', 0, 1, 9, 5, 'x', 0 }) },
        { "an unnamed property", withName ({ 1, 1, 0, 0, 0 }) },
        { "a five-byte count", withName ({ 5, 1, 0, 0, 0, 0, 0 }) },
        { "nesting deeper than the bound", deep },
    };
    for (const auto& c : refused)
        EXPECT_FALSE (WrapperState::isReadableBinaryTree (c.data.getData(), c.data.getSize())) << c.what;

    // A state whose private data is refused still gives the processor its chunk.
    const auto hostile = withName ({ 4, 0xff, 0xff, 0xff, 0x7f });
    const auto state = withWrapperTrailer (juce::MemoryBlock ("chunk", 5), hostile, hostile.getSize());
    const auto parts = WrapperState::split (state.getData(), state.getSize());
    EXPECT_EQ (parts.chunkSize, 5u);
    EXPECT_EQ (parts.privateData, nullptr);
}
