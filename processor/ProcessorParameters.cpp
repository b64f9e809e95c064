// SPDX-License-Identifier: GPL-3.0-or-later
//
// Host parameters: host changes arrive on any thread and are applied on the
// message thread; state changes are pushed to the host with their echo
// ignored.
//
// While the host plays, its changes arrive inside the process call on the
// audio thread. There they are only stored (posting the asynchronous update
// from there would allocate and lock in the message queue); the message
// thread's tick finds them and runs the update.

#include "processor/sync/InstanceSyncAdapter.h"
#include "processor/MarovaneProcessor.h"
#include "engine/records/NameLists.h"

using namespace marovane;

namespace
{
    // Layout identifiers in the order of the pending-value slots.
    const char* const parameterIds[] = { "syncMode", "outputLayerMode", "bassLegato", "bodyLegato",
                                         "shimmerLegato", "bodyVoicing", "shimmerVoicing" };

    enum PendingSlot { syncSlot, outputLayerSlot, bassLegatoSlot, bodyLegatoSlot, shimmerLegatoSlot, bodyVoicingSlot, shimmerVoicingSlot };

    int mapVoicing (int value) { return value <= 6 ? value : 2; }
}

juce::AudioProcessorValueTreeState::ParameterLayout MarovaneProcessor::createParameterLayout()
{
    using juce::ParameterID;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterChoice> (ParameterID { "syncMode", 1 }, "Sync Mode",
                                                              juce::StringArray { "Off", "Leader", "Follower" }, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (ParameterID { "outputLayerMode", 1 }, "Output Layer",
                                                              SectionMode::outputLayerModeNames(), 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { "bassLegato", 1 }, "Bass Legato", false));
    layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { "bodyLegato", 1 }, "Body Legato", true));
    layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { "shimmerLegato", 1 }, "Shimmer Legato", true));
    layout.add (std::make_unique<juce::AudioParameterChoice> (ParameterID { "bodyVoicing", 1 }, "Body Voicing",
                                                              SectionMode::voicingNames(), 2));
    layout.add (std::make_unique<juce::AudioParameterChoice> (ParameterID { "shimmerVoicing", 1 }, "Shimmer Voicing",
                                                              SectionMode::voicingNames(), 2));
    return layout;
}

void MarovaneProcessor::addParameterListeners()
{
    for (const auto* id : parameterIds)
        parameters.addParameterListener (id, this);
}

void MarovaneProcessor::removeParameterListeners()
{
    for (const auto* id : parameterIds)
        parameters.removeParameterListener (id, this);
}

void MarovaneProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    const auto thisThread = juce::Thread::getCurrentThreadId();

    // The echo of the processor's own push arrives synchronously on the
    // pushing thread.
    if (parameterPushThread.load() == thisThread)
        return;

    for (int slot = 0; slot < (int) std::size (parameterIds); ++slot)
    {
        if (parameterID == parameterIds[slot])
        {
            pendingParameterValues[slot].store ((int) std::lroundf (newValue));
            // Rendering offline, the next block applies it at the latest,
            // whichever thread it came from, so a change plays from the same
            // block on every host; the message thread does when it comes first.
            if (isNonRealtime())
                parameterChangesForProcessCall.store (true);

            if (thisThread == messageThreadId.load())
                triggerAsyncUpdate();
            else
                parameterChangesWaiting.store (true);
            return;
        }
    }
}

void MarovaneProcessor::onMessageThreadTick()
{
    messageThreadId.store (juce::Thread::getCurrentThreadId());

    if (parameterChangesWaiting.exchange (false))
    {
        triggerAsyncUpdate();
        handleUpdateNowIfNeeded();
    }

    bankSlot.releaseRetired();
}

void MarovaneProcessor::handleAsyncUpdate()
{
    // One application at a time: an offline block that applies host changes
    // waits for one under way on the message thread.
    const std::lock_guard<std::mutex> lock (parameterApplyLock);

    const auto take = [this] (int slot) { return pendingParameterValues[slot].exchange (-1); };

    if (const auto v = take (syncSlot); v >= 0)
    {
        const auto mode = InstanceSync::toMode (v);
        preserveSyncOnRestore.store (true);
        if (instanceSync != nullptr)
            instanceSync->setMode (mode);
        else
            modifyState ([&] (PersistentState& s) { s.syncMode = mode; });
        pushStateToParameters();
    }

    if (const auto v = take (outputLayerSlot); v >= 0)
    {
        const auto mode = v <= 6 ? v : 0;
        modifyState ([&] (PersistentState& s) { s.outputLayerMode = mode; });
        pushStateToParameters();
    }

    const auto isFollower = getSyncMode() == InstanceSync::Follower;
    bool refused = false;

    const auto applyOrRefuse = [&] (int slot, auto&& change)
    {
        const auto v = take (slot);
        if (v < 0)
            return;
        if (isFollower)
        {
            refused = true;
            return;
        }
        modifyState ([&] (PersistentState& s) { change (s, v); });
        regenerate();
        pushStateToParameters();
    };

    applyOrRefuse (bassLegatoSlot, [] (PersistentState& s, int v) { s.bassLegato = v >= 1; });
    applyOrRefuse (bodyLegatoSlot, [] (PersistentState& s, int v) { s.bodyLegato = v >= 1; });
    applyOrRefuse (shimmerLegatoSlot, [] (PersistentState& s, int v) { s.shimmerLegato = v >= 1; });
    applyOrRefuse (bodyVoicingSlot, [] (PersistentState& s, int v) { s.bodyVoicing = s.inversionType = mapVoicing (v); });
    applyOrRefuse (shimmerVoicingSlot, [] (PersistentState& s, int v) { s.shimmerVoicing = mapVoicing (v); });

    // A follower's shared material comes from its leader: put the host's
    // controls back to the state's values.
    if (refused)
        pushStateToParameters();
}

void MarovaneProcessor::pushStateToParameters()
{
    const auto snapshot = getStateCopy();
    const auto syncMode = getSyncMode();

    const auto pushChoice = [] (juce::AudioParameterChoice* parameter, int value)
    {
        if (parameter == nullptr)
            return;
        const auto target = value < 0 ? 0 : juce::jmin (value, parameter->choices.size() - 1);
        if (parameter->getIndex() != target)
            *parameter = target;
    };

    const auto pushBool = [] (juce::AudioParameterBool* parameter, bool value)
    {
        if (parameter != nullptr && parameter->get() != value)
            *parameter = value;
    };

    const EchoGuard guard (*this);

    pushChoice (syncModeParam, syncMode);
    pushChoice (outputLayerModeParam, snapshot.outputLayerMode);
    pushBool (bassLegatoParam, snapshot.bassLegato);
    pushBool (bodyLegatoParam, snapshot.bodyLegato);
    pushBool (shimmerLegatoParam, snapshot.shimmerLegato);
    pushChoice (bodyVoicingParam, snapshot.bodyVoicing);
    pushChoice (shimmerVoicingParam, snapshot.shimmerVoicing);

    setActiveSectionParameter (snapshot.selectedSectionViewIndex);
}

int MarovaneProcessor::activeSectionIndexFromParameter() const
{
    if (sectionParam == nullptr)
        return -1;
    return MarovaneSectionParameter::indexForValue (sectionParam->getValue(), sectionParam->getNumSteps());
}

void MarovaneProcessor::setActiveSectionParameter (int index)
{
    if (sectionParam == nullptr || index < 0)
        return;

    const auto steps = sectionParam->getNumSteps();
    const auto target = steps > 1 ? (float) juce::jmin (index, steps - 1) / (float) (steps - 1) : 0.0f;
    if (std::abs (sectionParam->getValue() - target) >= 1.0e-6f)
        sectionParam->setValueNotifyingHost (target);
}

bool MarovaneProcessor::syncSelectionFromSectionParameter()
{
    const auto fromParameter = activeSectionIndexFromParameter();
    if (fromParameter < 0)
        return false;

    bool changed = false;
    {
        const juce::ScopedLock lock (stateLock);
        const auto count = (int) state.sections.size();
        if (count >= 1)
        {
            const auto index = juce::jmin (fromParameter, count - 1);
            if (index != state.selectedSectionViewIndex)
            {
                state.selectedSectionViewIndex = index;
                stateChanged();
                changed = true;
            }
        }
    }

    if (! changed)
        return false;

    dropQueuedSectionSwitch();
    notifySync();
    return true;
}
