// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaybackFixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Counts heap allocations made by the thread that armed the counter, so the
// generation thread's compiles do not count.
namespace
{
thread_local bool countingThisThread = false;
std::atomic<int> allocations { 0 };

struct AllocationCounter
{
    AllocationCounter() { allocations = 0; countingThisThread = true; }
    ~AllocationCounter() { countingThisThread = false; }
    int count() const { return allocations.load(); }
};
}

void* operator new (std::size_t size)
{
    if (countingThisThread)
        ++allocations;
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

using RealtimeSafety = PlaybackFixture;

TEST_F (RealtimeSafety, ProcessBlockAllocatesNothingThroughChordAndSectionChanges)
{
    processor->setSections ({ section ("A", "C F G Am"), section ("B", "Dm7 G7 Cmaj7 R") }, true);
    processor->setSelectedSectionViewIndex (0);
    compile ("Am F C G");

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);

    int total = 0;
    for (int i = 0; i < 400; ++i)
    {
        if (i == 100)
            processor->setSelectedSectionViewIndex (1);
        if (i == 200)
            processor->setOutputLayerMode (5);
        if (i == 250)
            processor->previewCompiledChord (1, 100);
        if (i == 300)
            processor->getSectionParameter()->setValue (0.0f);

        midi.clear();
        playHead.ppq = i * 512.0 / sampleRate * 2.0;
        {
            AllocationCounter counter;
            processor->processBlock (audio, midi);
            total += counter.count();
        }
    }
    EXPECT_EQ (total, 0);
    EXPECT_EQ (processor->getActiveSectionIndex(), 0);
}

TEST (ProcessorTeardown, DestroyingDuringLongCompilesReturnsPromptly)
{
    // A long project: 32 sections of 16 four-note chords in a search voicing.
    SectionMode::SectionList sections;
    for (int i = 0; i < 32; ++i)
    {
        SectionMode::SectionData s;
        s.name = juce::String (i);
        s.progression = "Cmaj9 Am11 Dm9 G13 Em9 A7b9 Dm11 G7#9 Cmaj13 F#m7b5 B7alt Em11 A13 Dm9 G9sus4 C6/9";
        s.bodyVoicing = "Jazz";
        s.shimmerVoicing = "Pianist";
        s.baseOctave = i % 9;
        sections.push_back (s);
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 20; ++i)
    {
        auto processor = std::make_unique<MarovaneProcessor>();
        processor->setSections (sections, true);
        juce::Thread::sleep (2);
        processor.reset();
    }
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    // Generous: a forced-kill timeout would cost 2 s per processor.
    EXPECT_LT (elapsed, 20 * 1500.0);
}
