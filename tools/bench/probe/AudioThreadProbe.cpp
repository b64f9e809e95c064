// SPDX-License-Identifier: GPL-3.0-or-later
//
// Plays the processor on an audio thread of its own while other threads edit
// the project, audition chords, change host parameters and load and save
// state chunks, and prints what the audio thread did besides its work: the
// longest process call, locks taken and the longest wait for one, waits
// (condition variables, semaphores, futex waits through syscall(), sleeps),
// messages posted to JUCE's message queue, allocations and frees. The goal
// is none of them.
//
//   build/tools/bench/marovane_audio_thread_probe [seconds per run]

#include "tools/bench/BenchProject.h"
#include "RealtimeProbe.h"
#include "tests/support/PlayingTransport.h"
#include "processor/MarovaneProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/resource.h>

// JUCE's Linux message loop step (this build has no modal loops).
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void pumpMessages (double ms)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

SectionMode::SectionData makeSection (int index, int variant)
{
    const auto name = juce::String::charToString ((juce::juce_wchar) ('A' + index % 26)) + juce::String (index / 26 + 1);
    return bench::section (name, bench::progressions[(index + variant) % 4], index);
}

SectionMode::SectionList makeProject (int sections, int variant)
{
    SectionMode::SectionList list;
    for (int i = 0; i < sections; ++i)
        list.push_back (makeSection (i, variant));
    return list;
}

struct Result
{
    rtprobe::Counts counts;   // inside the process call
    rtprobe::Counts delivery; // JUCE's delivery of host parameter changes to the processor
    int blocks = 0;
    double longestBlockMs = 0.0;
    double longestUnpreemptedBlockMs = 0.0; // among blocks the scheduler did not interrupt
};

long involuntarySwitches()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

Result run (int sectionCount, double seconds)
{
    MarovaneProcessor processor;
    PlayingTransport playHead;
    processor.setSectionsAndSelect (makeProject (sectionCount, 0), 0);
    while (processor.isGenerationPending())
        juce::Thread::sleep (1);

    constexpr int blockSize = 512;
    constexpr double sampleRate = 48000.0;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MemoryBlock savedChunk;
    processor.getStateInformation (savedChunk);

    std::atomic<bool> running { true };
    Result result;
    auto* outputLayer = processor.getParameterState().getParameter ("outputLayerMode");
    auto* bodyLegato = processor.getParameterState().getParameter ("bodyLegato");

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 16);
        for (int block = 0; running.load(); ++block)
        {
            midi.clear();
            playHead.ppq = block * blockSize / sampleRate * 2.0;

            // A host delivers parameter changes inside its process call, on
            // this thread, as JUCE's VST3 wrapper does (JUCE's own listener
            // lists lock there).
            if (block % 50 == 25)
            {
                rtprobe::Scope scope;
                outputLayer->setValue ((float) ((block / 50) % 7) / 6.0f);
                outputLayer->sendValueChangedMessageToListeners (outputLayer->getValue());
                bodyLegato->setValue ((block / 50) % 2 == 0 ? 0.0f : 1.0f);
                bodyLegato->sendValueChangedMessageToListeners (bodyLegato->getValue());
                result.delivery += scope.counts();
            }

            const auto switchesBefore = involuntarySwitches();
            rtprobe::Scope scope;
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            const auto preempted = involuntarySwitches() != switchesBefore;

            result.counts += scope.counts();
            result.longestBlockMs = std::max (result.longestBlockMs, ms);
            if (! preempted)
                result.longestUnpreemptedBlockMs = std::max (result.longestUnpreemptedBlockMs, ms);
            ++result.blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // The host saves and restores the state from a thread of its own.
    std::thread host ([&] {
        for (int i = 0; running.load(); ++i)
        {
            juce::MemoryBlock chunk;
            processor.getStateInformation (chunk);
            if (i % 4 == 3)
                processor.setStateInformation (savedChunk.getData(), (int) savedChunk.getSize());
            std::this_thread::sleep_for (std::chrono::milliseconds (7));
        }
    });

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    for (int edit = 0; juce::Time::getMillisecondCounterHiRes() < deadline; ++edit)
    {
        auto sections = processor.getSections();
        switch (edit % 6)
        {
            case 0:
                sections.insert (sections.begin(), makeSection (edit, 1));
                sections.pop_back();
                processor.setSections (sections, true);
                break;
            case 1:
                std::rotate (sections.begin(), sections.begin() + 1, sections.end());
                processor.setSections (sections, true);
                break;
            case 2: processor.setProgression (bench::progressions[edit % 4]); break;
            case 3: processor.selectSection (processor.getSections()[(size_t) ((edit / 6) % sectionCount)].id); break;
            case 4: processor.previewCompiledChord (edit % 8, 100); break;
            case 5:
                sections[0].progression = bench::progressions[(edit / 6) % 4];
                processor.setSections (sections, true);
                break;
        }
        pumpMessages (3.0);
    }

    running = false;
    audio.join();
    host.join();
    processor.releaseResources();
    return result;
}
}

int main (int argc, char** argv)
{
    const auto seconds = argc > 1 ? juce::String (argv[1]).getDoubleValue() : 3.0;
    juce::ScopedJuceInitialiser_GUI juce;

    std::printf ("audio thread under concurrent editing (%.1f s per run)%s\n", seconds,
                 rtprobe::seesLocksAndCHeap() ? "" : " [sanitizer build: locks and C heap not seen]");
    if (! rtprobe::watchMessagePosts ([] { juce::MessageManager::callAsync ([] {}); }))
        std::printf ("message posts are not seen in this build\n");
    std::printf ("%8s %8s %14s %14s %8s %16s %6s %6s %12s %8s   %s\n", "sections", "blocks", "longest block", "(unpreempted)", "locks",
                 "longest wait", "waits", "posts", "allocations", "frees",
                 "parameter delivery: locks, longest wait, waits, posts, allocations, frees");
    for (const auto sections : { 4, 32 })
    {
        const auto r = run (sections, seconds);
        std::printf ("%8d %8d %11.3f ms %11.3f ms %8lld %13.3f ms %6lld %6lld %12lld %8lld   %lld, %.3f ms, %lld, %lld, %lld, %lld\n",
                     sections, r.blocks, r.longestBlockMs, r.longestUnpreemptedBlockMs,
                     (long long) r.counts.locks, r.counts.longestLockWaitMs, (long long) r.counts.waits,
                     (long long) r.counts.posts, (long long) r.counts.allocations, (long long) r.counts.frees,
                     (long long) r.delivery.locks, r.delivery.longestLockWaitMs, (long long) r.delivery.waits,
                     (long long) r.delivery.posts, (long long) r.delivery.allocations, (long long) r.delivery.frees);
    }
    return 0;
}
