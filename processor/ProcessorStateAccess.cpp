// SPDX-License-Identifier: GPL-3.0-or-later
//
// State access and change propagation: every operation takes the state lock
// itself, changes the record, refreshes the copies that readers without the
// lock see, and runs its follow-ups after releasing the lock, so no compile,
// host notification or sync call happens while the lock is held.
//
// The record is written into the host's state tree only when the host asks
// for the chunk: edits never touch the tree, which JUCE's parameter state
// also writes on its own thread.

#include "processor/sync/InstanceSyncAdapter.h"
#include "processor/MarovaneProcessor.h"
#include "engine/records/NameLists.h"
#include "processor/state/StateTree.h"

using namespace marovane;

using marovane::PersistentState;

namespace
{
    // Selection -1 means no section is selected. Lower values become -1 and higher ones become the
    // last index: with 3 sections, 7 becomes 2 and -5 becomes -1. With no sections, jmin with -1
    // turns every index of -1 or more into -1.
    int clampSelection (int index, int sectionCount)
    {
        return index < -1 ? -1 : juce::jmin (index, sectionCount - 1);
    }

    // Keeps a layer octave within minLayerOctave..maxLayerOctave, the same bounds StateTree
    // applies when reading.
    int clampLayerOctave (int octave)
    {
        return juce::jlimit (marovane::minLayerOctave, marovane::maxLayerOctave, octave);
    }
}

//==============================================================================
// Follow-up steps

void MarovaneProcessor::stateChanged()
{
    // Reads state without taking stateLock, so callers must already hold it, as applyLimitedState
    // and setSelectedArrangementVoiceTab do. The count is capped at the int32 maximum so that it
    // fits the upper half of the packed word.
    const auto count = (int) juce::jmin (state.sections.size(), (size_t) std::numeric_limits<std::int32_t>::max());
    // The selection is clamped against the capped count, so the packed pair can never name an
    // index past the count stored with it.
    const auto selection = clampSelection (state.selectedSectionViewIndex, count);
    // Packs the count into the upper 32 bits and selection + 1 into the lower 32, so -1 is stored
    // as 0. For example, 3 sections with selection 1 give 0x0000000300000002. A single store lets
    // lock-free readers always see a matching pair.
    sectionChoice.store (((std::uint64_t) (std::uint32_t) count << 32) | (std::uint32_t) (selection + 1));
    // getOutputLayerMode reads this cached copy without the lock.
    outputLayerModeCache.store (state.outputLayerMode);
}

MarovaneProcessor::SectionChoice MarovaneProcessor::loadSectionChoice() const
{
    // One atomic load, so the count and the selection come from the same stateChanged call.
    const auto packed = sectionChoice.load();
    // The upper half gives the count, and the lower half minus one gives the selection. For
    // example, 0x0000000300000002 gives {3, 1}, and a lower half of 0 gives -1.
    return { (int) (packed >> 32), (int) (std::uint32_t) packed - 1 };
}

void MarovaneProcessor::regenerate()
{
    // The bank is marked before the thread is woken, so a thread woken by this call already finds
    // the change flagged.
    bankSlot.markChanged();
    generationThread.wakeUp();
}

void MarovaneProcessor::notifySync()
{
    // With no sync adapter there is no one to tell, and the change stays local.
    if (instanceSync != nullptr)
        instanceSync->notifyLocalChange();
}

void MarovaneProcessor::dropQueuedSectionSwitch()
{
    // -1 in both atomics means no section switch is queued. Both are cleared together so that no
    // position is left over without a target.
    pendingSection.store (-1);
    pendingSwitchPpq.store (-1.0);
}

void MarovaneProcessor::resetPlaybackSection()
{
    // -1 means no section is playing. The flag asks the playback code to drop the chord it was
    // holding.
    currentSection.store (-1);
    dropQueuedSectionSwitch();
    forgetPlaybackChord.store (true);
}

PersistentState& MarovaneProcessor::copyLiveSyncState (PersistentState& target) const
{
    // The mode is read before the lock is taken. juce::CriticalSection is re-entrant, so the call
    // from applyLimitedState, which already holds stateLock, does not block.
    const auto mode = getSyncMode();
    const juce::ScopedLock lock (stateLock);
    target.syncMode = mode;
    target.syncInstanceId = state.syncInstanceId;
    // createCopy makes a deep copy, so target never shares its backup tree with the live record.
    // An invalid backup becomes an empty tree.
    target.preFollowerState = state.preFollowerState.isValid() ? state.preFollowerState.createCopy() : juce::ValueTree();
    // Only the three sync fields of target are overwritten; every other field keeps the incoming
    // value.
    return target;
}

//==============================================================================
// Whole state and sections

PersistentState MarovaneProcessor::getStateCopy() const
{
    // Returns a full copy, so callers can work on the record after the lock is released.
    const juce::ScopedLock lock (stateLock);
    return state;
}

SectionMode::SectionData MarovaneProcessor::getCurrentSection() const
{
    // Builds from a copy, so makeSectionFromState runs without holding stateLock.
    return marovane::makeSectionFromState (getStateCopy());
}

SectionMode::SectionList MarovaneProcessor::getSections() const
{
    const juce::ScopedLock lock (stateLock);
    // Returns a copy of the list, so callers can keep it without the lock.
    return state.sections;
}

int MarovaneProcessor::getNumSections() const
{
    // Refreshed under the lock with every change: the host's "Section"
    // parameter reads it on any thread, the audio thread included.
    return loadSectionChoice().count;
}

juce::String MarovaneProcessor::getSectionName (int index) const
{
    const juce::ScopedLock lock (stateLock);
    // An index outside the list gives an empty name rather than an error.
    return juce::isPositiveAndBelow (index, (int) state.sections.size()) ? state.sections[(size_t) index].name : juce::String();
}

void MarovaneProcessor::setSections (const SectionMode::SectionList& sections, bool regenerateBank)
{
    auto limited = sections;
    // Trims the copy to the section limit before the lock is taken. It returns the lines that
    // reportInputNotice shows for whatever was cut.
    const auto dropped = marovane::limitSections (limited);

    // The selection is captured inside the edit, so the host parameter can be set after
    // modifyState has returned.
    int selection = -1;
    modifyState ([&] (PersistentState& s)
    {
        s.sections = std::move (limited);
        // The old selection is kept but clamped to the new list: selection 4 with 2 new sections
        // becomes 1, and an empty list gives -1.
        s.selectedSectionViewIndex = clampSelection (s.selectedSectionViewIndex, (int) s.sections.size());
        selection = s.selectedSectionViewIndex;
    });

    reportInputNotice (dropped);
    // The Section parameter follows the clamped selection, so the host shows the section that
    // playback will now pick.
    setActiveSectionParameter (selection);
    if (regenerateBank)
        regenerate();
    notifySync();
}

void MarovaneProcessor::setSelectedSectionViewIndex (int index)
{
    int selection = -1;
    modifyState ([&] (PersistentState& s)
    {
        // Clamped against the list inside the same edit, so a stale index from the editor cannot
        // outlast a shorter list.
        s.selectedSectionViewIndex = clampSelection (index, (int) s.sections.size());
        selection = s.selectedSectionViewIndex;
    });

    setActiveSectionParameter (selection);
    notifySync();
}

int MarovaneProcessor::getSelectedSectionViewIndex() const
{
    const juce::ScopedLock lock (stateLock);
    // Clamped again on read, so the value stays in range even if a record was stored without
    // clamping.
    return clampSelection (state.selectedSectionViewIndex, (int) state.sections.size());
}

int MarovaneProcessor::getActiveSectionIndex() const
{
    // While the host plays and a section has started, that section wins over the selection and the
    // parameter.
    if (hostPlaying.load() && currentSection.load() >= 0)
        return currentSection.load();

    // Not playing: the section that playback would pick now.
    return getPlaybackSectionTarget (nullptr);
}

// Returns the selection, or a different in-range index chosen through the host's Section
// parameter. *immediate becomes true only in the second case.
int MarovaneProcessor::getPlaybackSectionTarget (bool* immediate) const
{
    // immediate is cleared first, so every early return leaves it false.
    if (immediate != nullptr)
        *immediate = false;

    // Count and selection come from one atomic word, and the parameter is
    // read with that count: no lock, no section list.
    const auto [count, selection] = loadSectionChoice();

    // With no sections there is nothing to target, and the parameter is not read.
    if (count == 0)
        return -1;

    // A missing parameter gives -1, which falls back to the selection below.
    const auto fromParameter = sectionParam != nullptr ? MarovaneSectionParameter::indexForValue (sectionParam->getValue(), count) : -1;
    // With 3 sections and selection 1, a parameter index of 2 returns 2 with immediate set, while
    // 1 or 5 returns 1. When nothing is selected, a parameter index of 0 keeps -1.
    if (fromParameter < 0 || fromParameter > count - 1 || fromParameter == selection || (selection < 0 && fromParameter < 1))
        return selection;

    if (immediate != nullptr)
        *immediate = true;
    return fromParameter;
}

void MarovaneProcessor::applySection (const SectionData& section)
{
    auto limited = section;
    // The progression is limited on a copy. The name is passed so the notice can say which section
    // was cut.
    const auto dropped = marovane::limitProgression (limited.progression, limited.name);
    modifyState ([&] (PersistentState& s) { marovane::applySectionToState (s, limited); });
    reportInputNotice (dropped);
    // A switch queued earlier would replace the section just applied, so it is dropped.
    dropQueuedSectionSwitch();
    regenerate();
    // The host parameters are refreshed from the record that now holds the applied section.
    pushStateToParameters();
    notifySync();
}

void MarovaneProcessor::applyState (const PersistentState& newState, bool keepLiveSync)
{
    // An empty notice list: only the limits that limitState applies can add lines.
    applyLimitedState (newState, keepLiveSync, {});
}

// Takes the state by value, so limiting and the sync fields change this copy and never the
// caller's record.
void MarovaneProcessor::applyLimitedState (PersistentState copy, bool keepLiveSync, juce::StringArray notices)
{
    // Every whole state goes through here (restores, imports, sync, leaving
    // follower mode): it keeps the same bounds as the edits.
    notices.addArray (marovane::limitState (copy));

    {
        // One hold of the lock: the live sync data taken is the data replaced.
        const juce::ScopedLock lock (stateLock);
        // With keepLiveSync, the new record takes over the current mode, id and pre-follower
        // backup, so loading it does not change this instance's sync role.
        if (keepLiveSync)
            copyLiveSyncState (copy);
        state = std::move (copy);
        // Called while the lock is still held, so the packed section word and the layer-mode cache
        // always match the record just stored.
        stateChanged();
    }

    finishStateReplacement (keepLiveSync, notices);
}

void MarovaneProcessor::finishStateReplacement (bool keepLiveSync, const juce::StringArray& notices)
{
    // The new record's section list may differ, so the playing index and any queued switch no
    // longer apply.
    resetPlaybackSection();
    reportInputNotice (notices);

    if (instanceSync != nullptr && ! keepLiveSync)
    {
        // Without keepLiveSync, the sync adapter sets its mode after the load. Any mode other than
        // Off sets preserveSyncOnRestore.
        instanceSync->restoreModeAfterLoad();
        if (instanceSync->getMode() != InstanceSync::Off)
            preserveSyncOnRestore.store (true);
    }

    // Parameters are pushed before regeneration and sync, so both work from the values the host
    // now shows.
    pushStateToParameters();
    regenerate();
    notifySync();
}

void MarovaneProcessor::requestRegeneration()
{
    regenerate();
}

//==============================================================================
// Field getters

#define MAROVANE_STATE_GETTER(type, name, field) \
    type MarovaneProcessor::name() const { const juce::ScopedLock lock (stateLock); return state.field; }

// Each getter takes stateLock and returns a copy of one field, so strings are never read while a
// writer changes them.
MAROVANE_STATE_GETTER (juce::String, getProgression, progression)
MAROVANE_STATE_GETTER (int, getBodyVoicing, bodyVoicing)
MAROVANE_STATE_GETTER (int, getShimmerVoicing, shimmerVoicing)
MAROVANE_STATE_GETTER (int, getBassOctave, bassOctave)
MAROVANE_STATE_GETTER (int, getBodyOctave, bodyOctave)
MAROVANE_STATE_GETTER (int, getShimmerOctave, shimmerOctave)
MAROVANE_STATE_GETTER (bool, getArrangeBassAddOctave, arrangeBassAddOctave)
MAROVANE_STATE_GETTER (bool, getArrangeBassAddFifth, arrangeBassAddFifth)
MAROVANE_STATE_GETTER (bool, getArrangeBodyAddRoot, arrangeBodyAddRoot)
MAROVANE_STATE_GETTER (bool, getArrangeBodyAddFifth, arrangeBodyAddFifth)
MAROVANE_STATE_GETTER (bool, getArrangeBodyWithShimmer, arrangeBodyWithShimmer)
MAROVANE_STATE_GETTER (bool, getArrangeShimmerTopNoteEnabled, arrangeShimmerTopNoteEnabled)
MAROVANE_STATE_GETTER (bool, getArrangeShimmerColorNotesEnabled, arrangeShimmerColorNotesEnabled)
MAROVANE_STATE_GETTER (bool, isBassLegato, bassLegato)
MAROVANE_STATE_GETTER (bool, isBodyLegato, bodyLegato)
MAROVANE_STATE_GETTER (bool, isShimmerLegato, shimmerLegato)
MAROVANE_STATE_GETTER (bool, isLocked, locked)
MAROVANE_STATE_GETTER (bool, isMoodVisible, moodVisible)
MAROVANE_STATE_GETTER (int, getMoodId, moodId)
MAROVANE_STATE_GETTER (int, getMoodKeyId, moodKeyId)
MAROVANE_STATE_GETTER (int, getMoodBars, moodBars)
MAROVANE_STATE_GETTER (bool, getMoodFifthOfFifth, moodFifthOfFifth)
MAROVANE_STATE_GETTER (bool, getMoodTritone, moodTritone)
MAROVANE_STATE_GETTER (bool, getMoodChromaticMediant, moodChromaticMediant)
MAROVANE_STATE_GETTER (bool, getMoodSlashChords, moodSlashChords)
MAROVANE_STATE_GETTER (juce::String, getCurrentScaleName, currentScaleName)
MAROVANE_STATE_GETTER (juce::String, getCurrentRootKey, currentRootKey)
MAROVANE_STATE_GETTER (juce::String, getCurrentSuggestedBpm, currentSuggestedBpm)

#undef MAROVANE_STATE_GETTER

int MarovaneProcessor::getSelectedArrangementVoiceTab() const
{
    const juce::ScopedLock lock (stateLock);
    // Any tab other than 0, 1 or 2 reads as 1, the same mapping StateTree uses when loading.
    return juce::isPositiveAndNotGreaterThan (state.selectedArrangementVoiceTab, 2) ? state.selectedArrangementVoiceTab : 1;
}

int MarovaneProcessor::getSyncMode() const
{
    // The adapter's live mode takes precedence. state.syncMode is used only when there is no
    // adapter.
    if (instanceSync != nullptr)
        return instanceSync->getMode();
    const juce::ScopedLock lock (stateLock);
    return state.syncMode;
}

//==============================================================================
// Field setters

void MarovaneProcessor::setProgression (const juce::String& text)
{
    auto limited = text;
    // The same bounds as a whole-state load. The lines returned name what was dropped.
    const auto dropped = marovane::limitProgression (limited);
    modifyState ([&] (PersistentState& s) { s.progression = std::move (limited); });
    reportInputNotice (dropped);
    regenerate();
    notifySync();
}

void MarovaneProcessor::setGlobalScale (const juce::String& scaleName, const juce::String& rootKey, const juce::String& suggestedBpm)
{
    // The scale fields are only stored and synced. There is no regeneration and no parameter push.
    modifyState ([&] (PersistentState& s)
    {
        s.currentScaleName = scaleName;
        s.currentRootKey = rootKey;
        s.currentSuggestedBpm = suggestedBpm;
    });
    notifySync();
}

void MarovaneProcessor::setBodyVoicing (int index)
{
    // inversionType is kept equal to bodyVoicing, in the same way StateTree writes and reads it.
    modifyState ([&] (PersistentState& s) { s.bodyVoicing = s.inversionType = index; });
    regenerate();
    pushStateToParameters();
}

void MarovaneProcessor::setShimmerVoicing (int index)
{
    modifyState ([&] (PersistentState& s) { s.shimmerVoicing = index; });
    regenerate();
    pushStateToParameters();
}

// Legato setters rebuild the bank and refresh the parameters, but do not notify sync.
#define MAROVANE_LEGATO_SETTER(name, field) \
    void MarovaneProcessor::name (bool on) \
    { \
        modifyState ([&] (PersistentState& s) { s.field = on; }); \
        regenerate(); \
        pushStateToParameters(); \
    }

MAROVANE_LEGATO_SETTER (setBassLegato, bassLegato)
MAROVANE_LEGATO_SETTER (setBodyLegato, bodyLegato)
MAROVANE_LEGATO_SETTER (setShimmerLegato, shimmerLegato)

#undef MAROVANE_LEGATO_SETTER

#define MAROVANE_COMPILE_SETTER(name, type, field, rule) \
    void MarovaneProcessor::name (type value) \
    { \
        modifyState ([&] (PersistentState& s) { s.field = rule (value); }); \
        regenerate(); \
    }

static bool asIs (bool value) { return value; }

// These setters only rebuild the bank. Octaves are clamped and switches are stored as given. There
// is no parameter push and no sync call.
MAROVANE_COMPILE_SETTER (setBassOctave, int, bassOctave, clampLayerOctave)
MAROVANE_COMPILE_SETTER (setBodyOctave, int, bodyOctave, clampLayerOctave)
MAROVANE_COMPILE_SETTER (setShimmerOctave, int, shimmerOctave, clampLayerOctave)
MAROVANE_COMPILE_SETTER (setArrangeBassAddOctave, bool, arrangeBassAddOctave, asIs)
MAROVANE_COMPILE_SETTER (setArrangeBassAddFifth, bool, arrangeBassAddFifth, asIs)
MAROVANE_COMPILE_SETTER (setArrangeBodyAddRoot, bool, arrangeBodyAddRoot, asIs)
MAROVANE_COMPILE_SETTER (setArrangeBodyAddFifth, bool, arrangeBodyAddFifth, asIs)
MAROVANE_COMPILE_SETTER (setArrangeBodyWithShimmer, bool, arrangeBodyWithShimmer, asIs)
MAROVANE_COMPILE_SETTER (setArrangeShimmerTopNoteEnabled, bool, arrangeShimmerTopNoteEnabled, asIs)
MAROVANE_COMPILE_SETTER (setArrangeShimmerColorNotesEnabled, bool, arrangeShimmerColorNotesEnabled, asIs)

#undef MAROVANE_COMPILE_SETTER

void MarovaneProcessor::setOutputLayerMode (int mode)
{
    // A mode outside 0..6 is stored as 0: both 9 and -1 become 0.
    const auto stored = juce::isPositiveAndNotGreaterThan (mode, 6) ? mode : 0;
    modifyState ([&] (PersistentState& s) { s.outputLayerMode = stored; });
    pushStateToParameters();
}

// Plain setters only change the record. No regeneration, parameter push or sync call follows.
#define MAROVANE_PLAIN_SETTER(name, type, field) \
    void MarovaneProcessor::name (type value) { modifyState ([&] (PersistentState& s) { s.field = value; }); }

MAROVANE_PLAIN_SETTER (setLocked, bool, locked)
MAROVANE_PLAIN_SETTER (setMoodVisible, bool, moodVisible)
MAROVANE_PLAIN_SETTER (setMoodId, int, moodId)
MAROVANE_PLAIN_SETTER (setMoodKeyId, int, moodKeyId)
MAROVANE_PLAIN_SETTER (setMoodBars, int, moodBars)
MAROVANE_PLAIN_SETTER (setMoodFifthOfFifth, bool, moodFifthOfFifth)
MAROVANE_PLAIN_SETTER (setMoodTritone, bool, moodTritone)
MAROVANE_PLAIN_SETTER (setMoodChromaticMediant, bool, moodChromaticMediant)
MAROVANE_PLAIN_SETTER (setMoodSlashChords, bool, moodSlashChords)

#undef MAROVANE_PLAIN_SETTER

void MarovaneProcessor::setSelectedArrangementVoiceTab (int tab)
{
    // Any tab other than 0..2 is stored as 1.
    const auto value = juce::isPositiveAndNotGreaterThan (tab, 2) ? tab : 1;
    const juce::ScopedLock lock (stateLock);
    // The lock is taken directly, with no follow-ups. stateChanged runs only when the value
    // actually changes.
    if (state.selectedArrangementVoiceTab != value)
    {
        state.selectedArrangementVoiceTab = value;
        stateChanged();
    }
}

//==============================================================================
// Sync role

bool MarovaneProcessor::setSyncMode (int mode)
{
    // Set before the mode changes, so a restore that runs afterwards sees the flag.
    preserveSyncOnRestore.store (true);
    bool result = true;
    if (instanceSync != nullptr)
        result = instanceSync->setMode (InstanceSync::toMode (mode));
    else
        modifyState ([&] (PersistentState& s) { s.syncMode = InstanceSync::toMode (mode); });

    // Pushed in both branches, so the host's parameter shows the mode this call has just set.
    pushStateToParameters();
    return result;
}

bool MarovaneProcessor::takeOverLeadership()
{
    // Set before leadership is taken, for the same reason as in setSyncMode.
    preserveSyncOnRestore.store (true);
    bool result = true;
    if (instanceSync != nullptr)
        result = instanceSync->takeOverLeadership();
    else
        modifyState ([&] (PersistentState& s) { s.syncMode = InstanceSync::Leader; });

    pushStateToParameters();
    return result;
}

bool MarovaneProcessor::isOtherLeaderActive() const
{
    // Without an adapter, no other leader can be seen.
    return instanceSync != nullptr && instanceSync->isOtherLeaderActive();
}

//==============================================================================
// Notices

void MarovaneProcessor::reportInputNotice (const juce::StringArray& lines)
{
    // An empty list changes neither the text nor the counter.
    if (lines.isEmpty())
        return;
    {
        const std::lock_guard<std::mutex> lock (noticeLock);
        // Each report replaces the previous text. Lines are joined with newlines.
        lastInputNotice = lines.joinIntoString ("\n");
    }
    // The count rises after the text is stored, so a reader that sees the new count then reads the
    // new text. It rises on every report, even when the text is the same.
    inputNoticeCount.fetch_add (1);
}

juce::String MarovaneProcessor::getLastInputNotice() const
{
    const std::lock_guard<std::mutex> lock (noticeLock);
    return lastInputNotice;
}

//==============================================================================
// Lock-free reads

int MarovaneProcessor::getOutputLayerMode() const
{
    const auto mode = outputLayerModeCache.load();
    // The cached value is checked again on read, so the result is always in 0..6.
    return juce::isPositiveAndNotGreaterThan (mode, 6) ? mode : 0;
}

PlaybackInfo MarovaneProcessor::getPlaybackInfo() const
{
    // Four separate loads: the fields can come from different audio blocks.
    return { hostPlaying.load(), hostBpm.load(), hostPpq.load(), loopPositionBars.load() };
}

//==============================================================================
// Compiled results

std::shared_ptr<const MarovaneProcessor::CompiledSnapshot> MarovaneProcessor::getActiveSnapshot() const
{
    // No bank yet, for example before the first compile, gives a null snapshot.
    const auto bank = loadCompiledBank();
    if (bank == nullptr)
        return {};

    const auto index = getActiveSectionIndex();
    // An index of -1, or one past the compiled sections, falls back to bank->active.
    if (juce::isPositiveAndBelow (index, (int) bank->sections.size()))
        return bank->sections[(size_t) index];
    return bank->active;
}

marovane::NoteList MarovaneProcessor::getCompiledLayerNotes (int chordIndex, int layer) const
{
    // Layers 1 to 3 map to layerNotes 0 to 2. Any other layer gives an empty list.
    if (layer < 1 || layer > 3)
        return {};
    const auto snapshot = getActiveSnapshot();
    // The chord index is checked against the snapshot that is actually held, since the bank can be
    // replaced between calls.
    if (snapshot == nullptr || ! juce::isPositiveAndBelow (chordIndex, (int) snapshot->chords.size()))
        return {};
    return snapshot->chords[(size_t) chordIndex].layerNotes[(size_t) (layer - 1)];
}

marovane::ParsedChordList MarovaneProcessor::getParsedChords() const
{
    const auto snapshot = getActiveSnapshot();
    return snapshot != nullptr ? snapshot->parsedChords : marovane::ParsedChordList {};
}

marovane::CompileResult MarovaneProcessor::getCompileResult (int sectionIndex) const
{
    const auto bank = loadCompiledBank();
    if (bank == nullptr)
        return {};
    // -1, or any index past the compiled results, gives the active result.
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
    // While generation is pending, the stored result is out of date, so pending is reported
    // instead.
    if (isGenerationPending())
        return marovane::compilePending;
    return getCompileResult (sectionIndex).status;
}

marovane::ProgressionPreview MarovaneProcessor::previewProgression (const juce::String& text) const
{
    // Previews against a copy, so parsing the text never holds stateLock.
    return marovane::previewProgression (getStateCopy(), text);
}
