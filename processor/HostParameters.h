// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "processor/MarovaneSectionParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace marovane
{

struct PersistentState;
class StateStore;

// The plug-in's host parameters: the seven layout parameters in the value
// tree state "MarovaneState" and the "Section" parameter after them.
//
// Host changes of the layout parameters arrive on any thread. Each is kept as
// a pending whole value and applied on the message thread by the owner's
// applyHostChanges; while the host plays they arrive inside the process call
// on the audio thread, where they are only stored (posting the asynchronous
// update from there would allocate and lock in the message queue) and the
// message thread's tick picks them up. Rendering offline, the next block
// applies them at the latest, so a change plays from the same block on every
// host; a save applies every change received before it, on the saving thread.
//
// The state is pushed to the host with its echo ignored: the values the
// parameters send back while the push runs are not taken as host changes.
//
// A host change is the value the host's call set, as the parameter reports it
// to its own listeners. The value tree state tells its listeners the value the
// parameter holds by the time they are called instead, and a push on the
// message thread can land between the host's call setting the value on its
// thread and that report: the host's choice would be lost, and the pushed
// value taken for the host's.
class HostParameters : private juce::AudioProcessorParameter::Listener
    , private juce::AsyncUpdater
{
public:
    enum class Id
    {
        syncMode,
        outputLayerMode,
        bassLegato,
        bodyLegato,
        shimmerLegato,
        bodyVoicing,
        shimmerVoicing
    };
    static constexpr int numLayoutParameters = 7;

    // What the owner does with the host's changes, on the message thread (or
    // in an offline process call, or a save). applyHostChanges runs while no
    // other application does, and changes the state only; then, with the
    // next application free to run, followHostChanges does what it left to
    // do that calls into the host or waits for another process (a push, whose
    // handler in the host may wait for a save on another thread; a sync
    // role). When that answers true, the changes are applied once more: some
    // waited for what it did (legato while the sync role changes).
    struct Owner
    {
        virtual ~Owner() = default;
        virtual void applyHostChanges (HostParameters& parameters) = 0;
        virtual bool followHostChanges (HostParameters& parameters) = 0;
    };

    HostParameters (juce::AudioProcessor& processor, const StateStore& store, Owner& owner);
    ~HostParameters() override;

    // Listening to the host, from the end of construction to the start of
    // teardown.
    void startListening();
    void stopListening();

    // The host value of a layout parameter that waits to be applied, as a
    // whole number, or -1 when none does. It keeps waiting (and no push sets
    // the parameter over it) until applyHostChanges settles it once the state
    // holds it; a newer value that arrived meanwhile waits on.
    int peekHostChange (Id id) const;
    void settleHostChange (Id id, int appliedValue);

    // Message thread, every few milliseconds: applies host changes that
    // arrived on other threads.
    void applyWaitingHostChanges();

    // The process call, rendering offline: applies the changes that arrived
    // for it (waiting for an application under way on the message thread).
    void applyHostChangesForProcessCall (bool isNonRealtime);

    // Stops a pending asynchronous application (teardown).
    void cancelPendingApplication() { cancelPendingUpdate(); }

    // Applies every change received so far, now, on the calling thread (a
    // save, which must keep them, on whatever thread the host saves).
    void applyReceivedChanges();

    // Sets every layout parameter that differs from the state (with the given
    // live sync role) and the "Section" parameter from the selection; the
    // echo is ignored. For a state that was replaced or a section applied.
    // The state is read under the push lock, so pushes on two threads (the
    // message thread, an offline process call) never leave a parameter at a
    // value older than the state's.
    void push (int syncMode);

    // The layout parameters alone, for a change of one of them. The "Section"
    // parameter is left as it is: it may name a section the host has chosen
    // since the selection was last pushed, and a change of another parameter
    // must not take that choice back.
    void pushLayout (int syncMode);

    // While one of these lives, parameter changes on this thread are taken as
    // the echo of the processor's own doing (a push, a restored tree).
    class EchoGuard
    {
    public:
        explicit EchoGuard (HostParameters& owner);
        ~EchoGuard();

    private:
        HostParameters& parameters;
        std::lock_guard<std::recursive_mutex> lock;
        juce::Thread::ThreadID previous;
    };

    //==============================================================================
    // The "Section" parameter

    MarovaneSectionParameter& sectionParameter() const { return *section; }

    // A move of the processor's own is about to change the number of
    // sections or the selection (a list stored, a section selected, a state
    // replaced): until followSelection, no reader takes the parameter's value
    // for the host's choice.
    void beginSectionMove();

    // The selection the processor moved, named to the host. The state's
    // selection and section count move first and the parameter a moment
    // later: until then the two differ, and that is not the host choosing
    // the section the parameter still names (nor, while the count has
    // changed, the one its old value names among the new steps). So the
    // parameter and the selection keep what they last agreed on, in one word
    // (see below). The selection is read when it is named: of two moves on
    // two threads, the later one names what both left.
    void followSelection();

    // What the parameter and the selection last agreed on, in one word: the
    // section, the number of sections the parameter's value was set for, and
    // a count that grows with every agreement. A parameter that still names
    // the agreed section was not moved by the host. A reader takes the word
    // before the parameter's value and the state's section count and
    // selection (followSelection stores it after both), and again after
    // them: when it is the same and made for the count the reader saw, what
    // it read is either agreed or the host's choice, never a move of the
    // processor's half done.
    std::uint64_t sectionAgreement() const { return agreement.load(); }
    static int agreedSection (std::uint64_t word) { return (int) (word & 0xffff) - 1; }
    static bool agreedFor (std::uint64_t word, int sectionCount) { return ((word >> 16) & 0xffff) == countField (sectionCount); }

    // The selection was found at, or taken from, the section the parameter
    // names among sectionCount steps: they agree on index now, unless the
    // agreement changed since the word before was read.
    void agreeOnSection (std::uint64_t before, int index, int sectionCount);

    juce::AudioProcessorValueTreeState& valueTreeState() { return state; }

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // A host change of a layout parameter, as its whole value (any thread).
    void parameterChanged (const juce::String& parameterID, float newValue);

private:
    void handleAsyncUpdate() override;

    // A layout parameter's report of a value set (normalised), on the
    // setting thread.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    // The host changed the layout parameter at this index to a whole value.
    void hostChanged (int index, float newValue);

    // The section count as the agreement word keeps it; movingCount while a
    // move is under way, which no count equals.
    static constexpr std::uint64_t movingCount = 0xffff;
    static std::uint64_t countField (int sectionCount) { return (std::uint64_t) juce::jlimit (0, (int) movingCount - 1, sectionCount); }
    static std::uint64_t nextAgreement (std::uint64_t word, std::uint64_t count, int section);

    juce::AudioProcessor& processor;
    const StateStore& store;
    Owner& owner;
    juce::AudioProcessorValueTreeState state;
    std::array<juce::RangedAudioParameter*, numLayoutParameters> layout {};
    MarovaneSectionParameter* section = nullptr;
    std::atomic<std::uint64_t> agreement { movingCount << 16 }; // agreements << 32 | section count << 16 | (section + 1)

    std::array<std::atomic<int>, numLayoutParameters> pending;
    std::atomic<bool> changesWaiting { false };        // stored on a thread other than the message thread
    std::atomic<bool> changesForProcessCall { false }; // stored while rendering offline
    std::recursive_mutex applyLock;                    // one application at a time (a save inside one may ask again); never taken in real time
    std::atomic<juce::Thread::ThreadID> messageThreadId { nullptr };

    std::recursive_mutex pushLock; // one push or restore at a time
    std::atomic<juce::Thread::ThreadID> pushingThread { nullptr };

    JUCE_DECLARE_NON_COPYABLE (HostParameters)
};

} // namespace marovane
