// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/compile/ChordGenerationThread.h"
#include "processor/Audition.h"
#include "processor/HostParameters.h"
#include "processor/LeftoverCleanup.h"
#include "processor/exchange/PortableProject.h"
#include "processor/Playback.h"
#include "processor/state/StateStore.h"
#include "processor/sync/InstanceSyncAdapter.h"
#include "kit/mcp/McpPluginBridge.h"
#include "kit/settings/SettingsStore.h"
#include "kit/telemetry/TelemetryClient.h"
#include "kit/updates/UpdateChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// The host-facing processor and root object of the plug-in: a thin owner of
// parts with interfaces of their own, wired together here.
//
//   StateStore           the edited state behind its lock (processor/state)
//   HostParameters       the host parameters, their changes and the pushes
//   CompiledBankSlot +   the compiled bank and the thread that recompiles
//   ChordGenerationThread  the state in the background (engine/compile)
//   Playback, Audition   what the process call plays
//   InstanceSyncAdapter  leader/follower sync (processor/sync)
//   UpdateChecker,       the kit's update check, usage-data heartbeat and
//   TelemetryClient,     MCP file bridge; the bridge is served by
//   McpPluginBridge      McpService
//   LeftoverCleanup      what killed hosts left in the plug-in's folders
//
// The operations below are what the editor, the host and the kit's bridge
// call. State operations take the state's lock themselves (callers never hold
// it) and run their follow-ups after releasing it: a recompile for compile
// inputs, a parameter push for parameter-backed fields, the "Section"
// parameter for the section list and the selection, a report to the sync
// adapter for what sync shares.
//
// Threads: operations marked (message thread) assert that they run there;
// a host may build and delete the processor on a thread of its own while the
// message thread runs: nothing is posted and no timer started before the
// constructor's last step, and the destructor first holds that thread still,
// then stops the parts that run there and closes the calls posted to it;
// getters and the lock-free reads may be called from any thread; the host
// may save and restore the state from a thread of its own. The audio thread
// never takes the state lock, waits, allocates, frees or posts a message.
class MarovaneProcessor final : public juce::AudioProcessor
    , private marovane::HostParameters::Owner
    , private marovane::InstanceSyncAdapter::Owner
{
public:
    using CompiledSnapshot = marovane::CompiledSnapshot;
    using CompiledSectionBank = marovane::CompiledSectionBank;
    using PersistentState = marovane::PersistentState;
    using SectionData = SectionMode::SectionData;
    using SectionList = SectionMode::SectionList;
    using SectionId = SectionMode::SectionId;

    MarovaneProcessor();
    ~MarovaneProcessor() override;

    //==============================================================================
    // The host
    const juce::String getName() const override { return "Marovane"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }

    // The window; defined by the module's entry (plugin/), which knows it.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // The one program has a name: hosts and validators list programs by name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    // Any thread the host likes.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // Whole state and sections
    PersistentState getStateCopy() const { return store.getStateCopy(); }
    // Moves with every change of the state; read it before a copy to know
    // later, without the lock, whether the copy is still current.
    std::uint64_t getStateChangeCount() const { return store.changeCount(); }
    SectionData getCurrentSection() const;
    SectionList getSections() const;
    int getNumSections() const;
    int getSelectedSectionViewIndex() const;
    // The list with the selection in it, from one hold of the lock.
    std::pair<SectionList, int> getSectionsAndSelection() const;
    int getActiveSectionIndex() const;
    int getPlaybackSectionTarget (bool* immediate) const;

    // The selected section and the edited state are one thing kept twice:
    // what plays, what a save keeps and what the window shows. Every
    // operation below changes both under one hold of the lock, so no one (a
    // save on the host's thread, the MCP bridge, sync, the window) ever finds
    // them apart: the list and the selection are stored and the selected
    // section becomes the edited state; a section's settings change, and when
    // it is the selected one the edited state changes with it. Without a
    // selected section the edited state stands alone. Then the follow-ups:
    // the "Section" parameter, a recompile, the layout parameters, sync.
    void setSections (const SectionList& sections, bool regenerate);    // the selection stays (message thread)
    void setSectionsAndSelect (const SectionList& sections, int index); // (message thread)
    // No section selected: the edited state stands alone (message thread).
    void selectNoSection();
    // A change of the list itself (a section added, copied, removed, renamed
    // or moved, the selection moved with it) made on the list as stored, in
    // the same hold of the lock: a change of another section made meanwhile
    // (the host's, the bridge's) is never written over by an older copy.
    using ListChange = std::function<void (SectionList& sections, int& selected)>;
    void changeSections (const ListChange& change); // (message thread)

    // A change of a section's own settings (chords, voicings, legato,
    // switches, octaves, key, tempo), of whatever section is selected when
    // the change is made; with none selected, of the edited state. (Any
    // thread: the host's automation arrives on its own.)
    using SectionChange = std::function<void (SectionData&)>;
    void editSelectedSection (const SectionChange& change);
    // The same for the edited state while no section is selected; once one
    // is, nothing changes and the call returns false.
    bool editStateWithoutSection (const SectionChange& change);

    // Sections named by identity (SectionData::id), for whatever names a
    // section across time: each finds the section wherever it stands when
    // the change is made, in the same hold of the lock. A section that is
    // gone (deleted, or the whole state replaced since) changes nothing, and
    // the call says so by returning false (or nothing).
    std::optional<SectionData> getSection (SectionId section) const;
    bool editSection (SectionId section, const SectionChange& change); // (any thread)
    bool selectSection (SectionId section);                            // (message thread)
    // A change of the list as changeSections makes it, given the section's
    // place in the list as stored.
    using PlacedListChange = std::function<void (SectionList& sections, int& selected, int place)>;
    bool changeSectionsAt (SectionId section, const PlacedListChange& change); // (message thread)

    // What the window shows always has a selected section. A state without
    // sections gets one, made of the edited state ("A"); a state with
    // sections and none selected selects the section that sounds as the
    // edited state does, and when none does the edited state becomes a
    // section of its own: the chords the state plays are never dropped. One
    // step of the lock; false, and no move, when there was nothing to settle.
    bool settleSectionList(); // (message thread)

    // Field getters
    juce::String getProgression() const;
    int getBodyVoicing() const;
    int getShimmerVoicing() const;
    int getBassOctave() const;
    int getBodyOctave() const;
    int getShimmerOctave() const;
    bool getArrangeBassAddOctave() const;
    bool getArrangeBassAddFifth() const;
    bool getArrangeBodyAddRoot() const;
    bool getArrangeBodyAddFifth() const;
    bool getArrangeBodyWithShimmer() const;
    bool getArrangeShimmerTopNoteEnabled() const;
    bool getArrangeShimmerColorNotesEnabled() const;
    bool isBassLegato() const;
    bool isBodyLegato() const;
    bool isShimmerLegato() const;
    bool isLocked() const;
    bool isMoodVisible() const;
    int getMoodId() const;
    int getMoodKeyId() const;
    int getMoodBars() const;
    bool getMoodFifthOfFifth() const;
    bool getMoodTritone() const;
    bool getMoodChromaticMediant() const;
    bool getMoodSlashChords() const;
    juce::String getCurrentScaleName() const;
    juce::String getCurrentRootKey() const;
    juce::String getCurrentSuggestedBpm() const;
    int getSelectedArrangementVoiceTab() const;
    int getSyncMode() const;

    // Field setters (message thread). The section settings among them change
    // the selected section and the edited state together (editSelectedSection);
    // the global key, scale and tempo hint go into the edited state and every
    // section.
    void setProgression (const juce::String& text);
    void setGlobalScale (const juce::String& scaleName, const juce::String& rootKey, const juce::String& suggestedBpm);
    void setBodyVoicing (int index);
    void setShimmerVoicing (int index);
    void setBassLegato (bool on);
    void setBodyLegato (bool on);
    void setShimmerLegato (bool on);
    void setBassOctave (int octave);
    void setBodyOctave (int octave);
    void setShimmerOctave (int octave);
    void setArrangeBassAddOctave (bool on);
    void setArrangeBassAddFifth (bool on);
    void setArrangeBodyAddRoot (bool on);
    void setArrangeBodyAddFifth (bool on);
    void setArrangeBodyWithShimmer (bool on);
    void setArrangeShimmerTopNoteEnabled (bool on);
    void setArrangeShimmerColorNotesEnabled (bool on);
    void setOutputLayerMode (int mode);
    void setLocked (bool on);
    void setMoodVisible (bool on);
    void setMoodId (int id);
    void setMoodKeyId (int id);
    void setMoodBars (int bars);
    void setMoodFifthOfFifth (bool on);
    void setMoodTritone (bool on);
    void setMoodChromaticMediant (bool on);
    void setMoodSlashChords (bool on);
    void setSelectedArrangementVoiceTab (int tab);

    // Sync role (message thread)
    bool setSyncMode (int mode);
    bool takeOverLeadership();
    bool isOtherLeaderActive() const;

    // Reads without the lock (polled by the editor; the audio thread reads these too)
    int getOutputLayerMode() const { return store.outputLayerMode(); }
    marovane::PlaybackInfo getPlaybackInfo() const { return playback.info(); }
    std::atomic<bool>& getActiveSectionChangedFlag() { return playback.sectionChangedFlag(); }
    std::atomic<std::uint64_t> portableImportCount { 0 };

    // What the last change dropped to keep the state within its bounds (more
    // than 32 sections, a progression over 16384 characters), why a state
    // chunk could not be read, why settings cannot be saved or this instance
    // cannot lead (a lock file that cannot be a lock), one line per
    // item: for the editor's status line. inputNoticeCount grows with each
    // new notice.
    juce::String getLastInputNotice() const;
    std::atomic<std::uint64_t> inputNoticeCount { 0 };
    // A notice also comes from the window: what a closing window has to say
    // (chords it kept aside) is said by the next one.
    void reportInputNotice (const juce::StringArray& lines);
    // The inputNoticeCount whose notice a window has shown: a window shows
    // each notice once, one made while no window was open when one opens.
    std::atomic<std::uint64_t> inputNoticesShown { 0 };

    //==============================================================================
    // Compiled results
    marovane::BankPtr loadCompiledBank() const { return bankSlot.load(); }
    std::shared_ptr<const CompiledSnapshot> getActiveSnapshot() const;
    marovane::NoteList getCompiledLayerNotes (int chordIndex, int layer) const;
    marovane::ParsedChordList getParsedChords() const;
    marovane::CompileResult getCompileResult (int sectionIndex) const;
    juce::StringArray getInvalidTokens (int sectionIndex) const;
    int getCompileStatus (int sectionIndex) const;
    bool isGenerationPending() const { return bankSlot.isPending(); }
    std::uint64_t getGenerationVersion() const { return bankSlot.currentVersion(); }
    marovane::ProgressionPreview previewProgression (const juce::String& text) const;

    //==============================================================================
    // Portable project JSON
    juce::var exportPortableProject() const;
    // A project from outside (an MCP tool's change): every rule, but for the
    // names, progressions, scales and tempos that this instance's sections
    // have now.
    juce::Result validatePortableProjectForImport (const juce::var& project) const;
    // A project the plug-in wrote itself (the project library, the support
    // snapshot): the export's form, whatever its sections hold.
    juce::Result validateOwnPortableProject (const juce::var& project) const;
    // Installs a project that passed one of the checks above, or one this
    // instance exported before (an MCP undo); it is checked for form only.
    // An MCP change edits the project held, and keeps what the portable form
    // does not carry from the sections it replaces; a library file is
    // another project and says `fromDefaults`.
    juce::Result importPortableProject (const juce::var& project,
                                        marovane::PortableImport how = marovane::PortableImport::overHeldSections); // (message thread)

    //==============================================================================
    // Host parameters
    marovane::HostParameters& getHostParameters() { return parameters; }
    juce::AudioProcessorValueTreeState& getParameterState() { return parameters.valueTreeState(); }
    marovane::MarovaneSectionParameter* getSectionParameter() const { return &parameters.sectionParameter(); }
    // The state's values to the host: every parameter, the "Section"
    // parameter from the selection included (a replaced state, an applied
    // section) ...
    void pushStateToParameters();
    // ... or the layout parameters alone (a change of one of them), which
    // leaves a section the host has chosen in place.
    void pushLayoutToParameters();
    // The section the host chose through "Section", when it names another
    // than the selection, becomes the selection with its section's chords;
    // true when it did. Asked by the window's poll, by every application of
    // the host's changes and by every save (any thread).
    bool syncSelectionFromSectionParameter();

    //==============================================================================
    // Chord audition (message thread)
    void previewLayerNotes (const marovane::NoteList& bass, const marovane::NoteList& body, const marovane::NoteList& shimmer, int velocity);
    void previewCompiledChord (int chordIndex, int velocity);
    void stopPreview();

    // MIDI clip files of the active section (message thread)
    bool hasActiveNotes() const { return playback.hasActiveNotes(); }
    // This instance's own folder for its clips, inside the user's clip folder
    // (ProductFolders::midiClips), made when missing: another instance's
    // export never replaces a clip this one put on the clipboard or dropped
    // somewhere. It is not removed when the instance goes, since a clip on
    // the clipboard may still be pasted. An empty file when there is none.
    juce::File makeMidiClipFolder() const;
    juce::File writeProgressionMidiFile (const juce::File& folder) const;      // "progression.mid"; empty file on failure
    juce::File writeLayerMidiFile (const juce::File& folder, int layer) const; // layer 1..3; empty file on failure

    //==============================================================================
    // Kit services and sync

    // The MCP bridge's instance id, shown by the editor's help panel; empty
    // while the processor has no bridge, before it is in use (message thread).
    juce::String getMcpInstanceId() const;

    // The editor talks to these two directly: usage-data consent and the
    // welcome dialog on the telemetry client, change listening on the update
    // checker (message thread).
    tulvex::TelemetryClient& getTelemetryClient() noexcept { return telemetryClient; }
    tulvex::UpdateChecker& getUpdateChecker() noexcept { return updateChecker; }

    // One heartbeat under the client's own rules (consent, once a day), or
    // one even if today's was sent. Both return at once (message thread).
    void sendTelemetryNow();
    void sendTelemetryForced();

    // The version of this build (the project version in CMake), reported to
    // the update check, the heartbeat and the support dialog, and shown by
    // the help panel.
    static constexpr const char* productVersion = JucePlugin_VersionString;

    // The sync adapter (null only during construction and teardown).
    marovane::InstanceSyncAdapter* getInstanceSync() const { return instanceSync.get(); }

    //==============================================================================
    // Use

    // Hosts also build a processor only to describe it (a plug-in scan) and
    // let it go a moment later. Until it is in use, a processor shows itself
    // nowhere outside and sets nothing going beside it: no MCP presence, no
    // update request, no sweep of leftovers, no companion (below). It is in
    // use once a host prepares it, gives it a state or asks for its window,
    // or once it has stood about a second; what it starts then starts on the
    // message thread's next tick (the companions of a window at once).

    // Something the module keeps beside this processor without the processor
    // knowing what it is (the window's warm-up, which makes the framework's
    // desktop). The processor keeps it exactly as long as itself, lets it go
    // after every part has stopped, and starts it on the message thread once
    // it is in use, before anything else it starts then.
    struct Companion
    {
        virtual ~Companion() = default;
        virtual void start() = 0; // message thread
    };
    void keepCompanion (std::shared_ptr<Companion> companion); // any thread

private:
    //==============================================================================
    // Follow-ups of the state operations
    void regenerate();   // version bump, pending flag, wake-up
    void notifySync();   // report a local change to the sync adapter (message thread)
    void reportToSync(); // the same from any thread: off the message thread the tick reports it
    void followLayout(); // pushLayoutToParameters from any thread: off the message thread the tick pushes
    // What a change leaves to do once it is made: the layout parameters
    // pushed to the host (they show the edited state), the change reported
    // to sync. follow does them (off the message thread, the tick does).
    struct FollowUps
    {
        bool layout = false, sync = false;

        FollowUps& operator|= (FollowUps other)
        {
            layout = layout || other.layout;
            sync = sync || other.sync;
            return *this;
        }
    };
    void follow (FollowUps followUps);

    bool takeHostSectionChoice (FollowUps& followUps);
    void replaceState (PersistentState newState, bool keepLiveSync, juce::StringArray notices);
    juce::Result importProjectIntoState (const juce::var& project, marovane::PortableImport how);
    void moveSelection (const ListChange& change, bool regenerateBank = true);
    using StateListChange = std::function<void (PersistentState& state, int& selected)>;
    void moveSelectionIn (const StateListChange& change, bool regenerateBank = true);
    // The section a change is for, found in the hold of the lock that makes
    // the change: whatever is selected (with none, the edited state), the
    // one with an identity wherever it stands, or the edited state while no
    // section is selected. The latter two may find nothing.
    struct SectionTarget
    {
        enum class Kind
        {
            selected,
            identity,
            stateWithoutSection
        };
        Kind kind;
        SectionId id {}; // identity
    };
    bool changeSection (SectionTarget target, const SectionChange& change);
    // The same without the follow-ups, which it returns; none when the
    // section is gone.
    std::optional<FollowUps> changeSectionState (SectionTarget target, const SectionChange& change);
    void finishStateReplacement (bool keepLiveSync, const juce::StringArray& notices);
    void compilePendingNow();
    marovane::OutputLayerMode channelOneMix (const CompiledSnapshot* snapshot) const;
    void restoreFromTree (juce::ValueTree tree);
    void onMessageThreadTick();
    void reportLockProblems();

    // Use: marked by the host's calls (any thread); what it starts is started
    // on the message thread, or with it locked (the window's companions).
    void markInUse() noexcept { inUse = true; }
    void startWhatUseNeeds();
    void startCompanions(); // those not started yet

    // HostParameters::Owner
    void applyHostChanges (marovane::HostParameters& host) override;
    bool followHostChanges (marovane::HostParameters& host) override;

    // InstanceSyncAdapter::Owner
    void syncReplacedState (const juce::StringArray& notices) override;
    void syncMovedSelection (int selection) override;
    void syncRoleChanged (bool keepRole) override;
    void syncTakesHostChoice() override;

    //==============================================================================
    std::mutex companionsLock;                          // held only to add or take companions
    std::vector<std::shared_ptr<Companion>> companions; // go last
    std::size_t companionsStarted = 0;                  // under companionsLock
    std::atomic<bool> companionsWaiting { false };

    std::atomic<bool> inUse { false };
    std::atomic<bool> teardownBegun { false }; // the destructor's first step
    bool useStarted = false;                   // message thread: the sweep, update check and bridge started
    juce::uint32 builtAtMs = 0;                // set as the constructor ends, before the tick starts
    // Standing this long, a processor that no host has used yet is taken to
    // be in use: a scan has let it go by then.
    static constexpr juce::uint32 inUseAfterStandingMs = 1000;

    // Calls that the parts hand to the message thread: open once the
    // processor is complete, closed in its destructor once that thread is
    // held still.
    tulvex::MessageThreadCalls messageThreadCalls;

    marovane::StateStore store;
    marovane::HostParameters parameters;
    marovane::CompiledBankSlot bankSlot; // the compiled bank, version counter and pending flag
    marovane::Playback playback;
    marovane::Audition audition;
    marovane::ChordGenerationThread generationThread;

    // A store of the plug-in's settings for as long as the plug-in lives, so
    // that settings changes that wait for another process's lock are written
    // when the last instance of the process goes, not when a store made on
    // the spot goes. Declared before the kit clients that write settings from
    // threads of their own. What keeps changes from being saved is reported
    // once as an input notice.
    tulvex::SettingsStore settings;
    std::uint64_t settingsProblemsShown = 0; // message thread
    std::uint64_t syncProblemsShown = 0;     // message thread

    tulvex::UpdateChecker updateChecker;
    tulvex::TelemetryClient telemetryClient;

    // The name of this instance's clip folder (see makeMidiClipFolder).
    const juce::String midiClipFolderName;

    // What killed hosts left in the plug-in's folders, swept once per process
    // in the background, from the first processor in use.
    juce::SharedResourcePointer<marovane::LeftoverCleanup> leftoverCleanup;

    std::unique_ptr<marovane::InstanceSyncAdapter> instanceSync;

    // Created on the message thread once the processor is in use, deleted
    // first: its callbacks read and change the state (message thread).
    std::unique_ptr<tulvex::McpPluginBridge> mcpBridge;

    // A sync role was chosen while the plug-in runs: a later state restore
    // keeps the live role instead of the one the state brings.
    std::atomic<bool> keepLiveSyncOnRestore { false };

    // A change that sync shares was made where nothing may be posted (host
    // changes applied in an offline process call): the tick reports it.
    std::atomic<bool> syncReportWaiting { false };
    std::atomic<bool> layoutPushWaiting { false };
    // The host's sync role (its raw value) that an application of the host's
    // changes leaves to be set once it ends; -1 for none.
    std::atomic<int> hostSyncModeWaiting { -1 };

    // What the last changes of the project over the held sections (an
    // outside tool's, through the MCP bridge) replaced, newest first: setting
    // one back (an undo, a rollback) brings the sections back as they were
    // (message thread).
    std::deque<marovane::ReplacedSections> replacedSections;
    static constexpr std::size_t replacedSectionsKept = 8;

    mutable std::mutex noticeLock;
    juce::String lastInputNotice;

    struct Tick : juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    };
    Tick messageThreadTick; // picks up host changes, frees replaced banks, starts what use needs

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarovaneProcessor)
};
