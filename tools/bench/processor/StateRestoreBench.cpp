// SPDX-License-Identifier: GPL-3.0-or-later
//
// Cost of restoring a state chunk, as a host does when it opens a project: the
// processor's setStateInformation on bytes, in a fresh instance each time, on
// the thread the host waits on. The cases are the largest state the plug-in
// writes (32 sections of 16384-character progressions in which every
// character is written as a character reference) and the worst a damaged or
// hostile chunk can hold within the bounds the reader keeps: a single value,
// or text, made of character references up to the 16 MB size bound, and as
// many attributes as the reader lets through, each with a name the process
// has not seen before (names are pooled: a name seen once is cheaper the
// second time, which a user opening one project never meets).
//
// Run by hand: build with -DMAROVANE_BUILD_BENCHMARKS=ON, then
// build/tools/bench/marovane_processor_bench --benchmark_filter=restore

#include "tools/bench/BenchProject.h"
#include "processor/MarovaneProcessor.h"
#include "processor/state/StateTree.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>

using namespace marovane;

namespace
{
juce::MemoryBlock chunkOf (const std::string& xml)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.size() + 1);
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The text the reader takes at most, filled with one piece.
std::string upToTheBound (const std::string& before, const std::string& piece, const std::string& after)
{
    std::string xml = before;
    const auto room = StateTree::maxChunkBytes - before.size() - after.size();
    for (size_t n = room / piece.size(); n > 0; --n)
        xml += piece;
    return xml + after;
}

juce::MemoryBlock largestProject()
{
    juce::ScopedJuceInitialiser_GUI juce;
    MarovaneProcessor processor;
    juce::String progression;
    const juce::String characters (juce::CharPointer_UTF8 ("\xe2\x99\xad\xe2\x99\xaf\xc2\xb0\xc3\xb8")); // flat, sharp, degree, o-slash
    while (progression.length() < maxProgressionLength)
        progression += characters;
    progression = progression.substring (0, maxProgressionLength);

    SectionMode::SectionList sections;
    for (int i = 0; i < maxSections; ++i)
        sections.push_back (bench::section (juce::String::repeatedString (characters, 8) + juce::String (i), progression, i));
    processor.setSections (sections, false);
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}

// As many attributes as the reader lets through, in elements of as many as
// it lets one hold, named afresh for every restore.
juce::MemoryBlock mostAttributes (int restore)
{
    std::string xml = "<MarovaneState>";
    for (int attribute = 0; attribute < StateTree::maxChunkAttributes; ++attribute)
    {
        if (attribute % StateTree::maxElementAttributes == 0)
            xml += attribute == 0 ? "<Section" : "/><Section";
        xml += " r" + std::to_string (restore) + "a" + std::to_string (attribute) + "=\"1\"";
    }
    return chunkOf (xml + "/></MarovaneState>");
}

void restore (benchmark::State& state, const std::function<juce::MemoryBlock (int)>& makeChunk)
{
    juce::ScopedJuceInitialiser_GUI juce;
    int restores = 0;
    size_t bytes = 0;
    for (auto _ : state)
    {
        const auto chunk = makeChunk (restores++);
        bytes = chunk.getSize();
        auto processor = std::make_unique<MarovaneProcessor>();
        const auto start = std::chrono::steady_clock::now();
        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        processor.reset();
    }
    state.counters["MB"] = (double) bytes / (1 << 20);
}

void restoreLargestProject (benchmark::State& state)
{
    const auto chunk = largestProject();
    restore (state, [&] (int) { return chunk; });
}

void restoreReferencesInOneValue (benchmark::State& state)
{
    const auto chunk = chunkOf (upToTheBound ("<MarovaneState><PersistentState progression=\"", "&lt;", "\"/></MarovaneState>"));
    restore (state, [&] (int) { return chunk; });
}

void restoreReferencesInText (benchmark::State& state)
{
    const auto chunk = chunkOf (upToTheBound ("<MarovaneState><PersistentState>", "&lt;", "</PersistentState></MarovaneState>"));
    restore (state, [&] (int) { return chunk; });
}

void restoreMostAttributes (benchmark::State& state)
{
    restore (state, mostAttributes);
}
} // namespace

BENCHMARK (restoreLargestProject)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (restoreReferencesInOneValue)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (restoreReferencesInText)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (restoreMostAttributes)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
