// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/sync/InstanceSyncAdapter.h"
#include "processor/state/StateStore.h"
#include "processor/exchange/PortableJson.h"
#include "processor/exchange/PortableSections.h"
#include "processor/state/StateTree.h"

namespace marovane
{

using InstanceSync::Mode;
using marovane::PersistentState;

namespace
{
    bool onMessageThread()
    {
        // Without a message manager no timer can run either.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm == nullptr || mm->isThisTheMessageThread();
    }

    // A text of the shared file. Numbers are taken as their text; objects,
    // arrays, booleans and null are not texts and leave the field alone.
    void readText (juce::DynamicObject& object, const char* key, juce::String& target)
    {
        if (! object.hasProperty (key))
            return;

        const auto& value = object.getProperty (key);
        if (value.isString() || value.isInt() || value.isInt64() || value.isDouble())
            target = value.toString();
    }
}

//==============================================================================
InstanceSyncAdapter::InstanceSyncAdapter (StateStore& s, Owner& o, tulvex::MessageThreadCalls& c)
    : InstanceSyncAdapter (s, o, c, makeCoordinatorConfig())
{
}

InstanceSyncAdapter::InstanceSyncAdapter (StateStore& s, Owner& o, tulvex::MessageThreadCalls& c,
                                          InstanceSync::CoordinatorConfig config)
    : store (s)
    , owner (o)
    , calls (c)
{
    instanceId = ensureInstanceId();
    sessionId = instanceId + ":" + juce::Uuid().toString();
    coordinator = std::make_unique<InstanceSync::InstanceSyncCoordinator> (std::move (config), sessionId);

    coordinator->setSnapshotProvider ([this] { return buildSharedSnapshot(); });
    coordinator->setSnapshotApplier ([this] (const InstanceSync::SharedSnapshot& snapshot) { applySharedSnapshot (snapshot); });
    coordinator->setModeListener ([this] (Mode m) { onModeChanged (m); });
    coordinator->setPublishPreparer ([this] { owner.syncTakesHostChoice(); });
}

InstanceSyncAdapter::~InstanceSyncAdapter()
{
    // Torn down from a host thread, the message thread is held still so that
    // no timer callback runs while the coordinator goes.
    const tulvex::MessageThreadHold hold;

    // No mode report may reach the state during shutdown.
    coordinator->setModeListener (nullptr);
    coordinator->stop();
    coordinator.reset();
}

InstanceSync::CoordinatorConfig InstanceSyncAdapter::makeCoordinatorConfig()
{
    InstanceSync::CoordinatorConfig config;
    config.sharedFile = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("TULVEX")
                            .getChildFile ("Marovane")
                            .getChildFile ("leader-sync.json");
    config.lockName = "com.tulvex.marovane.leader-sync";
    config.leaderHeartbeatMs = 2000;
    config.followerPollMs = 100;
    config.leaseMs = 10000;
    config.lockTimeoutMs = 80;
    return config;
}

juce::String InstanceSyncAdapter::getLockProblemNotice() const
{
    const auto& problem = coordinator->getLockProblem();
    if (problem.isEmpty())
        return {};

    // A leader keeps its role but cannot renew its record; anyone else
    // cannot become the leader (a stored leader is then Off).
    const auto consequence = getMode() == Mode::Leader ? juce::String ("the leader's record is not renewed until it is removed")
                                                       : juce::String ("this instance cannot lead. Remove it, then choose Leader again");
    return "Sync: the lock file cannot be used (" + problem + "), so " + consequence + ".";
}

void InstanceSyncAdapter::post (std::function<void (InstanceSyncAdapter&)> call)
{
    // The owner closes its calls before it deletes the adapter: a call that
    // runs finds both whole.
    calls.post ([this, call = std::move (call)] { call (*this); });
}

//==============================================================================
juce::String InstanceSyncAdapter::ensureInstanceId()
{
    juce::String id;
    store.modify ([&id] (PersistentState& state) {
        if (state.syncInstanceId.isEmpty())
            state.syncInstanceId = makeSyncInstanceId();
        id = state.syncInstanceId;
    });
    return id;
}

void InstanceSyncAdapter::storeMode (Mode mode, bool clearBackup)
{
    store.modify ([&] (PersistentState& state) {
        state.syncMode = (int) mode;
        state.syncInstanceId = instanceId;
        if (clearBackup)
            state.preFollowerState = juce::ValueTree();
    });
}

Mode InstanceSyncAdapter::getMode() const
{
    return coordinator->getMode();
}

bool InstanceSyncAdapter::isOtherLeaderActive() const
{
    return coordinator->isOtherLeaderActive();
}

bool InstanceSyncAdapter::notifyLocalChange()
{
    if (! onMessageThread())
    {
        post ([] (InstanceSyncAdapter& a) { a.notifyLocalChange(); });
        return false;
    }

    return coordinator->publishChange();
}

bool InstanceSyncAdapter::setMode (Mode newMode)
{
    if (! onMessageThread())
    {
        post ([newMode] (InstanceSyncAdapter& a) {
            a.setMode (newMode);
            a.owner.syncRoleChanged (false);
        });
        return false;
    }

    const auto current = getMode();
    if (newMode == current)
        return true;

    if (current == InstanceSync::Mode::Follower)
    {
        coordinator->setMode (InstanceSync::Mode::Off);
        restorePreFollowerState();
    }
    else if (current == InstanceSync::Mode::Leader)
    {
        coordinator->setMode (InstanceSync::Mode::Off);
        storeMode (InstanceSync::Mode::Off, true);
    }

    if (newMode == InstanceSync::Mode::Leader)
    {
        const auto ok = coordinator->setMode (InstanceSync::Mode::Leader);
        storeMode (ok ? InstanceSync::Mode::Leader : InstanceSync::Mode::Off, true);
        return ok;
    }

    if (newMode == InstanceSync::Mode::Follower)
    {
        // The own material is kept aside while the leader's is shown: the
        // backup is made of the state it is stored in, in one hold of the
        // lock, so no change made meanwhile is missing from it.
        store.modify ([&] (PersistentState& state) {
            auto own = state;
            own.syncMode = (int) InstanceSync::Mode::Off;
            own.syncInstanceId = instanceId;
            own.preFollowerState = juce::ValueTree();
            state.preFollowerState = StateTree::makePersistentStateTree (own);
            state.syncInstanceId = instanceId;
        });

        coordinator->setMode (InstanceSync::Mode::Follower);
        storeMode (InstanceSync::Mode::Follower, false);
        return true;
    }

    storeMode (InstanceSync::Mode::Off, true);
    return true;
}

void InstanceSyncAdapter::restorePreFollowerState()
{
    const auto backup = store.read ([] (const PersistentState& state) {
        return state.preFollowerState.isValid() ? state.preFollowerState.createCopy() : juce::ValueTree();
    });

    if (! backup.isValid())
    {
        storeMode (InstanceSync::Mode::Off, true);
        return;
    }

    auto restored = StateTree::readPersistentState (backup);
    restored.syncMode = (int) InstanceSync::Mode::Off;
    restored.syncInstanceId = instanceId;
    restored.preFollowerState = juce::ValueTree();
    const auto notices = limitState (restored);
    store.replace (std::move (restored));
    owner.syncReplacedState (notices);
}

bool InstanceSyncAdapter::takeOverLeadership()
{
    if (! onMessageThread())
    {
        post ([] (InstanceSyncAdapter& a) {
            a.takeOverLeadership();
            a.owner.syncRoleChanged (false);
        });
        return false;
    }

    if (getMode() == InstanceSync::Mode::Follower)
    {
        coordinator->setMode (InstanceSync::Mode::Off);
        restorePreFollowerState();
    }

    const auto ok = coordinator->takeOver();
    storeMode (ok ? InstanceSync::Mode::Leader : InstanceSync::Mode::Off, true);
    return ok;
}

void InstanceSyncAdapter::restoreModeAfterLoad()
{
    if (! onMessageThread())
    {
        post ([] (InstanceSyncAdapter& a) {
            a.restoreModeAfterLoad();
            a.owner.syncRoleChanged (a.getMode() != InstanceSync::Mode::Off);
        });
        return;
    }

    // A loaded state may bring its own id.
    instanceId = ensureInstanceId();

    const auto stored = InstanceSync::toMode (store.get (StateFields::syncMode));

    if (stored == InstanceSync::Mode::Off)
    {
        coordinator->setMode (InstanceSync::Mode::Off);
        storeMode (InstanceSync::Mode::Off, true);
        return;
    }

    // A leader that finds the lock busy (another instance writing the file
    // at that moment) or cannot write its record yet keeps its stored role
    // and leads once it can: only another live leader, or a lock file that
    // can never be a lock, rewrites the user's choice, which the host would
    // then save.
    // What the coordinator reports meanwhile is decided here.
    restoringRole = true;
    const auto ok = stored == InstanceSync::Mode::Leader ? coordinator->resumeLeadership() : coordinator->setMode (stored);
    restoringRole = false;
    awaitingLeadership = coordinator->isWaitingToLead();
    const auto kept = ok || awaitingLeadership;
    store.modify ([&] (PersistentState& state) {
        state.syncMode = (int) (kept ? stored : InstanceSync::Mode::Off);
        state.syncInstanceId = instanceId;
        if (! kept)
            state.preFollowerState = juce::ValueTree();
    });
}

void InstanceSyncAdapter::onModeChanged (Mode mode)
{
    if (restoringRole)
        return;

    // A leadership that waited for the lock has begun: the role the state
    // kept is live now, and the host parameters follow.
    if (mode == InstanceSync::Mode::Leader)
    {
        if (awaitingLeadership)
        {
            awaitingLeadership = false;
            owner.syncRoleChanged (true);
        }
        return;
    }

    awaitingLeadership = false;

    // Only a lost leadership (another instance took over, the lease could not
    // be renewed, or a leadership that waited for the lock found another
    // leader) changes the stored role here.
    if (mode != InstanceSync::Mode::Off)
        return;

    bool lost = false;
    store.modify ([&] (PersistentState& state) {
        if (InstanceSync::toMode (state.syncMode) != InstanceSync::Mode::Leader)
            return;

        state.syncMode = (int) InstanceSync::Mode::Off;
        state.syncInstanceId = instanceId;
        state.preFollowerState = juce::ValueTree();
        lost = true;
    });

    if (lost)
        owner.syncRoleChanged (true);
}

//==============================================================================
InstanceSync::SharedSnapshot InstanceSyncAdapter::buildSharedSnapshot() const
{
    const auto state = store.getStateCopy();

    auto* payload = new juce::DynamicObject();
    const juce::var payloadValue (payload);
    payload->setProperty ("progression", state.progression);
    payload->setProperty ("rootKey", state.currentRootKey);
    payload->setProperty ("scale", state.currentScaleName);
    payload->setProperty ("suggestedBpm", state.currentSuggestedBpm);

    // The portable form changes some texts (the combined scale text, the tempo
    // number, the trimmed progression): the plain texts ride along.
    juce::Array<juce::var> sections;
    for (const auto& section : state.sections)
    {
        auto json = writePortableSection (section);
        if (auto* object = json.getDynamicObject())
        {
            object->setProperty ("rootKey", section.rootKey);
            object->setProperty ("scale", section.scale);
            object->setProperty ("suggestedBpm", section.suggestedBpm);
            // The portable form leaves an empty progression out, and a
            // follower keeps what a record leaves out: say it is empty, or the
            // follower would go on playing the chords this section had.
            if (! object->hasProperty ("progression"))
                object->setProperty ("progression", juce::String());
        }
        sections.add (json);
    }
    payload->setProperty ("sections", sections);

    return { clampSelection (state.selectedSectionViewIndex, (int) state.sections.size()), payloadValue };
}

SectionMode::SectionData InstanceSyncAdapter::mergeSectionJson (const SectionData& base, const juce::var& sectionJson)
{
    auto merged = base;
    juce::String error;
    if (! readPortableSection (sectionJson, merged, error))
        merged = base;

    if (auto* object = PortableJson::getObject (sectionJson))
    {
        readText (*object, "name", merged.name);
        readText (*object, "progression", merged.progression);
        readText (*object, "rootKey", merged.rootKey);
        readText (*object, "scale", merged.scale);
        readText (*object, "suggestedBpm", merged.suggestedBpm);
    }
    return merged;
}

bool InstanceSyncAdapter::sectionsEqual (const SectionList& a, const SectionList& b)
{
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto& x = a[i];
        const auto& y = b[i];
        const auto same = x.name == y.name && x.progression == y.progression && x.rootKey == y.rootKey
                          && x.scale == y.scale && x.suggestedBpm == y.suggestedBpm
                          && x.bodyVoicing == y.bodyVoicing && x.shimmerVoicing == y.shimmerVoicing
                          && x.arrangeBassLegato == y.arrangeBassLegato && x.arrangeBodyLegato == y.arrangeBodyLegato
                          && x.arrangeShimmerLegato == y.arrangeShimmerLegato
                          && x.arrangeBassAddOctave == y.arrangeBassAddOctave && x.arrangeBassAddFifth == y.arrangeBassAddFifth
                          && x.arrangeBodyAddRoot == y.arrangeBodyAddRoot && x.arrangeBodyAddFifth == y.arrangeBodyAddFifth
                          && x.arrangeBodyWithShimmer == y.arrangeBodyWithShimmer
                          && x.arrangeShimmerTopNoteEnabled == y.arrangeShimmerTopNoteEnabled
                          && x.arrangeShimmerColorNotesEnabled == y.arrangeShimmerColorNotesEnabled
                          && x.bassOctave == y.bassOctave && x.bodyOctave == y.bodyOctave && x.shimmerOctave == y.shimmerOctave;
        if (! same)
            return false;
    }
    return true;
}

void InstanceSyncAdapter::applySharedSnapshot (const InstanceSync::SharedSnapshot& snapshot)
{
    auto* payload = PortableJson::getObject (snapshot.payload);
    if (payload == nullptr)
        return;

    // What the follower's host chose is its selection before anything of the
    // leader's lands in it.
    owner.syncTakesHostChoice();

    // The leader's material is merged into the current record in one hold of
    // the state lock: an edit that another thread makes meanwhile is neither
    // lost nor reverted, fields that sync does not share included.
    enum class Outcome
    {
        unchanged,
        selectionOnly,
        replaced
    };
    auto outcome = Outcome::unchanged;
    int selection = -1;
    juce::StringArray dropped;

    store.modify ([&] (PersistentState& cur) {
        auto next = cur;
        const auto sectionTemplate = marovane::makeSectionFromState (cur);

        readText (*payload, "progression", next.progression);
        readText (*payload, "rootKey", next.currentRootKey);
        readText (*payload, "scale", next.currentScaleName);
        readText (*payload, "suggestedBpm", next.currentSuggestedBpm);

        bool tookSections = false;
        if (const auto* entries = payload->getProperty ("sections").getArray())
        {
            SectionList merged;
            const auto count = juce::jmin (entries->size(), maxPortableSections);
            for (int i = 0; i < count; ++i)
            {
                const auto& entry = entries->getReference (i);
                if (PortableJson::getObject (entry) == nullptr)
                    continue;

                const auto& base = i < (int) cur.sections.size() ? cur.sections[(size_t) i] : sectionTemplate;
                merged.push_back (mergeSectionJson (base, entry));
            }
            if (entries->size() > maxPortableSections)
                dropped.add ("Kept the first " + juce::String (maxPortableSections) + " of the leader's "
                             + juce::String (entries->size()) + " sections.");

            if (! merged.empty())
            {
                next.sections = std::move (merged);
                const auto k = juce::jlimit (0, (int) next.sections.size() - 1, snapshot.activeSectionIndex);
                next.selectedSectionViewIndex = k;
                marovane::applySectionToState (next, next.sections[(size_t) k]);
                tookSections = true;
            }
        }

        // A leader without sections shares only its chords, key and tempo.
        // The follower keeps its own sections, and the one it has selected
        // is what it plays and saves: that section takes them.
        if (const auto k = clampSelection (next.selectedSectionViewIndex, (int) next.sections.size()); ! tookSections && k >= 0)
        {
            auto& section = next.sections[(size_t) k];
            section.progression = next.progression;
            section.rootKey = next.currentRootKey;
            section.scale = next.currentScaleName;
            section.suggestedBpm = next.currentSuggestedBpm;
        }

        dropped.addArray (marovane::limitState (next));
        next.syncMode = (int) InstanceSync::Mode::Follower;
        next.syncInstanceId = instanceId;

        const auto sameSections = sectionsEqual (cur.sections, next.sections);
        const auto sameHeader = next.progression == cur.progression && next.currentRootKey == cur.currentRootKey
                                && next.currentScaleName == cur.currentScaleName && next.currentSuggestedBpm == cur.currentSuggestedBpm;
        if (sameSections && sameHeader && next.selectedSectionViewIndex == cur.selectedSectionViewIndex
            && next.syncMode == cur.syncMode && next.syncInstanceId == cur.syncInstanceId)
            return;

        selection = next.selectedSectionViewIndex;
        const auto selectionOnly = sameSections && juce::isPositiveAndBelow (selection, (int) next.sections.size())
                                   && [&] {
                                          const auto& s = next.sections[(size_t) selection];
                                          return next.progression == s.progression && next.currentRootKey == s.rootKey
                                                 && next.currentScaleName == s.scale && next.currentSuggestedBpm == s.suggestedBpm;
                                      }();

        outcome = selectionOnly ? Outcome::selectionOnly : Outcome::replaced;
        cur = std::move (next);
    });

    if (outcome == Outcome::selectionOnly)
        owner.syncMovedSelection (selection);
    else if (outcome == Outcome::replaced)
        owner.syncReplacedState (dropped);
}

} // namespace marovane
