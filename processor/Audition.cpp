// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/Audition.h"

#include <algorithm>

namespace marovane
{

void Audition::publish (const std::vector<std::pair<int, int>>& pairs, int velocity, bool silent)
{
    // The lock covers both the sequence number and the hand-over, so requests reach the exchange
    // in the order of their numbers.
    const std::lock_guard<std::mutex> lock (publishLock);

    PreviewRequest request;
    // fetch_add returns the value before the add, so each request's number is one past the
    // previous one.
    request.sequence = sequence.fetch_add (1) + 1;
    request.velocity = juce::jlimit (1, 127, velocity);
    request.silent = silent;

    if (! silent)
    {
        // Invalid keys are dropped, then the pairs are sorted and duplicates removed; beyond
        // maxPairs only the lowest pairs are kept.
        auto sorted = pairs;
        sorted.erase (std::remove_if (sorted.begin(), sorted.end(),
                                      [] (const auto& pair) { return ! NoteMap::isValidKey (pair.first, pair.second); }),
                      sorted.end());
        std::sort (sorted.begin(), sorted.end());
        sorted.erase (std::unique (sorted.begin(), sorted.end()), sorted.end());

        request.count = juce::jmin ((int) sorted.size(), PreviewRequest::maxPairs);
        for (int i = 0; i < request.count; ++i)
        {
            request.channel[i] = sorted[(size_t) i].first;
            request.note[i] = sorted[(size_t) i].second;
        }
    }

    exchange.publish (request);
}

void Audition::sendPendingReleases (juce::MidiBuffer& midi)
{
    // exchange returns the flag and clears it in one step, so each release request sends the held
    // notes once.
    if (releaseRequested.exchange (false))
        held.releaseInto (midi);
}

void Audition::render (juce::MidiBuffer& midi)
{
    PreviewRequest request;
    if (! exchange.take (request) || request.sequence == lastSequence)
        return;

    // The sounding audition ends, the new one starts (publish sorted its
    // pairs, so they are in key order).
    NoteMap next;
    if (! request.silent)
        for (int i = 0; i < request.count; ++i)
            next.add (request.channel[i], request.note[i], false);

    addNoteEvents (midi, 0, held.keySet(), next.keySet(), (juce::uint8) request.velocity);
    // held becomes the new set, so the next request ends exactly these notes.
    held = next;

    lastSequence = request.sequence;
}

// Takes a pending request without sounding it and records its number so that render does not play
// it later; held notes stay as they are.
void Audition::dropRequest()
{
    PreviewRequest request;
    if (exchange.take (request))
        lastSequence = request.sequence;
}

} // namespace marovane
