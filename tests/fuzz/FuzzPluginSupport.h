// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the fuzz targets that drive a whole processor share: a JUCE message
// thread (the fuzzer's own), a private home folder for the files instances
// keep there, checks of the state that every input must leave, and a few
// blocks of offline playback.

#include "FuzzCheck.h"
#include "FuzzCheck.h"
#include "processor/MarovaneProcessor.h"
#include "processor/state/StateTree.h"
#include "tests/support/PlayingTransport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace fuzz
{

// Once per process: JUCE, and HOME pointed at a folder of the process's own
// (the sync file lives under it).
inline void initialiseOnce()
{
    static const bool done = [] {
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("marovane-fuzz-home-" + juce::String (getpid()) + "-" + juce::String (juce::Time::currentTimeMillis()));
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // The processors' update checks go to a closed local port.
        setenv ("MAROVANE_WEB_HOST", "http://127.0.0.1:9", 0);
        // Never shut down: JUCE's shutdown at exit runs after some of its own
        // statics are gone (run the targets with ASAN_OPTIONS=detect_leaks=0).
        new juce::ScopedJuceInitialiser_GUI();
        return true;
    }();
    (void) done;
}

inline void runPendingMessages()
{
    for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

inline bool isValidText (const juce::String& text)
{
    return juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), std::numeric_limits<int>::max());
}

// What every stored state keeps, whatever it came from.
inline void checkState (MarovaneProcessor& processor)
{
    const auto state = processor.getStateCopy();
    FUZZ_REQUIRE (state.sections.size() <= (size_t) marovane::maxSections);
    FUZZ_REQUIRE (state.progression.length() <= marovane::maxProgressionLength);
    FUZZ_REQUIRE (isValidText (state.progression));
    for (const auto& section : state.sections)
    {
        FUZZ_REQUIRE (section.progression.length() <= marovane::maxProgressionLength);
        FUZZ_REQUIRE (isValidText (section.progression) && isValidText (section.name));
        FUZZ_REQUIRE (section.baseOctave >= marovane::minBaseOctave && section.baseOctave <= marovane::maxBaseOctave);
        for (const auto octave : { section.bassOctave, section.bodyOctave, section.shimmerOctave })
            FUZZ_REQUIRE (octave >= marovane::minLayerOctave && octave <= marovane::maxLayerOctave);
    }
    const auto selection = processor.getSelectedSectionViewIndex();
    FUZZ_REQUIRE (selection >= -1 && selection < (int) state.sections.size());
    FUZZ_REQUIRE (processor.getOutputLayerMode() >= 0 && processor.getOutputLayerMode() <= 6);
}

// The record without the instance's sync role, which a load may keep or change.
inline juce::ValueTree comparableRecord (marovane::PersistentState state)
{
    state.syncMode = 0;
    state.syncInstanceId = {};
    state.preFollowerState = {};
    return marovane::StateTree::makePersistentStateTree (state);
}

using PlayHead = PlayingTransport;

// Offline blocks (each compiles what is pending) across a section switch
// through the host's "Section" parameter; every event is a valid note event.
inline void playSomeBlocks (MarovaneProcessor& processor, PlayHead& head)
{
    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        if (block == 4)
            processor.getSectionParameter()->setValue (1.0f);
        head.ppq = block * 1.5;
        midi.clear();
        processor.processBlock (audio, midi);
        for (const auto event : midi)
        {
            const auto message = event.getMessage();
            FUZZ_REQUIRE (message.isNoteOnOrOff());
            FUZZ_REQUIRE (message.getChannel() >= 1 && message.getChannel() <= 4);
        }
    }
    processor.getSectionParameter()->setValue (0.0f);
    head.ppq = -1.0;
    midi.clear();
    processor.processBlock (audio, midi); // stops, ending every note
}

inline std::unique_ptr<MarovaneProcessor> makeOfflineProcessor (PlayHead& head)
{
    auto processor = std::make_unique<MarovaneProcessor>();
    processor->setNonRealtime (true);
    processor->setPlayHead (&head);
    processor->prepareToPlay (48000.0, 256);
    return processor;
}
} // namespace fuzz
