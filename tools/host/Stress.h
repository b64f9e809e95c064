// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HeadlessHost.h"

namespace marovane::host
{

// A stress run: several instances of the plug-in in this process, driven as
// a busy DAW drives them. An audio thread plays every instance in turn with
// random block sizes (0 and 1 among them), transport stops, jumps and loops;
// the message thread meanwhile automates every parameter, saves and restores
// states while playing (now and then a damaged one), changes the sample
// rate (audio paused, as hosts do) and opens and closes editor windows.
// Instance 0 leads the sync, the others follow.
//
// Checks: with a state given to the leader, every follower has taken its
// sections before playing starts (waited for, each step logged, within a
// minute); every note-on is ended by a note-off on its channel and key before
// the next note-on there, no note sounds after the first block once the
// transport stops, none at the end; every event is a note event on channels
// 1-4. Prints what it did and checked; returns 0 when every check held.
struct StressOptions
{
    juce::File bundle;
    int instances = 8;
    int blocks = 2000; // audio rounds; each processes every instance once
    juce::int64 seed = 1;
    bool editors = false;           // open and close windows (needs a display)
    juce::MemoryBlock initialChunk; // a state for instance 0, the leader (empty: its default)
};

int runStress (const StressOptions& options);

} // namespace marovane::host
