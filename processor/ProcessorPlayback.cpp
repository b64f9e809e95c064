// SPDX-License-Identifier: GPL-3.0-or-later
//
// The process call: keeps the host's MIDI stream in step with the transport.
// All events lie at the start of the block. The audio thread takes no lock,
// allocates and frees nothing and posts no message here: the bank comes from
// the slot's audio-thread read (the slot keeps it alive and frees it later on
// another thread), snapshots are used by plain pointer, and the section
// choice and output layer are atomics.

#include "processor/MarovaneProcessor.h"

using namespace marovane;

namespace
{
    constexpr int chordVelocity = 110;
}

void MarovaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // An empty block can carry no event; it must not change what plays either.
    if (buffer.getNumSamples() == 0)
        return;

    if (! buffer.hasBeenCleared())
        buffer.clear();

    // Rendering offline, the host waits for every block, and an edit plays
    // from the block it arrives in: host changes are applied here (or, when
    // the message thread is applying them, waited for), and a pending
    // compile runs below, instead of on other threads whenever they get to
    // it. In real time the message thread's tick applies them.
    if (parameterChangesForProcessCall.exchange (false) && isNonRealtime())
        handleAsyncUpdate();

    sendPendingReleases (midi);
    renderPreview (midi);

    auto* playHead = getPlayHead();
    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    if (! position.hasValue())
    {
        hostPlaying.store (false);
        releaseAllNotes (midi);
        return;
    }

    hostPlaying.store (position->getIsPlaying());
    if (! position->getIsPlaying())
    {
        releaseAllNotes (midi);
        return;
    }

    // The telemetry client counts played samples here.

    // Offline, the state that was just loaded or edited plays from this
    // block, not after the background compile.
    if (isNonRealtime() && bankSlot.isPending())
        compilePendingNow();

    const auto* bank = bankSlot.acquireForAudio();
    if (bank == nullptr)
        return;

    const auto ppq = position->getPpqPosition();
    if (! ppq.hasValue())
        return;

    if (*ppq < 0.0)
    {
        hostPlaying.store (false);
        releaseAllNotes (midi);
        return;
    }

    hostBpm.store (position->getBpm().orFallback (120.0));
    hostPpq.store (*ppq);

    bool immediate = false;
    const auto target = getPlaybackSectionTarget (&immediate);
    switchSection (target, immediate, *ppq);

    const auto sectionCount = (int) bank->sections.size();
    const auto sectionIndex = juce::jmin (currentSection.load(), sectionCount - 1);
    const auto* snapshot = sectionIndex >= 0 ? bank->sections[(size_t) sectionIndex].get() : bank->active.get();

    if (snapshot == nullptr || snapshot->totalBeats <= 0.0 || snapshot->chords.empty())
    {
        loopPositionBars.store (0.0);
        activeNotes.releaseInto (midi);
        notesActive.store (false);
        lastEventIndex = -1;
        lastLayerMask = -1;
        lastCompiledSection = snapshot;
        return;
    }

    auto loopPosition = std::fmod (*ppq, snapshot->totalBeats);
    if (loopPosition < 0.0)
        loopPosition += snapshot->totalBeats;
    loopPositionBars.store (loopPosition * 0.25);
    const auto tick = loopPosition * marovane::ticksPerQuarterNote;

    const auto mode = getOutputLayerMode();
    const auto sameSnapshot = snapshot == lastCompiledSection;

    const auto chordIndex = marovane::findChordIndexAt (snapshot->chords, tick, sameSnapshot ? lastEventIndex : -1, 0.0);
    if (sameSnapshot && mode == lastLayerMask && chordIndex == lastEventIndex)
        return;

    NoteMap desired;
    if (juce::isPositiveAndBelow (chordIndex, (int) snapshot->chords.size()))
        desired = buildOutputNoteMap (snapshot->chords[(size_t) chordIndex], mode, snapshot->section);

    const auto unchangedNotes = ! sameSnapshot && chordIndex == lastEventIndex && activeNotes.sameKeysAs (desired);
    if (! unchangedNotes)
    {
        // In a block of one sample there is no sample 1: the re-struck note
        // follows its note-off at sample 0.
        const auto restrikeSample = buffer.getNumSamples() > 1 ? 1 : 0;

        activeNotes.forEach ([&] (int channel, int note, bool)
        {
            if (! desired.contains (channel, note) || ! desired.isHeld (channel, note))
                midi.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), 0);
        });

        desired.forEach ([&] (int channel, int note, bool held)
        {
            if (! activeNotes.contains (channel, note) || ! held)
                midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) chordVelocity), held ? 0 : restrikeSample);
        });

        activeNotes = desired;
    }

    notesActive.store (! activeNotes.empty());
    lastEventIndex = chordIndex;
    lastLayerMask = mode;
    lastCompiledSection = snapshot;
}

void MarovaneProcessor::compilePendingNow()
{
    const auto version = bankSlot.currentVersion();
    const auto state = getStateCopy();
    bankSlot.publishIfCurrent (std::make_shared<const CompiledSectionBank> (
                                   marovane::compileSectionBank (state, version, bankSlot.load())),
                               version);
}

void MarovaneProcessor::switchSection (int target, bool immediate, double position)
{
    const auto current = currentSection.load();

    if (target < 0)
    {
        dropQueuedSectionSwitch();
        if (current != -1)
        {
            currentSection.store (-1);
            activeSectionChanged.store (true);
        }
        return;
    }

    if (immediate || current < 0)
    {
        dropQueuedSectionSwitch();
        if (current != target)
        {
            currentSection.store (target);
            activeSectionChanged.store (true);
        }
        return;
    }

    if (current == target)
    {
        dropQueuedSectionSwitch();
        return;
    }

    // Other sections take over at the next multiple of four quarter notes,
    // fixed when the target is first queued.
    if (pendingSection.load() != target || pendingSwitchPpq.load() < 0.0)
    {
        pendingSection.store (target);
        pendingSwitchPpq.store ((std::floor (position * 0.25) + 1.0) * 4.0);
    }

    if (position >= pendingSwitchPpq.load())
    {
        currentSection.store (target);
        dropQueuedSectionSwitch();
        activeSectionChanged.store (true);
    }
}

void MarovaneProcessor::releaseAllNotes (juce::MidiBuffer& midi)
{
    activeNotes.releaseInto (midi);
    notesActive.store (false);
    lastEventIndex = -1;
    lastLayerMask = -1;
    lastCompiledSection = nullptr;
    currentSection.store (-1);
    dropQueuedSectionSwitch();
}

void MarovaneProcessor::sendPendingReleases (juce::MidiBuffer& midi)
{
    if (releasePlaybackNotes.exchange (false))
    {
        activeNotes.releaseInto (midi);
        notesActive.store (false);
        lastEventIndex = -1;
        lastLayerMask = -1;
        lastCompiledSection = nullptr;
    }

    if (releasePreviewNotes.exchange (false))
        previewNotesHeld.releaseInto (midi);

    if (forgetPlaybackChord.exchange (false))
        lastCompiledSection = nullptr;
}

void MarovaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    if (buffer.getNumSamples() == 0)
        return;

    // Bypass ends everything that sounds, chords and auditions alike.
    releasePreviewNotes.store (true);
    sendPendingReleases (midi);
    releaseAllNotes (midi);
    hostPlaying.store (false);

    // Auditions asked for while bypassed are dropped, not played later.
    PreviewRequest request;
    if (previewExchange.take (request))
        lastPreviewSequence = request.sequence;
}
