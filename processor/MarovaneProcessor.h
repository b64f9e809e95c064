// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/compile/ChordGenerationThread.h"
#include "processor/sync/InstanceSyncMode.h"
#include "processor/LatestValueExchange.h"
#include "processor/MarovaneSectionParameter.h"
#include "processor/output/NoteMap.h"
#include "processor/PlaybackInfo.h"
#include "processor/PreviewRequest.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>

namespace marovane { class InstanceSyncAdapter; }

// The host-facing processor and root object of the plug-in. It owns the edited
// state behind one lock, the compiled-bank slot with its generation thread,
// the host parameters and the playback fields of the process call. Every
// change of the state goes through the operations below, which take the lock
// themselves and run their follow-ups (regeneration, parameter push, section
// parameter, sync report) after releasing it.
//
// The audio thread never takes the state lock, waits, allocates, frees or
// posts a message: it reads the section count, the selection and the output
// layer from atomics that every state change refreshes, the compiled bank
// through the slot's audio-thread read, and auditions through a lock-free
// exchange; host parameter changes it delivers are only stored, and the
// message thread picks them up.
class MarovaneProcessor : public juce::AudioProcessor,
                          public juce::AudioProcessorValueTreeState::Listener,
                          public juce::AsyncUpdater,
                          private marovane::GenerationOwner
{
public:
    using CompiledSnapshot = marovane::CompiledSnapshot;
    using CompiledSectionBank = marovane::CompiledSectionBank;
    using ChordGenerationThread = marovane::ChordGenerationThread;
    using PersistentState = marovane::PersistentState;
    using SectionData = SectionMode::SectionData;

    MarovaneProcessor();
    ~MarovaneProcessor() override;

    //==============================================================================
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

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // The MCP bridge's instance id, shown by the editor's help panel; empty
    // while the processor has no bridge.
    juce::String getMcpInstanceId() const { return {}; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // The one program has a name: hosts and validators list programs by name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    //==============================================================================
    // Whole state and sections
    PersistentState getStateCopy() const override;
    SectionData getCurrentSection() const;
    SectionMode::SectionList getSections() const;
    int getNumSections() const;
    juce::String getSectionName (int index) const;
    void setSections (const SectionMode::SectionList& sections, bool regenerate);
    void setSelectedSectionViewIndex (int index);
    int getSelectedSectionViewIndex() const;
    int getActiveSectionIndex() const;
    int getPlaybackSectionTarget (bool* immediate) const;
    void applySection (const SectionData& section);
    void applyState (const PersistentState& newState, bool keepLiveSync);
    void requestRegeneration();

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

    // Field setters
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

    // Sync role
    bool setSyncMode (int mode);
    bool takeOverLeadership();
    bool isOtherLeaderActive() const;

    // Reads without the lock (polled by the editor; the audio thread reads these too)
    int getOutputLayerMode() const;
    marovane::PlaybackInfo getPlaybackInfo() const;
    std::atomic<bool>& getActiveSectionChangedFlag() { return activeSectionChanged; }
    std::atomic<std::uint64_t> portableImportCount { 0 };

    // What the last change dropped to keep the state within its bounds (more
    // than 32 sections, a progression over 16384 characters), or why a state
    // chunk could not be read, one line per item: for the editor's status
    // line. inputNoticeCount grows with each new notice.
    juce::String getLastInputNotice() const;
    std::atomic<std::uint64_t> inputNoticeCount { 0 };

    //==============================================================================
    // Compiled results
    marovane::BankPtr loadCompiledBank() const { return bankSlot.load(); }
    void storeCompiledBank (marovane::BankPtr bank) { bankSlot.store (std::move (bank)); }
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
    // Portable project JSON (PortableProject.cpp)
    juce::var exportPortableProject() const;
    juce::Result validatePortableProjectForImport (const juce::var& project) const;
    juce::Result importPortableProject (const juce::var& project);

    //==============================================================================
    // Host parameters
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void pushStateToParameters();
    int activeSectionIndexFromParameter() const;
    void setActiveSectionParameter (int index);
    bool syncSelectionFromSectionParameter();
    juce::AudioProcessorValueTreeState& getParameterState() { return parameters; }
    marovane::MarovaneSectionParameter* getSectionParameter() const { return sectionParam; }

    //==============================================================================
    // Chord audition (message thread)
    void previewLayerNotes (const marovane::NoteList& bass, const marovane::NoteList& body, const marovane::NoteList& shimmer, int velocity);
    void previewCompiledChord (int chordIndex, int velocity);
    void stopPreview();
    void publishPreview (const std::vector<std::pair<int, int>>& pairs, int velocity, bool silent);

    // Playback notes are sounding (read by the MIDI clip export).
    bool hasActiveNotes() const { return notesActive.load(); }
    juce::File writeProgressionMidiFile (const juce::File& folder) const;   // "progression.mid"; empty file on failure
    juce::File writeLayerMidiFile (const juce::File& folder, int layer) const;  // layer 1..3; empty file on failure

    // Sync adapter access (null until the adapter exists)
    marovane::InstanceSyncAdapter* getInstanceSync() const { return instanceSync.get(); }

private:
    //==============================================================================
    // Follow-up steps of the state operations.
    void stateChanged();                   // under stateLock: refresh what readers without the lock see
    void regenerate();                     // version bump, pending flag, wake-up
    void notifySync();                     // report a local change to the sync adapter
    void dropQueuedSectionSwitch();
    PersistentState& copyLiveSyncState (PersistentState& target) const;
    void applyLimitedState (PersistentState newState, bool keepLiveSync, juce::StringArray notices);
    void finishStateReplacement (bool keepLiveSync, const juce::StringArray& notices);   // the follow-ups of applyState
    void reportInputNotice (const juce::StringArray& lines);
    void compilePendingNow();
    void restoreFromTree (juce::ValueTree tree);
    void restoreLegacyXmlState (const juce::XmlElement& xml);
    void resetPlaybackSection();

    template <typename Fn>
    void modifyState (Fn&& change);        // lock, change, stateChanged, unlock

    void addParameterListeners();
    void removeParameterListeners();
    void onMessageThreadTick();

    // The section count and the selection as playback reads them, without the lock.
    struct SectionChoice
    {
        int count = 0;
        int selection = -1;    // -1 .. count - 1
    };
    SectionChoice loadSectionChoice() const;

    // Audio thread
    void releaseAllNotes (juce::MidiBuffer& midi);
    void renderPreview (juce::MidiBuffer& midi);
    void sendPendingReleases (juce::MidiBuffer& midi);
    void switchSection (int target, bool immediate, double position);

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    juce::AudioParameterChoice* syncModeParam = nullptr;
    juce::AudioParameterChoice* outputLayerModeParam = nullptr;
    juce::AudioParameterBool* bassLegatoParam = nullptr;
    juce::AudioParameterBool* bodyLegatoParam = nullptr;
    juce::AudioParameterBool* shimmerLegatoParam = nullptr;
    juce::AudioParameterChoice* bodyVoicingParam = nullptr;
    juce::AudioParameterChoice* shimmerVoicingParam = nullptr;
    marovane::MarovaneSectionParameter* sectionParam = nullptr;

    juce::CriticalSection stateLock;
    PersistentState state;

    marovane::CompiledBankSlot bankSlot;   // the compiled bank, version counter and pending flag

    // Playback: written by the audio thread, polled by the editor.
    std::atomic<double> sampleRate { 44100.0 };
    marovane::NoteMap activeNotes;
    marovane::NoteMap previewNotesHeld;
    std::atomic<bool> notesActive { false };
    int lastEventIndex = -1;
    int lastLayerMask = -1;
    const CompiledSnapshot* lastCompiledSection = nullptr;   // identity only, never read through
    std::atomic<int> outputLayerModeCache { 0 };
    std::atomic<std::uint64_t> sectionChoice { 0 };          // count and selection + 1, packed
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostBpm { 120.0 }, hostPpq { 0.0 }, loopPositionBars { 0.0 };

    // Audition hand-off from the message thread to the audio thread.
    marovane::LatestValueExchange<marovane::PreviewRequest> previewExchange;
    std::mutex previewPublishLock;         // one publisher at a time; never the audio thread
    std::atomic<std::uint64_t> previewSequence { 0 };
    std::uint64_t lastPreviewSequence = 0;

    std::atomic<int> currentSection { -1 }, pendingSection { -1 };
    std::atomic<double> pendingSwitchPpq { -1.0 };
    std::atomic<bool> activeSectionChanged { false };

    // Set by prepareToPlay/releaseResources/bypass/state restore; the audio
    // thread then ends sounding notes before it forgets them.
    std::atomic<bool> releasePlaybackNotes { false }, releasePreviewNotes { false }, forgetPlaybackChord { false };

    ChordGenerationThread generationThread;

    // Kit services (update checker, telemetry client) join here.

    std::unique_ptr<marovane::InstanceSyncAdapter> instanceSync;

    // MCP bridge joins here, created last and deleted first.

    std::atomic<bool> preserveSyncOnRestore { false };
    std::atomic<int> pendingParameterValues[7] { -1, -1, -1, -1, -1, -1, -1 };

    mutable std::mutex noticeLock;
    juce::String lastInputNotice;

    // Host changes stored on a thread other than the message thread wait for
    // the message thread's next tick.
    std::atomic<bool> parameterChangesWaiting { false };
    std::atomic<bool> parameterChangesForProcessCall { false };   // stored while rendering offline
    std::mutex parameterApplyLock;        // never taken by a real-time process call
    std::atomic<juce::Thread::ThreadID> messageThreadId { nullptr };

    // Echo guard: the thread that is pushing the state to the host parameters
    // (their change callbacks arrive synchronously on it) and the lock that
    // lets one push or restore run at a time.
    std::recursive_mutex parameterPushLock;
    std::atomic<juce::Thread::ThreadID> parameterPushThread { nullptr };

    struct EchoGuard
    {
        explicit EchoGuard (MarovaneProcessor& p)
            : owner (p), lock (p.parameterPushLock),
              previous (p.parameterPushThread.exchange (juce::Thread::getCurrentThreadId()))
        {
        }
        ~EchoGuard() { owner.parameterPushThread.store (previous); }

        MarovaneProcessor& owner;
        std::lock_guard<std::recursive_mutex> lock;
        juce::Thread::ThreadID previous;
    };

    struct Tick : juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    };
    Tick messageThreadTick;               // picks up host changes, frees replaced banks

    // The sync adapter stores the role and merges a leader's material under
    // the state lock, with the same follow-ups as the operations above.
    friend class marovane::InstanceSyncAdapter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarovaneProcessor)
};

template <typename Fn>
void MarovaneProcessor::modifyState (Fn&& change)
{
    const juce::ScopedLock lock (stateLock);
    change (state);
    stateChanged();
}
