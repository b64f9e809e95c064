// SPDX-License-Identifier: GPL-3.0-or-later
//
// Chord audition: the message thread publishes each request through a
// lock-free exchange and the audio thread plays the newest one, once per
// sequence number. Neither side waits for the other, and the audio thread
// never sees a request half written.

#include "processor/MarovaneProcessor.h"

#include <algorithm>

using namespace marovane;

void MarovaneProcessor::previewLayerNotes (const marovane::NoteList& bass, const marovane::NoteList& body,
                                           const marovane::NoteList& shimmer, int velocity)
{
    // The three layers become one list of channel and note pairs for the current output layer mode
    // before they are published.
    publishPreview (outputNoteList ({ bass, body, shimmer }, getOutputLayerMode()), velocity, false);
}

void MarovaneProcessor::previewCompiledChord (int chordIndex, int velocity)
{
    const auto snapshot = getActiveSnapshot();
    // With no snapshot or an out-of-range index nothing is published, so any sounding audition
    // keeps playing.
    if (snapshot == nullptr || ! juce::isPositiveAndBelow (chordIndex, (int) snapshot->chords.size()))
        return;

    const auto& layers = snapshot->chords[(size_t) chordIndex].layerNotes;
    previewLayerNotes (layers[0], layers[1], layers[2], velocity);
}

void MarovaneProcessor::stopPreview()
{
    // A silent request with a fresh sequence makes renderPreview end the held notes and start
    // none.
    publishPreview ({}, 100, true);
}

void MarovaneProcessor::publishPreview (const std::vector<std::pair<int, int>>& pairs, int velocity, bool silent)
{
    // The lock keeps numbering and publishing in one step, so the exchange never receives an older
    // sequence after a newer one.
    const std::lock_guard<std::mutex> lock (previewPublishLock);

    PreviewRequest request;
    request.sequence = previewSequence.fetch_add (1) + 1;
    request.velocity = juce::jlimit (1, 127, velocity);
    request.silent = silent;

    if (! silent)
    {
        // Invalid keys are dropped, then sorting and unique remove repeats: {(2,48),(1,60),(1,60)}
        // becomes {(1,60),(2,48)}.
        auto sorted = pairs;
        sorted.erase (std::remove_if (sorted.begin(), sorted.end(),
                                      [] (const auto& pair) { return ! NoteMap::isValidKey (pair.first, pair.second); }),
                      sorted.end());
        std::sort (sorted.begin(), sorted.end());
        sorted.erase (std::unique (sorted.begin(), sorted.end()), sorted.end());

        // Beyond 32 pairs, only the first 32 in channel-then-note order are kept.
        request.count = juce::jmin ((int) sorted.size(), PreviewRequest::maxPairs);
        for (int i = 0; i < request.count; ++i)
        {
            request.channel[i] = sorted[(size_t) i].first;
            request.note[i] = sorted[(size_t) i].second;
        }
    }

    previewExchange.publish (request);
}

void MarovaneProcessor::renderPreview (juce::MidiBuffer& midi)
{
    PreviewRequest request;
    // A request whose sequence was already played is ignored, so a block repeats no audition.
    if (! previewExchange.take (request) || request.sequence == lastPreviewSequence)
        return;

    // Every block handles one request, and the old notes end before the new ones start at sample
    // 0.
    previewNotesHeld.releaseInto (midi);

    if (! request.silent)
    {
        for (int i = 0; i < request.count; ++i)
        {
            midi.addEvent (juce::MidiMessage::noteOn (request.channel[i], request.note[i], (juce::uint8) request.velocity), 0);
            previewNotesHeld.add (request.channel[i], request.note[i], false);
        }
    }

    lastPreviewSequence = request.sequence;
}
