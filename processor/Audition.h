// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/LatestValueExchange.h"
#include "processor/PreviewRequest.h"
#include "processor/output/NoteMap.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace marovane
{

// Chord audition: the message thread publishes each request through a
// lock-free exchange and the audio thread plays the newest one, once per
// sequence number. Neither side waits for the other, and the audio thread
// never sees a request half written.
class Audition
{
public:
    // Any thread but the audio thread: sounds the (channel, note) pairs (the
    // first 32 valid ones, sorted, without repeats) at the velocity, in place
    // of the audition sounding now; silent ends it.
    void publish (const std::vector<std::pair<int, int>>& pairs, int velocity, bool silent);

    // Any thread: the notes of the audition end at the next block.
    void releaseNotes() { releaseRequested.store (true); }

    //==============================================================================
    // Audio thread

    void sendPendingReleases (juce::MidiBuffer& midi);

    // Plays the newest request, when there is one not played yet.
    void render (juce::MidiBuffer& midi);

    // Drops a request without playing it (bypass).
    void dropRequest();

private:
    LatestValueExchange<PreviewRequest> exchange;
    std::mutex publishLock; // one publisher at a time; never the audio thread
    std::atomic<std::uint64_t> sequence { 0 };
    std::uint64_t lastSequence = 0; // audio thread
    NoteMap held;                   // audio thread
    std::atomic<bool> releaseRequested { false };
};

} // namespace marovane
