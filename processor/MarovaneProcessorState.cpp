// SPDX-License-Identifier: GPL-3.0-or-later
//
// The state operations: each changes the record through the store (which
// takes the lock), then runs its follow-ups after the lock is released, so no
// compile, host notification or sync call happens while it is held.
//
// The record is written into the host's state tree only when the host asks
// for the chunk: edits never touch the tree, which JUCE's parameter state
// also writes on its own thread.

#include "processor/MarovaneProcessor.h"
#include "engine/records/NameLists.h"
#include "processor/exchange/PortableJson.h"

#include <algorithm>

using namespace marovane;

namespace F = marovane::StateFields;

//==============================================================================
// Follow-ups

void MarovaneProcessor::regenerate()
{
    bankSlot.markChanged();
    generationThread.wakeUp();
}

void MarovaneProcessor::notifySync()
{
    if (instanceSync != nullptr)
        instanceSync->notifyLocalChange();
}

void MarovaneProcessor::reportToSync()
{
    // The host changes the state from threads of its own (a save, an offline
    // process call), where nothing may be posted: the tick reports it.
    if (juce::MessageManager::existsAndIsCurrentThread())
        notifySync();
    else
        syncReportWaiting = true;
}

void MarovaneProcessor::pushStateToParameters()
{
    parameters.push (getSyncMode());
}

void MarovaneProcessor::pushLayoutToParameters()
{
    parameters.pushLayout (getSyncMode());
}

void MarovaneProcessor::followLayout()
{
    // Set off the message thread, a parameter reaches a VST3 host only with
    // the next process call, which a stopped host may not make: the host's
    // changes applied by a save on its own thread are pushed from the tick.
    if (juce::MessageManager::existsAndIsCurrentThread())
        pushLayoutToParameters();
    else
        layoutPushWaiting = true;
}

void MarovaneProcessor::follow (FollowUps followUps)
{
    if (followUps.layout)
        followLayout();
    if (followUps.sync)
        reportToSync();
}

namespace
{
// Every whole state (restores, imports, sync, leaving follower mode) keeps
// the same bounds as the edits. The selected section is what plays and what
// the window shows, so it is what an edit starts from: a state whose edited
// fields say something else (written by hand, or saved while the selection
// was on its way) takes the section's. Without sections the edited fields
// are all there is.
juce::StringArray settleReplacement (PersistentState& next)
{
    auto notices = limitState (next);
    if (juce::isPositiveAndBelow (next.selectedSectionViewIndex, (int) next.sections.size()))
        applySectionToState (next, next.sections[(size_t) next.selectedSectionViewIndex]);
    return notices;
}

// The instance's live sync role, id and backup stay those of the state
// replaced (taken in the hold of the lock that replaces it).
void keepLiveSyncData (PersistentState& next, const PersistentState& replaced, int liveMode)
{
    next.syncMode = liveMode;
    next.syncInstanceId = replaced.syncInstanceId;
    next.preFollowerState = replaced.preFollowerState.isValid() ? replaced.preFollowerState.createCopy() : juce::ValueTree();
}
} // namespace

void MarovaneProcessor::replaceState (PersistentState newState, bool keepLiveSync, juce::StringArray notices)
{
    notices.addArray (settleReplacement (newState));

    // One hold of the lock: the live sync data taken is the data replaced.
    const auto liveMode = keepLiveSync ? getSyncMode() : 0;
    parameters.beginSectionMove();
    store.modify ([&] (PersistentState& state) {
        if (keepLiveSync)
            keepLiveSyncData (newState, state, liveMode);
        state = std::move (newState);
    });

    finishStateReplacement (keepLiveSync, notices);
}

juce::Result MarovaneProcessor::importProjectIntoState (const juce::var& project, PortableImport how)
{
    // Made of the state as it is, in the hold of the lock that stores it:
    // nothing changed meanwhile (a save or an offline block applying the
    // host's changes, on their threads) is written over by an older copy.
    const auto liveMode = getSyncMode();
    auto result = juce::Result::ok();
    juce::StringArray notices;
    std::optional<ReplacedSections> replaced;
    int selectionBefore = -1;

    // A project that a change replaced is set back as it was held only over
    // the very sections that change left (their order and identities; what
    // they hold may have changed since): after another change of the list,
    // or a restored state, it is a project like any other.
    const auto settingBack = [this, &project] (const SectionList& held) -> const ReplacedSections* {
        const auto sameSections = [&held] (const SectionList& left) {
            return std::equal (held.begin(), held.end(), left.begin(), left.end(),
                               [] (const SectionData& a, const SectionData& b) { return a.id == b.id; });
        };
        for (const auto& change : replacedSections)
            if (PortableJson::isSameJson (project, change.project) && sameSections (change.after))
                return &change;
        return nullptr;
    };

    store.modify (
        [&] (PersistentState& state) {
            auto next = state;
            result = marovane::importPortableProject (project, next, how, how == PortableImport::overHeldSections ? settingBack (state.sections) : nullptr);
            if (result.failed())
                return;

            notices = settleReplacement (next);
            keepLiveSyncData (next, state, liveMode);
            if (how == PortableImport::overHeldSections)
            {
                replaced = ReplacedSections { {}, state.sections, {} };
                selectionBefore = state.selectedSectionViewIndex;
            }
            parameters.beginSectionMove();
            state = std::move (next);
        },
        [&] (const PersistentState& settled) {
            // The sections as stored, with their identities.
            if (replaced.has_value())
                replaced->after = settled.sections;
        });

    if (result.failed())
        return result;

    if (replaced.has_value())
    {
        PersistentState before;
        before.sections = replaced->before;
        before.selectedSectionViewIndex = selectionBefore;
        replaced->project = marovane::exportPortableProject (before);
        replacedSections.push_front (std::move (*replaced));
        if (replacedSections.size() > replacedSectionsKept)
            replacedSections.pop_back();
    }

    finishStateReplacement (true, notices);
    return result;
}

void MarovaneProcessor::finishStateReplacement (bool keepLiveSync, const juce::StringArray& notices)
{
    playback.restartSection();
    reportInputNotice (notices);

    if (instanceSync != nullptr && ! keepLiveSync)
    {
        instanceSync->restoreModeAfterLoad();
        if (instanceSync->getMode() != InstanceSync::Mode::Off)
            keepLiveSyncOnRestore.store (true);
    }

    pushStateToParameters();
    regenerate();
    notifySync();
}

void MarovaneProcessor::reportInputNotice (const juce::StringArray& lines)
{
    if (lines.isEmpty())
        return;
    {
        const std::lock_guard<std::mutex> lock (noticeLock);
        lastInputNotice = lines.joinIntoString ("\n");
    }
    inputNoticeCount.fetch_add (1);
}

juce::String MarovaneProcessor::getLastInputNotice() const
{
    const std::lock_guard<std::mutex> lock (noticeLock);
    return lastInputNotice;
}

//==============================================================================
// Whole state and sections

MarovaneProcessor::SectionData MarovaneProcessor::getCurrentSection() const
{
    return makeSectionFromState (store.getStateCopy());
}

MarovaneProcessor::SectionList MarovaneProcessor::getSections() const
{
    return store.read ([] (const PersistentState& s) { return s.sections; });
}

int MarovaneProcessor::getNumSections() const
{
    // Kept outside the lock with every change: the host's "Section"
    // parameter reads it on any thread, the audio thread included.
    return store.sectionChoice().count;
}

void MarovaneProcessor::setSections (const SectionList& sections, bool regenerateBank)
{
    moveSelection (
        [&sections] (SectionList& list, int&) {
            list = sections;
        },
        regenerateBank);
}

int MarovaneProcessor::getSelectedSectionViewIndex() const
{
    return store.read ([] (const PersistentState& s) { return clampSelection (s.selectedSectionViewIndex, (int) s.sections.size()); });
}

std::pair<MarovaneProcessor::SectionList, int> MarovaneProcessor::getSectionsAndSelection() const
{
    return store.read ([] (const PersistentState& s) {
        return std::make_pair (s.sections, clampSelection (s.selectedSectionViewIndex, (int) s.sections.size()));
    });
}

int MarovaneProcessor::getActiveSectionIndex() const
{
    if (playback.isHostPlaying() && playback.playingSection() >= 0)
        return playback.playingSection();

    // Not playing: the section that playback would pick now.
    return getPlaybackSectionTarget (nullptr);
}

int MarovaneProcessor::getPlaybackSectionTarget (bool* immediate) const
{
    if (immediate != nullptr)
        *immediate = false;

    // Count and selection come from one atomic word, and the parameter is
    // read with that count: no lock, no section list. The agreement of the
    // two is read around them (see HostParameters::sectionAgreement): a
    // selection or a section count the processor is moving, which the
    // parameter has not followed yet, is never taken for the host's choice
    // of the section the parameter's value names. While a move is under way
    // the selection plays on; a host's choice is found by the next call.
    const auto agreement = parameters.sectionAgreement();
    const auto value = parameters.sectionParameter().getValue();
    const auto [count, selection] = store.sectionChoice();
    const auto settled = parameters.sectionAgreement() == agreement && HostParameters::agreedFor (agreement, count);

    if (count == 0)
        return -1;

    const auto fromParameter = MarovaneSectionParameter::indexForValue (value, count);
    if (! settled || fromParameter < 0 || fromParameter > count - 1 || fromParameter == selection
        || fromParameter == HostParameters::agreedSection (agreement) || (selection < 0 && fromParameter < 1))
        return selection;

    if (immediate != nullptr)
        *immediate = true;
    return fromParameter;
}

bool MarovaneProcessor::syncSelectionFromSectionParameter()
{
    FollowUps followUps;
    const auto taken = takeHostSectionChoice (followUps);
    follow (followUps);
    return taken;
}

bool MarovaneProcessor::takeHostSectionChoice (FollowUps& followUps)
{
    // A host may save on a thread of its own while the message thread moves
    // the selection or changes the number of sections: a parameter that
    // still names the section it agreed on, or whose value was set for
    // another count, is the processor's move under way, not the host's
    // choice, and taking it would put another selection in place for good.
    const auto agreement = parameters.sectionAgreement();
    const auto value = parameters.sectionParameter().getValue();
    const auto count = store.sectionChoice().count;
    const auto fromParameter = MarovaneSectionParameter::indexForValue (value, juce::jmax (1, count));
    if (! HostParameters::agreedFor (agreement, count) || fromParameter == HostParameters::agreedSection (agreement))
        return false;

    // Asked at every poll of the window, every save and every application of
    // the host's changes: the state is only changed (and its change count
    // moved, which makes the MCP bridge export again) when the selection
    // really differs. With no section selected, the parameter's first step
    // names none, as playback takes it.
    if (store.read ([&] (const PersistentState& s) {
            return count < 1 || fromParameter == s.selectedSectionViewIndex || (s.selectedSectionViewIndex < 0 && fromParameter < 1);
        }))
    {
        parameters.agreeOnSection (agreement, fromParameter, count);
        return false;
    }

    // Under the lock the selection is only taken while no agreement was made
    // and the list kept its length since the parameter was read: a change
    // meanwhile belongs to a move of the processor's, which the parameter's
    // older value would undo. The section becomes the edited state in the
    // same step, so no one (a save on another thread, the window's chord
    // edit) finds the new selection paired with the old section's chords.
    bool changed = false;
    store.modify ([&] (PersistentState& s) {
        if (fromParameter != s.selectedSectionViewIndex && (int) s.sections.size() == count
            && parameters.sectionAgreement() == agreement)
        {
            s.selectedSectionViewIndex = fromParameter;
            applySectionToState (s, s.sections[(size_t) fromParameter]);
            changed = true;
        }
    });
    parameters.agreeOnSection (agreement, fromParameter, count);

    if (! changed)
        return false;

    // The host's choice plays at once, as playback takes it from the
    // parameter; the edited state is another section's now: it is compiled,
    // and the layout parameters show its legato and voicings.
    playback.switchAtOnceTo (fromParameter);
    regenerate();
    followUps |= { true, true };
    return true;
}

void MarovaneProcessor::selectNoSection()
{
    moveSelection ([] (SectionList&, int& selected) {
        selected = -1;
    });
}

void MarovaneProcessor::setSectionsAndSelect (const SectionList& sections, int index)
{
    moveSelection ([&sections, index] (SectionList& list, int& selected) {
        list = sections;
        selected = index;
    });
}

void MarovaneProcessor::changeSections (const ListChange& change)
{
    moveSelection (change);
}

void MarovaneProcessor::moveSelection (const ListChange& change, bool regenerateBank)
{
    moveSelectionIn ([&change] (PersistentState& s, int& selected) { change (s.sections, selected); }, regenerateBank);
}

void MarovaneProcessor::moveSelectionIn (const StateListChange& change, bool regenerateBank)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::StringArray dropped;

    parameters.beginSectionMove();
    store.modify ([&] (PersistentState& s) {
        auto selected = s.selectedSectionViewIndex;
        change (s, selected);
        dropped = limitSections (s.sections);
        s.selectedSectionViewIndex = clampSelection (selected, (int) s.sections.size());
        if (s.selectedSectionViewIndex >= 0)
            applySectionToState (s, s.sections[(size_t) s.selectedSectionViewIndex]);
    });

    reportInputNotice (dropped);
    playback.dropQueuedSwitch();
    if (regenerateBank)
        regenerate();
    // The layout parameters show the section's legato and voicings, and
    // "Section" names it.
    pushStateToParameters();
    notifySync();
}

bool MarovaneProcessor::changeSection (SectionTarget which, const SectionChange& change)
{
    const auto followUps = changeSectionState (which, change);
    if (followUps.has_value())
        follow (*followUps);
    return followUps.has_value();
}

std::optional<MarovaneProcessor::FollowUps> MarovaneProcessor::changeSectionState (SectionTarget which, const SectionChange& change)
{
    using Kind = SectionTarget::Kind;

    // A section that is gone is not even looked at under a change: a change
    // moves the state's change count, which has the MCP bridge export again.
    if (which.kind == Kind::identity && ! getSection (which.id).has_value())
        return std::nullopt;

    bool found = false, editedStateChanged = false, changed = false, sharedChanged = false;
    juce::StringArray dropped;

    store.modify ([&] (PersistentState& s) {
        const auto count = (int) s.sections.size();
        const auto selected = clampSelection (s.selectedSectionViewIndex, count);
        // A section named by identity is where it is now, or nowhere (never
        // the edited state, which has no place).
        const auto target = which.kind == Kind::identity   ? SectionMode::indexOfSection (s.sections, which.id)
                            : which.kind == Kind::selected ? selected
                                                           : -1;
        if (which.kind == Kind::identity && target < 0)
            return;

        if (juce::isPositiveAndBelow (target, count))
        {
            found = true;
            auto& section = s.sections[(size_t) target];
            const auto before = section;
            change (section);
            dropped = limitProgression (section.progression, section.name);
            changed = sharedChanged = ! SectionMode::isSameContent (section, before);
            if (target == selected)
            {
                applySectionToState (s, section);
                editedStateChanged = true;
            }
        }
        else if (selected < 0)
        {
            // No section is selected: the edited state is all there is.
            found = true;
            auto edited = makeSectionFromState (s);
            const auto before = edited;
            change (edited);
            dropped = limitProgression (edited.progression);
            changed = ! SectionMode::isSameContent (edited, before);
            sharedChanged = edited.progression != before.progression; // sync shares the sections and the chords
            if (changed)
                applySectionToState (s, edited);
            editedStateChanged = true;
        }
    });

    if (! found)
        return std::nullopt;

    reportInputNotice (dropped);
    // Like every setter of a compile input, a value set again still
    // recompiles; only shared material that really changed is news for sync.
    regenerate();
    return FollowUps { editedStateChanged, sharedChanged };
}

void MarovaneProcessor::editSelectedSection (const SectionChange& change)
{
    changeSection ({ SectionTarget::Kind::selected }, change);
}

bool MarovaneProcessor::editStateWithoutSection (const SectionChange& change)
{
    return changeSection ({ SectionTarget::Kind::stateWithoutSection }, change);
}

std::optional<MarovaneProcessor::SectionData> MarovaneProcessor::getSection (SectionId section) const
{
    return store.read ([section] (const PersistentState& s) -> std::optional<SectionData> {
        if (const auto place = SectionMode::indexOfSection (s.sections, section); place >= 0)
            return s.sections[(size_t) place];
        return std::nullopt;
    });
}

bool MarovaneProcessor::editSection (SectionId section, const SectionChange& change)
{
    return changeSection ({ SectionTarget::Kind::identity, section }, change);
}

bool MarovaneProcessor::selectSection (SectionId section)
{
    return changeSectionsAt (section, [] (SectionList&, int& selected, int place) { selected = place; });
}

bool MarovaneProcessor::changeSectionsAt (SectionId section, const PlacedListChange& change)
{
    // A section that is gone starts no move: a move names the selection to
    // the host again, which would take back a choice the host has just made.
    if (! getSection (section).has_value())
        return false;

    // Looked for again in the hold of the change: the host may have replaced
    // the state on its own thread since.
    bool found = false;
    moveSelection ([&] (SectionList& list, int& selected) {
        if (const auto place = SectionMode::indexOfSection (list, section); place >= 0)
        {
            found = true;
            change (list, selected, place);
        }
    });
    return found;
}

bool MarovaneProcessor::settleSectionList()
{
    const auto unsettled = [] (const PersistentState& s) {
        return clampSelection (s.selectedSectionViewIndex, (int) s.sections.size()) < 0;
    };
    // Asked at every refresh of the window: a settled list starts no move.
    if (! store.read (unsettled))
        return false;

    bool settled = false;
    moveSelectionIn ([&] (PersistentState& s, int& selected) {
        if (! unsettled (s))
            return; // settled meanwhile (a restore on the host's thread)
        settled = true;

        // Named by the next free name: "A" in an empty list.
        const auto played = makeSectionFromState (s);
        const auto same = std::find_if (s.sections.begin(), s.sections.end(), [&played] (const SectionData& section) {
            return SectionMode::isSameCompileInput (section, played);
        });
        selected = (int) std::distance (s.sections.begin(), same);
        if (same == s.sections.end())
            s.sections.push_back (played);
    });
    return settled;
}

//==============================================================================
// Field getters: copies under the lock.

juce::String MarovaneProcessor::getProgression() const { return store.get (F::progression); }
int MarovaneProcessor::getBodyVoicing() const { return store.get (F::bodyVoicing); }
int MarovaneProcessor::getShimmerVoicing() const { return store.get (F::shimmerVoicing); }
int MarovaneProcessor::getBassOctave() const { return store.get (F::bassOctave); }
int MarovaneProcessor::getBodyOctave() const { return store.get (F::bodyOctave); }
int MarovaneProcessor::getShimmerOctave() const { return store.get (F::shimmerOctave); }
bool MarovaneProcessor::getArrangeBassAddOctave() const { return store.get (F::arrangeBassAddOctave); }
bool MarovaneProcessor::getArrangeBassAddFifth() const { return store.get (F::arrangeBassAddFifth); }
bool MarovaneProcessor::getArrangeBodyAddRoot() const { return store.get (F::arrangeBodyAddRoot); }
bool MarovaneProcessor::getArrangeBodyAddFifth() const { return store.get (F::arrangeBodyAddFifth); }
bool MarovaneProcessor::getArrangeBodyWithShimmer() const { return store.get (F::arrangeBodyWithShimmer); }
bool MarovaneProcessor::getArrangeShimmerTopNoteEnabled() const { return store.get (F::arrangeShimmerTopNoteEnabled); }
bool MarovaneProcessor::getArrangeShimmerColorNotesEnabled() const { return store.get (F::arrangeShimmerColorNotesEnabled); }
bool MarovaneProcessor::isBassLegato() const { return store.get (F::bassLegato); }
bool MarovaneProcessor::isBodyLegato() const { return store.get (F::bodyLegato); }
bool MarovaneProcessor::isShimmerLegato() const { return store.get (F::shimmerLegato); }
bool MarovaneProcessor::isLocked() const { return store.get (F::locked); }
bool MarovaneProcessor::isMoodVisible() const { return store.get (F::moodVisible); }
int MarovaneProcessor::getMoodId() const { return store.get (F::moodId); }
int MarovaneProcessor::getMoodKeyId() const { return store.get (F::moodKeyId); }
int MarovaneProcessor::getMoodBars() const { return store.get (F::moodBars); }
bool MarovaneProcessor::getMoodFifthOfFifth() const { return store.get (F::moodFifthOfFifth); }
bool MarovaneProcessor::getMoodTritone() const { return store.get (F::moodTritone); }
bool MarovaneProcessor::getMoodChromaticMediant() const { return store.get (F::moodChromaticMediant); }
bool MarovaneProcessor::getMoodSlashChords() const { return store.get (F::moodSlashChords); }
juce::String MarovaneProcessor::getCurrentScaleName() const { return store.get (F::currentScaleName); }
juce::String MarovaneProcessor::getCurrentRootKey() const { return store.get (F::currentRootKey); }
juce::String MarovaneProcessor::getCurrentSuggestedBpm() const { return store.get (F::currentSuggestedBpm); }

int MarovaneProcessor::getSelectedArrangementVoiceTab() const
{
    return F::selectedArrangementVoiceTab.normalise (store.get (F::selectedArrangementVoiceTab));
}

int MarovaneProcessor::getSyncMode() const
{
    if (instanceSync != nullptr)
        return (int) instanceSync->getMode();
    return store.get (F::syncMode);
}

//==============================================================================
// Field setters

void MarovaneProcessor::setProgression (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    editSelectedSection ([&] (SectionData& section) { section.progression = text; });
}

void MarovaneProcessor::setGlobalScale (const juce::String& scaleName, const juce::String& rootKey, const juce::String& suggestedBpm)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // One key for the whole project: the edited state and every section.
    store.modify ([&] (PersistentState& s) {
        s.currentScaleName = scaleName;
        s.currentRootKey = rootKey;
        s.currentSuggestedBpm = suggestedBpm;
        for (auto& section : s.sections)
        {
            section.scale = scaleName;
            section.rootKey = rootKey;
            section.suggestedBpm = suggestedBpm;
        }
    });
    regenerate();
    notifySync();
}

namespace
{
template <typename T>
auto setTo (T SectionMode::SectionData::*field, T value)
{
    return [field, value] (SectionMode::SectionData& section) { section.*field = value; };
}

auto octave (int SectionMode::SectionData::*field, int value)
{
    return setTo (field, juce::jlimit (minLayerOctave, maxLayerOctave, value));
}
} // namespace

// Section settings: the selected section and the edited state, recompiled.
void MarovaneProcessor::setBassOctave (int o) { editSelectedSection (octave (&SectionData::bassOctave, o)); }
void MarovaneProcessor::setBodyOctave (int o) { editSelectedSection (octave (&SectionData::bodyOctave, o)); }
void MarovaneProcessor::setShimmerOctave (int o) { editSelectedSection (octave (&SectionData::shimmerOctave, o)); }
void MarovaneProcessor::setArrangeBassAddOctave (bool on) { editSelectedSection (setTo (&SectionData::arrangeBassAddOctave, on)); }
void MarovaneProcessor::setArrangeBassAddFifth (bool on) { editSelectedSection (setTo (&SectionData::arrangeBassAddFifth, on)); }
void MarovaneProcessor::setArrangeBodyAddRoot (bool on) { editSelectedSection (setTo (&SectionData::arrangeBodyAddRoot, on)); }
void MarovaneProcessor::setArrangeBodyAddFifth (bool on) { editSelectedSection (setTo (&SectionData::arrangeBodyAddFifth, on)); }
void MarovaneProcessor::setArrangeBodyWithShimmer (bool on) { editSelectedSection (setTo (&SectionData::arrangeBodyWithShimmer, on)); }
void MarovaneProcessor::setArrangeShimmerTopNoteEnabled (bool on) { editSelectedSection (setTo (&SectionData::arrangeShimmerTopNoteEnabled, on)); }
void MarovaneProcessor::setArrangeShimmerColorNotesEnabled (bool on) { editSelectedSection (setTo (&SectionData::arrangeShimmerColorNotesEnabled, on)); }

// Section settings that are host parameters too (the push follows the edit).
void MarovaneProcessor::setBassLegato (bool on) { editSelectedSection (setTo (&SectionData::arrangeBassLegato, on)); }
void MarovaneProcessor::setBodyLegato (bool on) { editSelectedSection (setTo (&SectionData::arrangeBodyLegato, on)); }
void MarovaneProcessor::setShimmerLegato (bool on) { editSelectedSection (setTo (&SectionData::arrangeShimmerLegato, on)); }

void MarovaneProcessor::setBodyVoicing (int index)
{
    // The older single voicing follows the body voicing.
    editSelectedSection ([index] (SectionData& section) {
        section.bodyVoicing = section.voicing = SectionMode::voicingName (index);
    });
}

void MarovaneProcessor::setShimmerVoicing (int index)
{
    editSelectedSection (setTo (&SectionData::shimmerVoicing, SectionMode::voicingName (index)));
}

void MarovaneProcessor::setOutputLayerMode (int mode)
{
    JUCE_ASSERT_MESSAGE_THREAD
    store.set (F::outputLayerMode, mode);
    pushLayoutToParameters();
}

// Settings of the window and the mood panel: stored as they are.
void MarovaneProcessor::setLocked (bool on) { store.set (F::locked, on); }
void MarovaneProcessor::setMoodVisible (bool on) { store.set (F::moodVisible, on); }
void MarovaneProcessor::setMoodId (int id) { store.set (F::moodId, id); }
void MarovaneProcessor::setMoodKeyId (int id) { store.set (F::moodKeyId, id); }
void MarovaneProcessor::setMoodBars (int bars) { store.set (F::moodBars, bars); }
void MarovaneProcessor::setMoodFifthOfFifth (bool on) { store.set (F::moodFifthOfFifth, on); }
void MarovaneProcessor::setMoodTritone (bool on) { store.set (F::moodTritone, on); }
void MarovaneProcessor::setMoodChromaticMediant (bool on) { store.set (F::moodChromaticMediant, on); }
void MarovaneProcessor::setMoodSlashChords (bool on) { store.set (F::moodSlashChords, on); }
void MarovaneProcessor::setSelectedArrangementVoiceTab (int tab) { store.set (F::selectedArrangementVoiceTab, tab); }
