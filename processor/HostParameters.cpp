// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/HostParameters.h"
#include "processor/state/StateStore.h"
#include "processor/state/StateTree.h"
#include "engine/records/NameLists.h"

namespace marovane
{

namespace
{
    // The layout parameters' identifiers, in the order of HostParameters::Id.
    constexpr const char* layoutIds[HostParameters::numLayoutParameters] = {
        "syncMode", "outputLayerMode", "bassLegato", "bodyLegato", "shimmerLegato", "bodyVoicing", "shimmerVoicing"
    };

    int indexOf (HostParameters::Id id) { return (int) id; }

    bool onMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout HostParameters::createLayout()
{
    using juce::ParameterID;
    const auto idOf = [] (Id id) { return ParameterID { layoutIds[indexOf (id)], 1 }; };

    juce::AudioProcessorValueTreeState::ParameterLayout parameters;
    parameters.add (std::make_unique<juce::AudioParameterChoice> (idOf (Id::syncMode), "Sync Mode",
                                                                  juce::StringArray { "Off", "Leader", "Follower" }, 0));
    parameters.add (std::make_unique<juce::AudioParameterChoice> (idOf (Id::outputLayerMode), "Output Layer",
                                                                  SectionMode::outputLayerModeNames(), 0));
    parameters.add (std::make_unique<juce::AudioParameterBool> (idOf (Id::bassLegato), "Bass Legato", false));
    parameters.add (std::make_unique<juce::AudioParameterBool> (idOf (Id::bodyLegato), "Body Legato", true));
    parameters.add (std::make_unique<juce::AudioParameterBool> (idOf (Id::shimmerLegato), "Shimmer Legato", true));
    parameters.add (std::make_unique<juce::AudioParameterChoice> (idOf (Id::bodyVoicing), "Body Voicing",
                                                                  SectionMode::voicingNames(), SectionMode::defaultVoicingIndex));
    parameters.add (std::make_unique<juce::AudioParameterChoice> (idOf (Id::shimmerVoicing), "Shimmer Voicing",
                                                                  SectionMode::voicingNames(), SectionMode::defaultVoicingIndex));
    return parameters;
}

HostParameters::HostParameters (juce::AudioProcessor& p, const StateStore& s, Owner& o)
    : processor (p)
    , store (s)
    , owner (o)
    , state (p, nullptr, StateTree::rootType, createLayout())
{
    for (int i = 0; i < numLayoutParameters; ++i)
    {
        layout[(size_t) i] = state.getParameter (layoutIds[i]);
        pending[(size_t) i].store (-1);
    }

    auto sectionParameter = std::make_unique<MarovaneSectionParameter> (s);
    section = sectionParameter.get();
    processor.addParameter (sectionParameter.release());

    if (! state.state.isValid())
        state.state = juce::ValueTree (StateTree::rootType);

    if (onMessageThread())
        messageThreadId.store (juce::Thread::getCurrentThreadId());
}

HostParameters::~HostParameters()
{
    stopListening();
}

void HostParameters::startListening()
{
    for (auto* parameter : layout)
        parameter->addListener (this);
}

void HostParameters::stopListening()
{
    for (auto* parameter : layout)
        parameter->removeListener (this);
}

//==============================================================================
void HostParameters::parameterValueChanged (int parameterIndex, float newValue)
{
    for (int i = 0; i < numLayoutParameters; ++i)
    {
        const auto* parameter = layout[(size_t) i];
        if (parameter->getParameterIndex() == parameterIndex)
        {
            hostChanged (i, parameter->convertFrom0to1 (newValue));
            return;
        }
    }
}

void HostParameters::parameterChanged (const juce::String& parameterID, float newValue)
{
    for (int i = 0; i < numLayoutParameters; ++i)
    {
        if (parameterID == layoutIds[i])
        {
            hostChanged (i, newValue);
            return;
        }
    }
}

void HostParameters::hostChanged (int index, float newValue)
{
    const auto thisThread = juce::Thread::getCurrentThreadId();

    // The echo of the processor's own push arrives synchronously on the
    // pushing thread.
    if (pushingThread.load() == thisThread)
        return;

    pending[(size_t) index].store ((int) std::lroundf (newValue));
    if (processor.isNonRealtime())
        changesForProcessCall.store (true);

    if (thisThread == messageThreadId.load())
        triggerAsyncUpdate();
    else
        changesWaiting.store (true);
}

int HostParameters::peekHostChange (Id id) const
{
    return pending[(size_t) indexOf (id)].load();
}

void HostParameters::settleHostChange (Id id, int appliedValue)
{
    pending[(size_t) indexOf (id)].compare_exchange_strong (appliedValue, -1);
}

void HostParameters::applyReceivedChanges()
{
    changesWaiting.store (false);
    changesForProcessCall.store (false);
    handleAsyncUpdate();
}

void HostParameters::applyWaitingHostChanges()
{
    messageThreadId.store (juce::Thread::getCurrentThreadId());

    if (changesWaiting.exchange (false))
    {
        triggerAsyncUpdate();
        handleUpdateNowIfNeeded();
    }
}

void HostParameters::applyHostChangesForProcessCall (bool isNonRealtime)
{
    if (changesForProcessCall.exchange (false) && isNonRealtime)
        handleAsyncUpdate();
}

void HostParameters::handleAsyncUpdate()
{
    // One application at a time: an offline block or a save that applies
    // host changes waits for one under way on the message thread. It waits
    // for the changes to the state alone, never for a call into the host or
    // another process's lock, which follow once the lock is released.
    for (int pass = 0; pass < 2; ++pass)
    {
        {
            const std::lock_guard<std::recursive_mutex> lock (applyLock);
            owner.applyHostChanges (*this);
        }

        if (! owner.followHostChanges (*this))
            return;
    }
}

//==============================================================================
HostParameters::EchoGuard::EchoGuard (HostParameters& owner)
    : parameters (owner)
    , lock (owner.pushLock)
    , previous (owner.pushingThread.exchange (juce::Thread::getCurrentThreadId()))
{
}

HostParameters::EchoGuard::~EchoGuard()
{
    parameters.pushingThread.store (previous);
}

void HostParameters::push (int syncMode)
{
    const EchoGuard guard (*this);
    pushLayout (syncMode);
    followSelection();
}

void HostParameters::pushLayout (int syncMode)
{
    // A host change that waits to be applied is newer than the state: the
    // parameter keeps it. Set back to the state's value, the host would hear
    // that value (a VST3 host hands it back as its own change in the next
    // process call) and the host's change would be lost.
    const auto waits = [this] (Id id) { return pending[(size_t) indexOf (id)].load() >= 0; };

    const auto pushIndex = [this, waits] (Id id, int value) {
        if (waits (id))
            return;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (layout[(size_t) indexOf (id)]))
        {
            const auto target = value < 0 ? 0 : juce::jmin (value, choice->choices.size() - 1);
            if (choice->getIndex() != target)
                *choice = target;
        }
    };

    const auto pushSwitch = [this, waits] (Id id, bool value) {
        if (waits (id))
            return;
        if (auto* toggle = dynamic_cast<juce::AudioParameterBool*> (layout[(size_t) indexOf (id)]); toggle != nullptr && toggle->get() != value)
            *toggle = value;
    };

    const EchoGuard guard (*this);
    const auto record = store.read ([] (const PersistentState& s) {
        struct
        {
            int outputLayerMode;
            bool bassLegato, bodyLegato, shimmerLegato;
            int bodyVoicing, shimmerVoicing;
        } layoutFields { s.outputLayerMode, s.bassLegato, s.bodyLegato, s.shimmerLegato, s.bodyVoicing, s.shimmerVoicing };
        return layoutFields;
    });

    pushIndex (Id::syncMode, syncMode);
    pushIndex (Id::outputLayerMode, record.outputLayerMode);
    pushSwitch (Id::bassLegato, record.bassLegato);
    pushSwitch (Id::bodyLegato, record.bodyLegato);
    pushSwitch (Id::shimmerLegato, record.shimmerLegato);
    pushIndex (Id::bodyVoicing, record.bodyVoicing);
    pushIndex (Id::shimmerVoicing, record.shimmerVoicing);
}

//==============================================================================
std::uint64_t HostParameters::nextAgreement (std::uint64_t word, std::uint64_t count, int section)
{
    return ((word >> 32) + 1) << 32 | count << 16 | (std::uint64_t) (std::uint16_t) (section + 1);
}

void HostParameters::beginSectionMove()
{
    auto before = agreement.load();
    while (! agreement.compare_exchange_weak (before, nextAgreement (before, movingCount, agreedSection (before))))
    {
    }
}

void HostParameters::followSelection()
{
    // One naming at a time: each reads the selection after the move that
    // asked for it, so the last one to run names the latest.
    const std::lock_guard<std::recursive_mutex> lock (pushLock);

    const auto [count, selection] = store.sectionChoice();
    const auto steps = juce::jmax (1, count);
    auto agreed = selection;
    if (selection >= 0)
    {
        // The steps of the count read with the selection: the value is the
        // one that count's readers take for it.
        const auto target = steps > 1 ? (float) juce::jmin (selection, steps - 1) / (float) (steps - 1) : 0.0f;
        if (std::abs (section->getValue() - target) >= 1.0e-6f)
            section->setValueNotifyingHost (target);
    }
    else
    {
        // No section is selected (a state that chose none), and the parameter
        // is left where it was: what it names now is no choice of the host's,
        // only what it named before the state came.
        agreed = MarovaneSectionParameter::indexForValue (section->getValue(), steps);
    }

    auto before = agreement.load();
    while (! agreement.compare_exchange_weak (before, nextAgreement (before, countField (count), agreed)))
    {
    }
}

void HostParameters::agreeOnSection (std::uint64_t before, int index, int sectionCount)
{
    agreement.compare_exchange_strong (before, nextAgreement (before, countField (sectionCount), index));
}

} // namespace marovane
