// SPDX-License-Identifier: GPL-3.0-or-later
//
// Cost of the process call per block: nothing changes, the chord changes, or
// the section switches. Run by hand: build with -DMAROVANE_BUILD_BENCHMARKS=ON,
// then build/tools/bench/marovane_processor_bench.

#include "processor/MarovaneProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct PlayHead : juce::AudioPlayHead
{
    double ppq = 0.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        return info;
    }
};

struct Rig
{
    juce::ScopedJuceInitialiser_GUI juce;
    MarovaneProcessor processor;
    PlayHead playHead;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;

    explicit Rig (int blockSize) : audio (2, blockSize)
    {
        SectionMode::SectionData a, b;
        a.name = "A";
        a.progression = "Cmaj7 Am7 Dm7 G7";
        b.name = "B";
        b.progression = "Fmaj7 Em7 Dm7 Cmaj7";
        processor.setSections ({ a, b }, true);
        processor.setSelectedSectionViewIndex (0);
        while (processor.isGenerationPending())
            juce::Thread::sleep (1);
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, blockSize);
        midi.ensureSize (16384);
        run();
    }

    void run()
    {
        midi.clear();
        processor.processBlock (audio, midi);
    }
};

void steadyBlock (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    rig.playHead.ppq = 0.5;
    rig.run();
    for (auto _ : state)
        rig.run();
}

void chordChangeBlock (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    bool flip = false;
    for (auto _ : state)
    {
        rig.playHead.ppq = flip ? 4.5 : 0.5;   // alternates between the first two chords
        flip = ! flip;
        rig.run();
    }
}

void sectionSwitchBlock (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    auto* section = rig.processor.getSectionParameter();
    bool flip = false;
    for (auto _ : state)
    {
        // The host's "Section" parameter names the section that is not
        // selected, so the block switches at once.
        state.PauseTiming();
        rig.processor.setSelectedSectionViewIndex (flip ? 1 : 0);
        section->setValue (flip ? 0.0f : 1.0f);
        flip = ! flip;
        state.ResumeTiming();
        rig.run();
    }
}
}

BENCHMARK (steadyBlock)->Arg (64)->Arg (512);
BENCHMARK (chordChangeBlock)->Arg (64)->Arg (512);
BENCHMARK (sectionSwitchBlock)->Arg (64)->Arg (512);
BENCHMARK_MAIN();
