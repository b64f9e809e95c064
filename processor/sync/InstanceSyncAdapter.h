// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/PersistentState.h"
#include "kit/common/MessageThreadCalls.h"
#include "processor/sync/InstanceSyncCoordinator.h"

#include <memory>

namespace marovane
{

class StateStore;

// The processor's side of leader/follower sync. It owns the coordinator of
// the shared file and gives it an identity, builds the snapshot that a leader
// publishes, merges a snapshot that a follower receives into the state, and
// keeps the chosen role in the state (syncMode, syncInstanceId and the
// pre-follower backup): entering follower mode saves the own state, leaving
// it restores that state.
//
// The live role is the coordinator's mode; the state's syncMode is the stored
// role that the host saves.
//
// It works on the state through the state's store and leaves what follows a
// change of the whole state or of the selection (playback, host parameters,
// recompiles) to its owner.
//
// The operations belong on the message thread, where the coordinator's timer
// runs. The host may call into the processor from threads of its own (state
// restores in particular): such calls are posted to the message thread and
// carried out there, so they never run beside the timer. getMode and
// isOtherLeaderActive answer on any thread.
class InstanceSyncAdapter
{
public:
    using SectionData = SectionMode::SectionData;
    using SectionList = SectionMode::SectionList;

    // What follows a change that sync makes to the state; on the message thread.
    struct Owner
    {
        virtual ~Owner() = default;

        // The store holds a whole new state (a leader's material, or this
        // instance's own state back from before it followed): play it from
        // the start of its section, push the host parameters, recompile.
        virtual void syncReplacedState (const juce::StringArray& notices) = 0;

        // Only the selected section changed, to another of the same sections.
        virtual void syncMovedSelection (int selection) = 0;

        // The role changed without the caller asking on this thread (a call
        // carried over to the message thread, a lost leadership): the host
        // parameters follow, and when keepRole a later state restore keeps it.
        virtual void syncRoleChanged (bool keepRole) = 0;

        // A section the host chose through its "Section" parameter, which
        // nothing has taken in yet (the window that would is closed), becomes
        // the selection: a leader's material is merged only after it, so
        // that it goes into the section the host chose, and a leader's
        // record is written only after it, so that its followers play the
        // section its host chose. Sync itself asks: nothing is reported back.
        virtual void syncTakesHostChoice() = 0;
    };

    // Builds the coordinator with the plug-in's configuration. Calls from
    // other threads go to the message thread through `calls`.
    InstanceSyncAdapter (StateStore& store, Owner& owner, tulvex::MessageThreadCalls& calls);
    InstanceSyncAdapter (StateStore& store, Owner& owner, tulvex::MessageThreadCalls& calls,
                         InstanceSync::CoordinatorConfig config);
    ~InstanceSyncAdapter();

    // The plug-in's shared file under the user's application-data folder, its
    // lock name and timings.
    static InstanceSync::CoordinatorConfig makeCoordinatorConfig();

    InstanceSync::Mode getMode() const;
    bool isOtherLeaderActive() const;

    // A leader republishes at once; returns whether a record was written.
    bool notifyLocalChange();

    // Off, Leader or Follower; false when the role was not taken (no lock in
    // time, another live leader, no writable file): the stored role is then Off.
    bool setMode (InstanceSync::Mode mode);

    // Leadership whatever the file says; a follower's own state comes back first.
    bool takeOverLeadership();

    // Re-enters the role stored in the state (after state restores that do
    // not keep the live role), or Off when it cannot. A stored leader that
    // finds the lock busy, or cannot write its record at that moment, keeps
    // its role and leads once it can.
    void restoreModeAfterLoad();

    // Brings back the state saved when this instance became a follower.
    void restorePreFollowerState();

    // Stores the role (and this instance's id) in the state.
    void storeMode (InstanceSync::Mode mode, bool clearBackup);

    // What a leader publishes: progression, key, scale, tempo text and the
    // sections as portable objects, with the selected section.
    InstanceSync::SharedSnapshot buildSharedSnapshot() const;

    // Merges a leader's snapshot into the state of this follower.
    void applySharedSnapshot (const InstanceSync::SharedSnapshot& snapshot);

    // A payload section over a section of this instance: the portable fields,
    // then the exact texts of name, progression, root key, scale and tempo.
    static SectionData mergeSectionJson (const SectionData& base, const juce::var& sectionJson);

    // Whether two section lists carry the same shared material (bass voicing,
    // legacy voicing, bass motion and base octave are not compared).
    static bool sectionsEqual (const SectionList& a, const SectionList& b);

    // What keeps this instance from leading for good (a lock file of the
    // shared file that cannot be a lock), as a line for the owner's notices:
    // empty while there is no such problem. The count grows with each new
    // problem, so the owner says each once. Message thread.
    juce::String getLockProblemNotice() const;
    std::uint64_t getLockProblemCount() const { return coordinator->getLockProblemCount(); }

    const juce::String& getInstanceId() const { return instanceId; }
    const juce::String& getSessionId() const { return sessionId; }
    InstanceSync::InstanceSyncCoordinator& getCoordinator() { return *coordinator; }

private:
    juce::String ensureInstanceId();
    void onModeChanged (InstanceSync::Mode mode);

    // Carries the call out on the message thread later, while the owner's
    // calls are open.
    void post (std::function<void (InstanceSyncAdapter&)> call);

    StateStore& store;
    Owner& owner;
    tulvex::MessageThreadCalls& calls;
    juce::String instanceId;
    juce::String sessionId;
    std::unique_ptr<InstanceSync::InstanceSyncCoordinator> coordinator;
    bool awaitingLeadership = false; // a restored leader waits for the lock
    bool restoringRole = false;      // restoreModeAfterLoad decides the stored role

    JUCE_DECLARE_NON_COPYABLE (InstanceSyncAdapter)
};

} // namespace marovane
