// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/MarovaneProcessor.h"
#include "processor/sync/InstanceSyncAdapter.h"
#include "processor/exchange/PortableSections.h"
#include "processor/state/StateTree.h"

using namespace marovane;

MarovaneProcessor::MarovaneProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, StateTree::rootType, createParameterLayout()),
      generationThread (*this, bankSlot)
{
    syncModeParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter ("syncMode"));
    outputLayerModeParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter ("outputLayerMode"));
    bassLegatoParam = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter ("bassLegato"));
    bodyLegatoParam = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter ("bodyLegato"));
    shimmerLegatoParam = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter ("shimmerLegato"));
    bodyVoicingParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter ("bodyVoicing"));
    shimmerVoicingParam = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter ("shimmerVoicing"));

    auto section = std::make_unique<MarovaneSectionParameter> (*this);
    sectionParam = section.get();
    addParameter (section.release());

    {
        const juce::ScopedLock lock (stateLock);
        if (! parameters.state.isValid())
            parameters.state = juce::ValueTree (StateTree::rootType);
        stateChanged();
    }

    if (juce::MessageManager::existsAndIsCurrentThread())
        messageThreadId.store (juce::Thread::getCurrentThreadId());
    messageThreadTick.onTick = [this] { onMessageThreadTick(); };
    messageThreadTick.startTimer (10);

    instanceSync = std::make_unique<InstanceSyncAdapter> (*this);
    instanceSync->restoreModeAfterLoad();

    pushStateToParameters();
    addParameterListeners();

    // A first bank is compiled synchronously, so the audio thread and the
    // editor always find one.
    const auto initialState = getStateCopy();
    storeCompiledBank (std::make_shared<const CompiledSectionBank> (
        marovane::compileSectionBank (initialState, bankSlot.currentVersion(), nullptr)));

    // The MCP bridge is created here, once the state and bank exist.

    generationThread.startThread();

    // The update check starts here.
}

MarovaneProcessor::~MarovaneProcessor()
{
    // The bridge and the sync adapter call back into the state: they go first.
    removeParameterListeners();
    {
        // A host may destroy the plug-in on a thread of its own while the
        // message thread runs the tick or the update: hold it still.
        std::unique_ptr<juce::MessageManagerLock> messageThreadHeld;
        if (! juce::MessageManager::existsAndIsCurrentThread() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            messageThreadHeld = std::make_unique<juce::MessageManagerLock>();
        messageThreadTick.stopTimer();
        cancelPendingUpdate();
    }
    instanceSync.reset();
    generationThread.stopAndWait();
}

void MarovaneProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate.store (newSampleRate);
    // Sounding notes are ended by the next block rather than forgotten here:
    // a note-on without its note-off would hang in the receiving instrument.
    releasePlaybackNotes.store (true);
    releasePreviewNotes.store (true);
    pendingSection.store (-1);
    pendingSwitchPpq.store (-1.0);
}

void MarovaneProcessor::releaseResources()
{
    releasePlaybackNotes.store (true);
    releasePreviewNotes.store (true);
    pendingSection.store (-1);
    pendingSwitchPpq.store (-1.0);
}

bool MarovaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.inputBuses.isEmpty()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

//==============================================================================
void MarovaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A section the host chose through the "Section" parameter becomes the
    // selection before it is saved, as the editor's timer would have made it
    // (the editor may be closed).
    bool hostChoseAnother = false;
    getPlaybackSectionTarget (&hostChoseAnother);
    if (hostChoseAnother)
        syncSelectionFromSectionParameter();

    // The host may ask from a thread of its own. The parameter state copies
    // its tree under its own lock; the record is copied under the state lock
    // and written into that private copy.
    auto tree = parameters.copyState();
    StateTree::replacePersistentState (tree, getStateCopy());
    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void MarovaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::String problem;
    const auto xml = StateTree::readChunkXml (data, (size_t) juce::jmax (0, sizeInBytes), problem);

    if (xml != nullptr && xml->getTagName().equalsIgnoreCase ("Marovane"))
    {
        restoreLegacyXmlState (*xml);
        return;
    }

    if (xml != nullptr)
    {
        const auto tree = juce::ValueTree::fromXml (*xml);
        // A chunk of another product is treated as unreadable.
        if (tree.isValid() && tree.hasType (StateTree::rootType))
        {
            restoreFromTree (tree);
            return;
        }
        problem = "it is not a Marovane state";
    }

    applyLimitedState (PersistentState(), preserveSyncOnRestore.load(),
                       { "The saved state could not be read (" + problem + "); the defaults were loaded." });
}

void MarovaneProcessor::restoreFromTree (juce::ValueTree tree)
{
    // The record is read while the tree is still this call's own; the
    // parameter state then takes the tree without it (the record goes back
    // in when a chunk is made), so no one reads the tree's copy of the
    // record while JUCE's parameter state writes to the tree.
    juce::StringArray dropped;
    auto record = StateTree::readPersistentState (StateTree::findPersistentState (tree), &dropped);
    StateTree::removePersistentStates (tree);
    {
        const EchoGuard guard (*this);
        parameters.replaceState (tree);
    }

    // The rest is what every restore does: take the record (keeping the live
    // sync role once one was chosen), push, regenerate.
    applyLimitedState (std::move (record), preserveSyncOnRestore.load(), std::move (dropped));
}

void MarovaneProcessor::restoreLegacyXmlState (const juce::XmlElement& xml)
{
    juce::StringArray dropped;
    auto record = StateTree::readLegacyXmlState (xml, readSectionsDocument, &dropped);
    applyLimitedState (std::move (record), preserveSyncOnRestore.load(), std::move (dropped));
}

