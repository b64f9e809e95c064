// SPDX-License-Identifier: GPL-3.0-or-later
//
// The editor's other services: compiled results, the portable project,
// chord auditions, MIDI clips and the sync role. Each reads the state or the
// current bank and hands the work to the part that does it.

#include "processor/MarovaneProcessor.h"
#include "engine/records/NameLists.h"
#include "processor/exchange/MidiClipWriter.h"
#include "processor/ProductFolders.h"
#include "kit/files/AtomicFile.h"
#include "processor/exchange/PortableProject.h"

using namespace marovane;

//==============================================================================
// Compiled results

std::shared_ptr<const CompiledSnapshot> MarovaneProcessor::getActiveSnapshot() const
{
    const auto bank = loadCompiledBank();
    if (bank == nullptr)
        return {};

    const auto index = getActiveSectionIndex();
    if (juce::isPositiveAndBelow (index, (int) bank->sections.size()))
        return bank->sections[(size_t) index];
    return bank->active;
}

NoteList MarovaneProcessor::getCompiledLayerNotes (int chordIndex, int layer) const
{
    if (layer < 1 || layer > 3)
        return {};
    const auto snapshot = getActiveSnapshot();
    if (snapshot == nullptr || ! juce::isPositiveAndBelow (chordIndex, (int) snapshot->chords.size()))
        return {};
    return snapshot->chords[(size_t) chordIndex].layerNotes (layer - 1).toList();
}

ParsedChordList MarovaneProcessor::getParsedChords() const
{
    const auto snapshot = getActiveSnapshot();
    return snapshot != nullptr ? snapshot->parsedChords() : ParsedChordList {};
}

CompileResult MarovaneProcessor::getCompileResult (int sectionIndex) const
{
    const auto bank = loadCompiledBank();
    if (bank == nullptr)
        return {};
    if (sectionIndex >= 0 && sectionIndex < (int) bank->sectionResults.size())
        return bank->sectionResults[(size_t) sectionIndex];
    return bank->activeResult;
}

juce::StringArray MarovaneProcessor::getInvalidTokens (int sectionIndex) const
{
    return getCompileResult (sectionIndex).invalidTokens;
}

int MarovaneProcessor::getCompileStatus (int sectionIndex) const
{
    if (isGenerationPending())
        return compilePending;
    return getCompileResult (sectionIndex).status;
}

ProgressionPreview MarovaneProcessor::previewProgression (const juce::String& text) const
{
    return marovane::previewProgression (store.getStateCopy(), text);
}

//==============================================================================
// Portable project: JSON is built and read without the lock; an import is
// validated in full before anything changes, and then applied in one step.

juce::var MarovaneProcessor::exportPortableProject() const
{
    return marovane::exportPortableProject (store.getStateCopy());
}

juce::Result MarovaneProcessor::validatePortableProjectForImport (const juce::var& project) const
{
    // A tool that sets back what it read, or changes one thing of many, is
    // not refused for what the musician typed and the tool left alone.
    const auto state = store.getStateCopy();
    return marovane::validatePortableProjectForImport (project, state.defaultDuration, valuesHeldIn (state.sections));
}

juce::Result MarovaneProcessor::validateOwnPortableProject (const juce::var& project) const
{
    return marovane::validateOwnPortableProject (project);
}

juce::Result MarovaneProcessor::importPortableProject (const juce::var& project, PortableImport how)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The project held is the one a section the host chose through "Section"
    // is the selection of (the window that would take it in may be closed).
    syncSelectionFromSectionParameter();

    // The instance's sync role, id and backup stay as they are.
    if (auto result = importProjectIntoState (project, how); result.failed())
        return result;

    playback.sectionChangedFlag().store (true);
    ++portableImportCount;
    return juce::Result::ok();
}

//==============================================================================
// Chord audition

// Channel 1 of an audition and of a clip carries the mix that playback gives
// it for the active section.
OutputLayerMode MarovaneProcessor::channelOneMix (const CompiledSnapshot* snapshot) const
{
    return effectiveOutputLayerMode (SectionMode::outputLayerModeAt (getOutputLayerMode()),
                                     snapshot != nullptr && hasShimmerNotes (*snapshot));
}

void MarovaneProcessor::previewLayerNotes (const NoteList& bass, const NoteList& body, const NoteList& shimmer, int velocity)
{
    audition.publish (outputNoteList ({ bass, body, shimmer }, channelOneMix (getActiveSnapshot().get())), velocity, false);
}

void MarovaneProcessor::previewCompiledChord (int chordIndex, int velocity)
{
    const auto snapshot = getActiveSnapshot();
    if (snapshot == nullptr || ! juce::isPositiveAndBelow (chordIndex, (int) snapshot->chords.size()))
        return;

    const auto layers = snapshot->chords[(size_t) chordIndex].layers();
    previewLayerNotes (layers[0], layers[1], layers[2], velocity);
}

void MarovaneProcessor::stopPreview()
{
    audition.publish ({}, 100, true);
}

//==============================================================================
// MIDI clips: the snapshot is immutable and held by its pointer, so a
// recompile published meanwhile does not touch the clip being written.

juce::File MarovaneProcessor::makeMidiClipFolder() const
{
    const auto clips = ProductFolders::midiClips();
    if (clips == juce::File())
        return {};

    const auto folder = clips.getChildFile (midiClipFolderName);
    return tulvex::AtomicFile::createFolder (folder, tulvex::AtomicFile::Access::ownerOnly).wasOk() ? folder : juce::File();
}

juce::File MarovaneProcessor::writeProgressionMidiFile (const juce::File& folder) const
{
    const auto snapshot = getActiveSnapshot();
    return MidiClip::writeProgressionFile (snapshot, channelOneMix (snapshot.get()), folder);
}

juce::File MarovaneProcessor::writeLayerMidiFile (const juce::File& folder, int layer) const
{
    if (layer < 1 || layer > 3)
        return {};

    return MidiClip::writeLayerFile (getActiveSnapshot(), layer, folder);
}

//==============================================================================
// Sync role

bool MarovaneProcessor::setSyncMode (int mode)
{
    JUCE_ASSERT_MESSAGE_THREAD
    keepLiveSyncOnRestore.store (true);
    bool result = true;
    if (instanceSync != nullptr)
        result = instanceSync->setMode (InstanceSync::toMode (mode));
    else
        store.set (StateFields::syncMode, (int) InstanceSync::toMode (mode));

    pushLayoutToParameters();
    return result;
}

bool MarovaneProcessor::takeOverLeadership()
{
    JUCE_ASSERT_MESSAGE_THREAD
    keepLiveSyncOnRestore.store (true);
    bool result = true;
    if (instanceSync != nullptr)
        result = instanceSync->takeOverLeadership();
    else
        store.set (StateFields::syncMode, (int) InstanceSync::Mode::Leader);

    pushLayoutToParameters();
    return result;
}

bool MarovaneProcessor::isOtherLeaderActive() const
{
    return instanceSync != nullptr && instanceSync->isOtherLeaderActive();
}
