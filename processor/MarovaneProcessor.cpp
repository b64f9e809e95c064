// SPDX-License-Identifier: GPL-3.0-or-later
//
// Construction and teardown, the host's calls (buses, the process call, the
// state chunk) and the wiring of the parts: host changes applied to the
// state, and what follows the changes that sync makes.

#include "processor/MarovaneProcessor.h"
#include "engine/records/NameLists.h"
#include "processor/exchange/PortableSections.h"
#include "processor/state/StateTree.h"
#include "processor/McpService.h"
#include "processor/ServiceAddresses.h"
#include "kit/common/UuidText.h"

using namespace marovane;

namespace
{
juce::String pluginFormatName (juce::AudioProcessor::WrapperType type)
{
    switch (type)
    {
        case juce::AudioProcessor::wrapperType_VST: return "vst";
        case juce::AudioProcessor::wrapperType_VST3: return "vst3";
        case juce::AudioProcessor::wrapperType_AudioUnit: return "au";
        case juce::AudioProcessor::wrapperType_AudioUnitv3: return "auv3";
        case juce::AudioProcessor::wrapperType_AAX: return "aax";
        case juce::AudioProcessor::wrapperType_Standalone: return "standalone";
        case juce::AudioProcessor::wrapperType_Unity: return "unity";
        case juce::AudioProcessor::wrapperType_LV2: return "lv2";
        case juce::AudioProcessor::wrapperType_Undefined: break;
    }
    return "unknown";
}

tulvex::UpdateChecker::Config updateCheckerConfig()
{
    tulvex::UpdateChecker::Config config;
    config.productId = "marovane";
    config.productName = "Marovane";
    config.currentVersion = MarovaneProcessor::productVersion;
    config.manifestUrl = addresses::updateManifest();
    config.settingsNamespace = addresses::settingsNamespace;
    return config;
}

tulvex::TelemetryClient::Config telemetryConfig (juce::AudioProcessor::WrapperType type)
{
    tulvex::TelemetryClient::Config config;
    config.productId = "marovane";
    config.productName = "Marovane";
    config.version = MarovaneProcessor::productVersion;
    config.endpointUrl = addresses::telemetryHeartbeat();
    config.settingsNamespace = addresses::settingsNamespace;
    config.pluginFormat = pluginFormatName (type);
    config.consentVersion = "2026-07-10";
    config.welcomeVersion = "2026-07-10";
    config.internalBuild = false;
    config.startDelayMs = 15000;
    config.httpTimeoutMs = 10000;
    return config;
}
}

MarovaneProcessor::MarovaneProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, store, *this)
    , generationThread (store, bankSlot)
    , settings (addresses::settingsNamespace)
    , updateChecker (updateCheckerConfig())
    , telemetryClient (telemetryConfig (wrapperType))
    , midiClipFolderName (tulvex::UuidText::create())
{
    instanceSync = std::make_unique<InstanceSyncAdapter> (store, static_cast<InstanceSyncAdapter::Owner&> (*this),
                                                          messageThreadCalls);
    // A new processor holds the default state, whose stored role is Off, the
    // coordinator's own starting role: nothing to restore yet (and a restore
    // from here, off the message thread, would post to a processor not yet
    // complete). A state the host restores later brings its role along.
    jassert (InstanceSync::toMode (store.get (StateFields::syncMode)) == InstanceSync::Mode::Off);

    // A web host the settings or the environment name that is no valid http
    // or https origin is passed over for the next one; say so, or every link
    // would just lead to the default host without a word.
    reportInputNotice (addresses::chooseWebHost().notices);

    pushStateToParameters();
    parameters.startListening();

    // A first bank is compiled synchronously, so the audio thread and the
    // editor always find one.
    bankSlot.store (std::make_shared<const CompiledSectionBank> (
        compileSectionBank (store.getStateCopy(), bankSlot.currentVersion(), nullptr)));

    generationThread.startThread();

    // The MCP bridge, the update check and the sweep of leftovers are not
    // started here but once the processor is in use (see startWhatUseNeeds):
    // hosts build processors only to describe them and let them go, and one
    // started here would publish a presence that a tool may pick and then
    // see vanish mid-request, and make an update request for every scan.

    // Last, once everything the message thread may reach stands: the calls
    // open and the tick starts.
    messageThreadCalls.open();
    messageThreadTick.onTick = [this] { onMessageThreadTick(); };
    builtAtMs = juce::Time::getMillisecondCounter();
    messageThreadTick.startTimer (10);
}

MarovaneProcessor::~MarovaneProcessor()
{
    // A host may destroy the plug-in on a thread of its own while the message
    // thread runs the bridge, the tick, a posted call, the sync timer or the
    // host-change update. A tick that runs while the hold below waits for
    // that thread starts nothing more; then the thread is held still while
    // the parts that run there stop, the tick first. No call posted by a part
    // runs after that. The bridge and the sync adapter call back into the
    // state: they go first, the bridge before anything else.
    teardownBegun = true;
    {
        const tulvex::MessageThreadHold hold;
        messageThreadTick.stopTimer();
        messageThreadCalls.close();
        mcpBridge.reset();
        parameters.stopListening();
        parameters.cancelPendingApplication();
        instanceSync.reset();
    }
    generationThread.stopAndWait();
}

juce::String MarovaneProcessor::getMcpInstanceId() const
{
    return mcpBridge != nullptr ? mcpBridge->getInstanceId() : juce::String();
}

void MarovaneProcessor::sendTelemetryNow() { telemetryClient.sendHeartbeat(); }
void MarovaneProcessor::sendTelemetryForced() { telemetryClient.forceHeartbeat(); }

void MarovaneProcessor::onMessageThreadTick()
{
    parameters.applyWaitingHostChanges();
    if (layoutPushWaiting.exchange (false))
        pushLayoutToParameters();
    if (syncReportWaiting.exchange (false))
        notifySync();
    // A leader's followers hear the host's Section choice as it is made, not
    // at the next heartbeat; while the choice stays, this reads two atomics.
    if (instanceSync != nullptr && instanceSync->getMode() == marovane::InstanceSync::Mode::Leader)
        syncSelectionFromSectionParameter();
    bankSlot.releaseRetired();

    if (! inUse && juce::Time::getMillisecondCounter() - builtAtMs >= inUseAfterStandingMs)
        markInUse();

    if (inUse && (! useStarted || companionsWaiting))
        startWhatUseNeeds();

    reportLockProblems();
}

void MarovaneProcessor::startWhatUseNeeds()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (teardownBegun)
        return;

    // The companions first: the module's (the window's warm-up) makes the
    // framework's desktop, which runs child processes whose pipe JUCE 7
    // closes twice, so a descriptor that another thread opens in that instant
    // could be closed under it. Every thread of ours that opens files or
    // sockets (the sweep, the update check, the settings retry and the
    // heartbeat after them) starts after this.
    startCompanions();

    if (std::exchange (useStarted, true))
        return;

    leftoverCleanup->start();

    // On the checker's own thread; a hanging server is cancelled when the
    // plug-in is unloaded. Its status changes are posted to the message thread.
    updateChecker.checkForUpdates();

    // Made on the message thread, the bridge starts at once. Its instance id
    // exists from here on.
    mcpBridge = std::make_unique<tulvex::McpPluginBridge> (McpService::callbacksFor (*this));
}

void MarovaneProcessor::keepCompanion (std::shared_ptr<Companion> companion)
{
    const std::lock_guard<std::mutex> guard (companionsLock);
    companions.push_back (std::move (companion));
    companionsWaiting = true;
}

void MarovaneProcessor::startCompanions()
{
    if (! companionsWaiting)
        return;

    // Started outside the lock: a start may take a moment (it sets the
    // module's look-and-feel), and the host's thread may add one meanwhile.
    std::vector<std::shared_ptr<Companion>> toStart;
    {
        const std::lock_guard<std::mutex> guard (companionsLock);
        toStart.assign (companions.begin() + (std::ptrdiff_t) companionsStarted, companions.end());
        companionsStarted = companions.size();
        companionsWaiting = false;
    }
    for (const auto& companion : toStart)
        companion->start();
}

void MarovaneProcessor::reportLockProblems()
{
    // The settings store says what keeps changes from being saved (and a
    // change it refused or left out), the sync
    // adapter what keeps this instance from leading (a lock file that cannot
    // be a lock); each new problem is reported once.
    // Asked at every tick: the text is only read once the count moved.
    const auto reportOnce = [this] (std::uint64_t count, std::uint64_t& shown, auto&& problem) {
        if (count == shown)
            return;

        shown = count;

        if (const juce::String text = problem(); text.isNotEmpty())
            reportInputNotice ({ text });
    };

    reportOnce (settings.getProblemCount(), settingsProblemsShown, [this] { return settings.getLastSaid(); });

    if (instanceSync != nullptr)
        reportOnce (instanceSync->getLockProblemCount(), syncProblemsShown, [this] { return instanceSync->getLockProblemNotice(); });
}

//==============================================================================
void MarovaneProcessor::prepareToPlay (double sampleRate, int)
{
    markInUse();
    telemetryClient.preparePlayback (sampleRate);
    playback.releaseNotes();
    audition.releaseNotes();
}

void MarovaneProcessor::releaseResources()
{
    playback.releaseNotes();
    audition.releaseNotes();
}

bool MarovaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.inputBuses.isEmpty()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void MarovaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // An empty block can carry no event; it must not change what plays either.
    if (buffer.getNumSamples() == 0)
        return;

    if (! buffer.hasBeenCleared())
        buffer.clear();

    // Rendering offline, the host waits for every block, and an edit plays
    // from the block it arrives in: host changes are applied here (or, when
    // the message thread is applying them, waited for), and a pending
    // compile runs below, instead of on other threads whenever they get to
    // it. In real time the message thread's tick applies them.
    parameters.applyHostChangesForProcessCall (isNonRealtime());

    playback.sendPendingReleases (midi);
    audition.sendPendingReleases (midi);
    audition.render (midi);

    auto* transport = getPlayHead();
    const auto position = transport != nullptr ? transport->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    if (! position.hasValue() || ! position->getIsPlaying())
    {
        playback.stop (midi);
        return;
    }

    playback.hostStarted();

    // Played time for the usage-data heartbeat: an atomic add, nothing more.
    telemetryClient.addPlayedSamples (buffer.getNumSamples(), true);

    // Offline, the state that was just loaded or edited plays from this
    // block, not after the background compile.
    if (isNonRealtime() && bankSlot.isPending())
        compilePendingNow();

    const auto* bank = bankSlot.acquireForAudio();
    if (bank == nullptr)
        return;

    const auto ppq = position->getPpqPosition();
    if (! ppq.hasValue())
        return;

    if (*ppq < 0.0)
    {
        playback.stop (midi);
        return;
    }

    bool immediate = false;
    const auto target = getPlaybackSectionTarget (&immediate);
    playback.play (midi, buffer.getNumSamples(), *bank, *ppq, position->getBpm().orFallback (120.0), target, immediate,
                   SectionMode::outputLayerModeAt (store.outputLayerMode()));
}

void MarovaneProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    if (buffer.getNumSamples() == 0)
        return;

    // Bypass ends everything that sounds, chords and auditions alike;
    // auditions asked for while bypassed are dropped, not played later.
    audition.releaseNotes();
    playback.sendPendingReleases (midi);
    audition.sendPendingReleases (midi);
    playback.stop (midi);
    audition.dropRequest();
}

void MarovaneProcessor::compilePendingNow()
{
    const auto version = bankSlot.currentVersion();
    const auto state = store.getStateCopy();
    bankSlot.publishIfCurrent (std::make_shared<const CompiledSectionBank> (compileSectionBank (state, version, bankSlot.load())),
                               version);
}

//==============================================================================
void MarovaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A save keeps every change the host made before it, applied or still
    // waiting for the message thread, and a section the host chose through
    // "Section" as the selection (the window that would take it in may be
    // closed).
    parameters.applyReceivedChanges();

    // The host may ask from a thread of its own. The parameter state copies
    // its tree under its own lock; the record is copied under the state lock
    // and written into that private copy.
    auto tree = parameters.valueTreeState().copyState();
    StateTree::replacePersistentState (tree, store.getStateCopy());
    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void MarovaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    markInUse();
    juce::String problem;
    const auto xml = StateTree::readChunkXml (data, (size_t) juce::jmax (0, sizeInBytes), problem);

    if (xml != nullptr && xml->getTagName().equalsIgnoreCase ("Marovane"))
    {
        juce::StringArray dropped;
        auto record = StateTree::readLegacyXmlState (*xml, readSectionsDocument, &dropped);
        replaceState (std::move (record), keepLiveSyncOnRestore.load(), std::move (dropped));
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

    replaceState (PersistentState(), keepLiveSyncOnRestore.load(),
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
        const HostParameters::EchoGuard guard (parameters);
        parameters.valueTreeState().replaceState (tree);
    }

    // The rest is what every restore does: take the record (keeping the live
    // sync role once one was chosen), push, regenerate.
    replaceState (std::move (record), keepLiveSyncOnRestore.load(), std::move (dropped));
}

//==============================================================================
// Host changes of the layout parameters, on the message thread or in an
// offline process call.

void MarovaneProcessor::applyHostChanges (HostParameters& host)
{
    using Id = HostParameters::Id;

    // Only the state changes here: what calls into the host or waits for
    // another process (the parameters pushed, the sync role set, the change
    // reported to sync) is recorded and done by followHostChanges, once no
    // save waits for this application any more.
    FollowUps followUps;
    const auto record = [this, &followUps] {
        if (followUps.layout)
            layoutPushWaiting = true;
        if (followUps.sync)
            syncReportWaiting = true;
    };

    // The host's changes go into the section the host chose: its choice
    // through "Section" is taken in first, in the same application.
    takeHostSectionChoice (followUps);

    auto roleWaits = false;
    if (const auto v = host.peekHostChange (Id::syncMode); v >= 0)
    {
        const auto mode = InstanceSync::toMode (v);
        keepLiveSyncOnRestore.store (true);
        // Leading or not changes nothing but the stored role, which is the
        // host's choice at once, so a save made before the adapter takes the
        // role keeps it (a leadership that cannot be taken sets it back
        // then, as for a restored leader). Following, or leaving it, changes
        // the material too and is done by the adapter whole.
        const auto following = [] (InstanceSync::Mode m) { return m == InstanceSync::Mode::Follower; };
        if (instanceSync == nullptr || (! following (mode) && ! following (InstanceSync::toMode (getSyncMode()))))
            store.set (StateFields::syncMode, (int) mode);

        if (instanceSync != nullptr)
        {
            // Set once this application ends; the change keeps waiting (no
            // push sets the parameter over it) until then.
            hostSyncModeWaiting = v;
            roleWaits = true;
        }
        else
        {
            host.settleHostChange (Id::syncMode, v);
        }
        followUps.layout = true;
    }

    if (const auto v = host.peekHostChange (Id::outputLayerMode); v >= 0)
    {
        store.set (StateFields::outputLayerMode, v);
        host.settleHostChange (Id::outputLayerMode, v);
        followUps.layout = true;
    }

    // Legato and voicings are refused while following: they wait for the
    // role that comes with them, applied again once it is set.
    if (roleWaits)
    {
        record();
        return;
    }

    // A follower's shared material comes from its leader: its host controls
    // are put back to the state's values.
    const auto isFollower = getSyncMode() == (int) InstanceSync::Mode::Follower;

    // Legato and voicings are section settings: they change the selected
    // section (the edited state with it), window or no window. The change
    // stays waiting until the state holds it, so no push in between puts
    // the parameter back to the older value.
    const auto applyOrRefuse = [&] (Id id, auto&& change) {
        const auto v = host.peekHostChange (id);
        if (v < 0)
            return;
        if (isFollower)
            followUps.layout = true;
        else if (const auto done = changeSectionState ({ SectionTarget::Kind::selected }, [&] (SectionData& section) { change (section, v); }))
            followUps |= *done;
        host.settleHostChange (id, v);
    };

    const auto legato = [&] (Id id, bool SectionData::*field) {
        applyOrRefuse (id, [field] (SectionData& section, int v) { section.*field = v >= 1; });
    };
    legato (Id::bassLegato, &SectionData::arrangeBassLegato);
    legato (Id::bodyLegato, &SectionData::arrangeBodyLegato);
    legato (Id::shimmerLegato, &SectionData::arrangeShimmerLegato);

    const auto voicing = [] (int v) { return SectionMode::voicingName (v <= 6 ? v : SectionMode::defaultVoicingIndex); };
    applyOrRefuse (Id::bodyVoicing, [&] (SectionData& section, int v) {
        // The older single voicing follows the body voicing.
        section.bodyVoicing = section.voicing = voicing (v);
    });
    applyOrRefuse (Id::shimmerVoicing, [&] (SectionData& section, int v) { section.shimmerVoicing = voicing (v); });

    record();
}

bool MarovaneProcessor::followHostChanges (HostParameters& host)
{
    // The role first: the layout parameters then show it. Off the message
    // thread the adapter takes it there a moment later.
    auto roleSet = false;
    if (const auto v = hostSyncModeWaiting.exchange (-1); v >= 0 && instanceSync != nullptr)
    {
        instanceSync->setMode (InstanceSync::toMode (v));
        host.settleHostChange (HostParameters::Id::syncMode, v);
        roleSet = true;
    }

    // Off the message thread the tick pushes and reports.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (layoutPushWaiting.exchange (false))
            pushLayoutToParameters();
        if (syncReportWaiting.exchange (false))
            notifySync();
    }

    // The changes that waited for the role are applied now.
    return roleSet;
}

//==============================================================================
// What follows the changes that sync makes.

void MarovaneProcessor::syncReplacedState (const juce::StringArray& notices)
{
    finishStateReplacement (false, notices);
    playback.sectionChangedFlag().store (true);
}

void MarovaneProcessor::syncMovedSelection (int)
{
    // Another section of the same material: playback keeps running and
    // switches at its next four-beat boundary. The host's "Section"
    // parameter follows, or it would name the old section and hold it.
    playback.dropQueuedSwitch();
    if (! playback.isHostPlaying())
        playback.sectionChangedFlag().store (true);
    parameters.followSelection();
    regenerate();
}

void MarovaneProcessor::syncRoleChanged (bool keepRole)
{
    if (keepRole)
        keepLiveSyncOnRestore.store (true);
    // Only the role changed. This also runs a moment after a restore, and the
    // host may have chosen another section since: that choice stays.
    pushLayoutToParameters();
}

void MarovaneProcessor::syncTakesHostChoice()
{
    // Asked by sync before it merges a leader's material or writes this
    // leader's record, which then carries the choice: reported back to it,
    // the choice would have a leader write its record again from inside a
    // write.
    FollowUps followUps;
    takeHostSectionChoice (followUps);
    followUps.sync = false;
    follow (followUps);
}
