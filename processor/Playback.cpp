// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/Playback.h"

#include <cmath>

namespace marovane
{

PlaybackInfo Playback::info() const
{
    return { hostPlaying.load(), hostBpm.load(), hostPpq.load(), loopPositionBars.load() };
}

void Playback::releaseNotes()
{
    releaseRequested.store (true);
    dropQueuedSwitch();
}

void Playback::dropQueuedSwitch()
{
    sectionAtOnce.store (-1);
    dropQueue();
}

void Playback::switchAtOnceTo (int section)
{
    dropQueue();
    sectionAtOnce.store (section);
}

void Playback::dropQueue()
{
    pendingSection.store (-1);
    pendingSwitchPpq.store (-1.0);
}

void Playback::restartSection()
{
    currentSection.store (-1);
    dropQueuedSwitch();
    forgetRequested.store (true);
}

void Playback::forgetChord()
{
    lastEventIndex = -1;
    lastLayerMode.reset();
    lastStoredMode.reset();
    lastCompiledSection = nullptr;
}

void Playback::sendPendingReleases (juce::MidiBuffer& midi)
{
    if (releaseRequested.exchange (false))
    {
        activeNotes.releaseInto (midi);
        notesActive.store (false);
        forgetChord();
    }

    if (forgetRequested.exchange (false))
        lastCompiledSection = nullptr;
}

void Playback::stop (juce::MidiBuffer& midi)
{
    hostPlaying.store (false);
    activeNotes.releaseInto (midi);
    notesActive.store (false);
    forgetChord();
    currentSection.store (-1);
    dropQueuedSwitch(); // the next start plays the selection at once anyway
}

void Playback::play (juce::MidiBuffer& midi, int numSamples, const CompiledSectionBank& bank, double ppq, double bpm,
                     int target, bool immediate, OutputLayerMode outputLayerMode)
{
    hostBpm.store (bpm);
    hostPpq.store (ppq);

    switchSection (target, immediate, ppq);

    const auto sectionCount = (int) bank.sections.size();
    const auto sectionIndex = juce::jmin (currentSection.load(), sectionCount - 1);
    const auto* snapshot = sectionIndex >= 0 ? bank.sections[(size_t) sectionIndex].get() : bank.active.get();

    if (snapshot == nullptr || snapshot->totalBeats <= 0.0 || snapshot->chords.empty())
    {
        loopPositionBars.store (0.0);
        activeNotes.releaseInto (midi);
        notesActive.store (false);
        forgetChord();
        lastCompiledSection = snapshot;
        return;
    }

    auto loopPosition = std::fmod (ppq, snapshot->totalBeats);
    if (loopPosition < 0.0)
        loopPosition += snapshot->totalBeats;
    loopPositionBars.store (loopPosition * 0.25);
    const auto tick = loopPosition * ticksPerQuarterNote;

    const auto sameSnapshot = snapshot == lastCompiledSection;

    const auto chordIndex = findChordIndexAt (snapshot->chords, tick, sameSnapshot ? lastEventIndex : -1, 0.0);
    if (sameSnapshot && outputLayerMode == lastStoredMode && chordIndex == lastEventIndex)
        return;

    // Channel 1 plays the mix as it sounds for this snapshot: a stored mix
    // that changes to another one that sounds the same strikes nothing anew.
    lastStoredMode = outputLayerMode;
    const auto mode = effectiveOutputLayerMode (outputLayerMode, hasShimmerNotes (*snapshot));
    if (sameSnapshot && mode == lastLayerMode && chordIndex == lastEventIndex)
        return;

    NoteMap desired;
    if (juce::isPositiveAndBelow (chordIndex, (int) snapshot->chords.size()))
        desired = buildOutputNoteMap (snapshot->chords[(size_t) chordIndex], mode, snapshot->section);

    const auto unchangedNotes = ! sameSnapshot && chordIndex == lastEventIndex && activeNotes.sameKeysAs (desired);
    if (! unchangedNotes)
    {
        // A sounding note ends unless it is held; a held note that does not
        // sound yet starts at once; every other wanted note is struck
        // (again) after its note-off. In a block of one sample there is no
        // sample 1: the re-struck note follows its note-off at sample 0.
        const auto& sounding = activeNotes.keySet();
        const auto& held = desired.heldSet();
        const auto offs = sounding & ~held;
        const auto heldStarts = held & ~sounding;
        const auto struck = desired.keySet() & ~held;
        constexpr auto velocity = (juce::uint8) chordVelocity;

        if (numSamples > 1)
        {
            addNoteEvents (midi, 0, offs, heldStarts, velocity);
            addNoteEvents (midi, 1, {}, struck, velocity);
        }
        else
        {
            addNoteEvents (midi, 0, offs, heldStarts | struck, velocity);
        }

        activeNotes = desired;
    }

    notesActive.store (! activeNotes.empty());
    lastEventIndex = chordIndex;
    lastLayerMode = mode;
    lastCompiledSection = snapshot;
}

void Playback::switchSection (int target, bool immediate, double position)
{
    const auto current = currentSection.load();
    const auto chosenByHost = sectionAtOnce.exchange (-1);

    if (target < 0)
    {
        dropQueue();
        if (current != -1)
        {
            currentSection.store (-1);
            sectionChanged.store (true);
        }
        return;
    }

    if (immediate || current < 0 || target == chosenByHost)
    {
        dropQueue();
        if (current != target)
        {
            currentSection.store (target);
            sectionChanged.store (true);
        }
        return;
    }

    if (current == target)
    {
        dropQueue();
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
        dropQueue();
        sectionChanged.store (true);
    }
}

} // namespace marovane
