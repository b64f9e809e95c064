// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/compile/CompiledSectionBank.h"
#include "processor/PlaybackInfo.h"
#include "processor/output/NoteMap.h"

#include <atomic>
#include <optional>

namespace marovane
{

// What the process call plays: the chord of the playing section under the
// host's position, on channels 1 to 4, with the switches between sections.
// All its events lie at the start of the block.
//
// The audio thread owns the note maps and the last chord; it takes no lock,
// allocates and frees nothing here. Other threads read the transport and the
// playing section through atomics, and ask for notes to be released or for
// the section to start anew through flags that the next block acts on.
class Playback
{
public:
    //==============================================================================
    // Any thread

    PlaybackInfo info() const;
    bool isHostPlaying() const { return hostPlaying.load(); }
    int playingSection() const { return currentSection.load(); }
    bool hasActiveNotes() const { return notesActive.load(); }

    // Set by section switches, imports and sync applies; the editor exchanges
    // it with false.
    std::atomic<bool>& sectionChangedFlag() { return sectionChanged; }

    // Sounding notes end at the next block rather than being forgotten here: a
    // note-on without its note-off would hang in the receiving instrument.
    // A queued section switch is dropped.
    void releaseNotes();

    // A queued switch to another section is dropped, and so is a switch at
    // once asked for by switchAtOnceTo.
    void dropQueuedSwitch();

    // The host chose this section through "Section" and the selection was
    // moved to it: the process call plays it at once, as it does a choice it
    // reads from the parameter itself, even when the selection moved before
    // the call read the parameter (a change of another parameter applied in
    // an offline block, the window's poll, a save).
    void switchAtOnceTo (int section);

    // A new state: no section is playing, the next block picks one and plays
    // its chord anew.
    void restartSection();

    //==============================================================================
    // Audio thread

    // The releases asked for since the last block.
    void sendPendingReleases (juce::MidiBuffer& midi);

    // The host plays (a block may still have nothing to play).
    void hostStarted() { hostPlaying.store (true); }

    // The host stopped, or gave no usable position: every note ends.
    void stop (juce::MidiBuffer& midi);

    // The host plays: the section chosen for this block (target, at once when
    // immediate) and the chord of the bank under position ppq.
    void play (juce::MidiBuffer& midi, int numSamples, const CompiledSectionBank& bank, double ppq, double bpm,
               int target, bool immediate, OutputLayerMode outputLayerMode);

private:
    void switchSection (int target, bool immediate, double position);
    void dropQueue();
    void forgetChord();

    static constexpr int chordVelocity = 110;

    NoteMap activeNotes;
    int lastEventIndex = -1;
    std::optional<OutputLayerMode> lastLayerMode;  // the mix channel 1 played
    std::optional<OutputLayerMode> lastStoredMode; // the mode it was played for
    const CompiledSnapshot* lastCompiledSection = nullptr; // identity only, never read through

    std::atomic<bool> notesActive { false };
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostBpm { 120.0 }, hostPpq { 0.0 }, loopPositionBars { 0.0 };

    std::atomic<int> currentSection { -1 }, pendingSection { -1 };
    std::atomic<double> pendingSwitchPpq { -1.0 };
    std::atomic<int> sectionAtOnce { -1 }; // switchAtOnceTo's section, taken by the next playing block
    std::atomic<bool> sectionChanged { false };

    std::atomic<bool> releaseRequested { false }, forgetRequested { false };
};

} // namespace marovane
