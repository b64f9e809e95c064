// SPDX-License-Identifier: GPL-3.0-or-later
//
// Cost of the plug-in window: building it with its first full paint, one full
// repaint, and a repaint of a 64-chord piano roll, all at scale 1 (goals:
// under 100 ms, 8 ms and 4 ms); one tick of the 33 ms poll with the painting
// it asks for, at scales 1 and 2, with nothing changed (goal: under 50 us, so
// an idle window costs well under a percent of a core) and while the host
// plays; and one tick that follows a host section change.
// Run by hand: build with
// -DMAROVANE_BUILD_BENCHMARKS=ON, then build/tools/bench/marovane_editor_bench.

#include "editor/MarovaneEditor.h"
#include "editor/PianoRollComponent.h"
#include "processor/MarovaneProcessor.h"
#include "tests/support/PlayingTransport.h"
#include "tests/support/RepaintRecorder.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
struct Rig
{
    juce::ScopedJuceInitialiser_GUI juce;
    MarovaneProcessor processor;

    Rig()
    {
        SectionData verse, chorus;
        verse.name = "A - Verse";
        verse.progression = "Am7 F:0.5 G/B:0.5 Cmaj9 R:T256 E7:T256";
        chorus.name = "B - Chorus";
        chorus.progression = "F G Em7 Am";
        processor.setSectionsAndSelect ({ verse, chorus }, 0);
        processor.setGlobalScale ("Minor", "A", "90-100 BPM");
        while (processor.isGenerationPending())
            juce::Thread::sleep (1);
    }
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

juce::Image paintInto (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

void editorConstructionAndFirstPaint (benchmark::State& state)
{
    auto& processor = rig().processor;
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        dynamic_cast<MarovaneEditor&> (*editor).timerCallback (MarovaneEditor::pollTimer);
        benchmark::DoNotOptimize (paintInto (*editor));
    }
}
BENCHMARK (editorConstructionAndFirstPaint)->Unit (benchmark::kMillisecond);

void editorFullRepaint (benchmark::State& state)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (rig().processor.createEditor());
    dynamic_cast<MarovaneEditor&> (*editor).timerCallback (MarovaneEditor::pollTimer);
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }
}
BENCHMARK (editorFullRepaint)->Unit (benchmark::kMillisecond);

void pianoRollRepaint64Chords (benchmark::State& state)
{
    auto& processor = rig().processor;
    juce::String progression;
    const char* const chords[] = { "Am7", "Fmaj7", "C/E", "G13", "Dm9", "E7{V/V}", "Bb", "R:0.5" };
    for (int i = 0; i < 64; ++i)
        progression << chords[i % 8] << " ";

    PianoRollComponent roll (processor);
    roll.setSize (580, 524);
    roll.setVisibleHeight (524);
    roll.setPreview (processor.previewProgression (progression));
    roll.setLegatoFlags (true, true, true);
    roll.setOutputLayerMode (4);
    juce::Image image (juce::Image::ARGB, roll.getWidth(), roll.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        roll.paintEntireComponent (g, true);
    }
    state.counters["chords"] = (double) roll.getChords().size();
}
BENCHMARK (pianoRollRepaint64Chords)->Unit (benchmark::kMillisecond);
// A tick is measured with the painting it asks for, as a window on screen
// paints it afterwards: the areas it invalidated, painted at the window's
// scale (argument: percent). A tick that repaints more than it should is
// slow here, not only on screen.
struct OpenWindow
{
    std::unique_ptr<juce::AudioProcessorEditor> base;
    MarovaneEditor& editor;
    RepaintRecorder& recorder;
    juce::Image image;

    explicit OpenWindow (int scalePercent)
        : base (rig().processor.createEditor())
        , editor (dynamic_cast<MarovaneEditor&> (*base))
        , recorder (RepaintRecorder::install (editor))
    {
        editor.setSize (MarovaneEditor::designWidth * scalePercent / 100, MarovaneEditor::designHeight * scalePercent / 100);
        editor.setVisible (true);
        image = juce::Image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        tickAndPaint();
        tickAndPaint();
    }

    void tickAndPaint()
    {
        editor.timerCallback (MarovaneEditor::pollTimer);
        recorder.paintRequested (image);
    }
};

void pollTickNothingChanged (benchmark::State& state)
{
    OpenWindow window ((int) state.range (0));
    for (auto _ : state)
        window.tickAndPaint();
}
BENCHMARK (pollTickNothingChanged)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);

// The host plays: every tick moves the play line by about a 30th of a second.
void pollTickWhilePlaying (benchmark::State& state)
{
    auto& processor = rig().processor;
    PlayingTransport transport;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;

    OpenWindow window ((int) state.range (0));
    for (auto _ : state)
    {
        state.PauseTiming();
        transport.ppq = transport.ppq + 2.0 / 30.0; // 120 bpm
        processor.processBlock (audio, midi);
        midi.clear();
        state.ResumeTiming();
        window.tickAndPaint();
    }
    processor.setPlayHead (nullptr);
    processor.processBlock (audio, midi);
}
BENCHMARK (pollTickWhilePlaying)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);

// The host's "Section" parameter names the other section before each tick:
// the tick applies it and reloads every control.
void pollTickWithSectionChange (benchmark::State& state)
{
    auto& processor = rig().processor;
    std::unique_ptr<juce::AudioProcessorEditor> base (processor.createEditor());
    auto& editor = dynamic_cast<MarovaneEditor&> (*base);
    editor.timerCallback (MarovaneEditor::pollTimer);
    int section = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        section = 1 - section;
        processor.getSectionParameter()->setValueNotifyingHost ((float) section); // two sections: 0 or 1
        state.ResumeTiming();
        editor.timerCallback (MarovaneEditor::pollTimer);
    }
    processor.getSectionParameter()->setValueNotifyingHost (0.0f);
    editor.timerCallback (MarovaneEditor::pollTimer);
}
BENCHMARK (pollTickWithSectionChange)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    // The window stores its scale in the user's settings: keep the real ones untouched.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("marovane-editor-bench-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    home.deleteRecursively();
    return 0;
}
