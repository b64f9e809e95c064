// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorFixture.h"
#include "processor/McpService.h"
#include "processor/ServiceAddresses.h"
#include "kit/files/ProcessLock.h"
#include "kit/settings/SettingsStore.h"
#include "tests/kit/LoopbackHttpServer.h"
#include "tests/kit/McpTestSupport.h"
#include "tests/support/LockHoldingProcess.h"
#include "tests/support/McpToolRequests.h"
#include "tests/support/OffMessageThread.h"
#include "tests/support/ProjectEdits.h"
#include "tests/support/ScopedUmask.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

using namespace marovane;

namespace
{
bool isLowerCaseDashedUuid (const juce::String& text)
{
    if (text.length() != 36 || text.toLowerCase() != text)
        return false;
    for (int i = 0; i < 36; ++i)
    {
        const auto dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : ! juce::String ("0123456789abcdef").containsChar (text[i]))
            return false;
    }
    return true;
}
} // namespace

TEST (McpDescription, NamesTheSelectedSectionAndIsReadOnlyOnlyWhileFollowing)
{
    struct Case
    {
        int sections, selection;
        InstanceSync::Mode mode;
        const char* activeName;
        bool writable;
        const char* reason;
    };
    const Case cases[] = {
        { 2, 1, InstanceSync::Mode::Off, "B", true, "" },
        { 2, 0, InstanceSync::Mode::Leader, "A", true, "" },
        { 2, 0, InstanceSync::Mode::Follower, "A", false, "INSTANCE_READ_ONLY_SYNC_FOLLOWER" },
        { 2, -1, InstanceSync::Mode::Off, "", true, "" },
        { 2, 2, InstanceSync::Mode::Off, "", true, "" }, // a selection past the list names nothing
        { 0, 0, InstanceSync::Mode::Off, "", true, "" },
    };

    for (const auto& c : cases)
    {
        PersistentState state;
        for (int i = 0; i < c.sections; ++i)
        {
            SectionMode::SectionData section;
            section.name = juce::String::charToString ((juce::juce_wchar) ('A' + i));
            state.sections.push_back (section);
        }
        state.selectedSectionViewIndex = c.selection;

        const auto d = McpService::describe (state, c.mode);
        SCOPED_TRACE (juce::String (c.sections) + " sections, selection " + juce::String (c.selection) + ", "
                      + InstanceSync::modeName (c.mode));
        EXPECT_EQ (d.product, "Marovane");
        EXPECT_EQ (d.pluginVersion, "1.1.0");
        EXPECT_EQ (d.displayName, "");
        EXPECT_EQ (d.activeSectionName, c.activeName);
        EXPECT_EQ (d.sectionCount, c.sections);
        EXPECT_EQ (d.writable, c.writable);
        EXPECT_EQ (d.readOnlyReason, c.reason);
    }
}

// A processor in use, as the bridge serves it.
struct KitWiring : ProcessorFixture
{
    void SetUp() override { ASSERT_TRUE (putInUse (*processor)); }

    // An outside tool's requests through the processor's bridge folder.
    McpToolRequests tool { [] (const std::function<bool()>& done) { return pumpMessagesUntil (done); } };

    juce::File bridgeFolder() const { return tulvex::McpPluginBridge::getRootFolder().getChildFile (processor->getMcpInstanceId()); }
    juce::var ask (const juce::String& operation, const McpFields& fields = {}) { return tool.ask (bridgeFolder(), operation, fields); }
    juce::var change (const juce::String& operation, const juce::var& previous, const McpFields& fields = {})
    {
        return tool.change (bridgeFolder(), operation, previous, fields);
    }
};

// Once the processor is in use, the bridge starts on the message thread in a
// folder of its own, named by the id the help panel shows; it leaves with the
// processor.
TEST_F (KitWiring, ProcessorServesItsOwnBridgeFolderUntilItIsDestroyed)
{
    const auto id = processor->getMcpInstanceId();
    EXPECT_TRUE (isLowerCaseDashedUuid (id)) << id;

    const auto folder = tulvex::McpPluginBridge::getRootFolder().getChildFile (id);
    const auto presence = mcptest::parseJson (folder.getChildFile ("presence.json").loadFileAsString());
    EXPECT_EQ (presence["instanceId"].toString(), id);
    EXPECT_EQ (presence["product"].toString(), "Marovane");
    EXPECT_EQ (presence["writable"], juce::var (true));

    MarovaneProcessor other;
    ASSERT_TRUE (putInUse (other));
    EXPECT_NE (other.getMcpInstanceId(), id);

    processor.reset();
    EXPECT_FALSE (folder.exists());
}

// A change through the bridge is the portable project import: it becomes the
// state, and the editor learns of it through the import counter.
// A tool's change of one section changes only that: the other sections keep
// what the portable JSON does not carry (bass motion, the base octave behind
// the layer octaves, a tempo range behind its number), and so does the
// changed one; undo gives every section back as it was.
TEST_F (KitWiring, BridgeReadsAndReplacesTheProjectThroughThePortableImport)
{
    auto verse = section ("Verse", "Am F C G");
    verse.suggestedBpm = "90-100 BPM";
    auto chorus = section ("Chorus", "F G C");
    chorus.suggestedBpm = "90-100 BPM";
    chorus.bassMotion = "Moving";
    chorus.baseOctave = 4;
    chorus.bodyOctave = -1;
    processor->setSectionsAndSelect ({ verse, chorus }, 1);
    const auto held = processor->getSections();
    const auto folder = tulvex::McpPluginBridge::getRootFolder().getChildFile (processor->getMcpInstanceId());
    const auto id = processor->getMcpInstanceId();

    const auto exchange = [&] (const juce::String& requestId, const juce::String& text) { return tool.exchange (folder, requestId, text); };

    const auto got = exchange ("get-1", mcpRequestText (id, "get-1", "get_json"));
    ASSERT_EQ (got["ok"], juce::var (true)) << got["errorMessage"].toString();
    EXPECT_EQ (got["contentRevision"].toString(), mcptest::contentRevisionOf (processor->exportPortableProject()));
    EXPECT_EQ (got["project"]["sections"][1]["progression"].toString(), "F G C");

    auto project = got["project"].clone();
    project["sections"][0].getDynamicObject()->setProperty ("progression", "Dm7 G7 Cmaj7");
    project.getDynamicObject()->setProperty ("activeSectionIndex", 0);
    const auto importsBefore = processor->portableImportCount.load();

    const auto set = exchange ("set-1", mcpRequestText (id, "set-1", "set_json",
                                                     { { "project", project }, { "expectedRevision", got["revision"] }, { "changeId", "change-1" } }));
    ASSERT_EQ (set["ok"], juce::var (true)) << set["errorCode"].toString() << ": " << set["errorMessage"].toString();
    auto changed = held;
    changed[0].progression = "Dm7 G7 Cmaj7";
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), changed);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
    EXPECT_EQ (processor->getCurrentSuggestedBpm(), "90-100 BPM");
    EXPECT_EQ (processor->portableImportCount.load(), importsBefore + 1);

    const auto undo = exchange ("undo-1", mcpRequestText (id, "undo-1", "undo", { { "expectedRevision", set["revision"] }, { "changeId", "change-2" } }));
    ASSERT_EQ (undo["ok"], juce::var (true)) << undo["errorCode"].toString() << ": " << undo["errorMessage"].toString();
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), held);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);
    const auto state = processor->getStateCopy();
    EXPECT_EQ (state.bassMotion, 2); // Moving: the selected chorus's
    EXPECT_EQ (state.baseOctave, 4);
}

// The host chooses Bridge through "Section" with no window open: a tool
// reads Bridge as the active section, the presence names it, and the tool's
// change of another section keeps it chosen. Before, get_json answered the
// section selected before, and the change selected that one again and
// pushed "Section" back to it.
TEST_F (KitWiring, TheBridgeSeesTheHostsSectionChoiceAndAToolsChangeKeepsIt)
{
    processor->setSectionsAndSelect ({ section ("A", "C G"), section ("Chorus", "F G"), section ("Bridge", "Am Em"), section ("Outro", "Dm E") }, 0);
    const auto presence = tulvex::McpPluginBridge::getRootFolder().getChildFile (processor->getMcpInstanceId() + "/presence.json");
    chooseSectionAsHost (*processor, 2);

    const auto got = ask ("get_json");
    EXPECT_EQ ((int) got["project"]["activeSectionIndex"], 2);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return mcptest::parseJson (presence.loadFileAsString())["activeSectionName"] == juce::var ("Bridge"); }));

    auto project = got["project"].clone();
    project["sections"][3].getDynamicObject()->setProperty ("progression", "Dm E7");
    change ("set_json", got, { { "project", project } });
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 2);
    EXPECT_EQ (processor->getProgression(), "Am Em");
    EXPECT_EQ (sectionNamedByParameter (*processor), 2);
    EXPECT_EQ (processor->getSections()[3].progression, "Dm E7");
}

// An undo, and a rollback, give back the sections the instance held before
// the tool's change, field by field: a section the change deleted or renamed
// comes back with what the portable JSON does not carry (bass motion, the
// base octave behind the layer octaves, the tempo range behind its number),
// and a section changed in the window since keeps that change. Before, the
// sections that the change deleted or renamed came back with the defaults.
TEST_F (KitWiring, AnUndoGivesBackTheSectionsTheChangeReplacedFieldByField)
{
    juce::MemoryBlock six;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (juce::File (MAROVANE_SOURCE_DIR "/tests/host/projects/six.xml")), six);
    int round = 0;

    struct Case
    {
        const char* what;
        juce::StringArray deleted;
        bool renameBreak;
        bool transaction;
        bool windowEditsChorus;
    };
    const Case cases[] = {
        { "Bridge deleted", { "Bridge" }, false, false, false },
        { "Intro and Bridge deleted, Break renamed", { "Intro", "Bridge" }, true, false, false },
        { "the same rolled back", { "Intro", "Bridge" }, true, true, false },
        { "Bridge deleted, then the Chorus's bass motion changed in the window", { "Bridge" }, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto transaction = "t" + juce::String (++round);
        processor->setStateInformation (six.getData(), (int) six.getSize());
        auto held = processor->getSections();
        ASSERT_EQ (held.size(), 6u);
        ASSERT_EQ (held[3].bassMotion, "Strict");

        const auto got = ask ("get_json");
        const auto project = editedProject (got["project"], c.deleted, c.renameBreak ? "Break" : "", "Pause", 1);

        juce::var changed;
        if (c.transaction)
        {
            change ("prepare_set", got, { { "project", project }, { "transactionId", transaction } });
            changed = ask ("commit", { { "transactionId", transaction } });
            ASSERT_EQ (changed["ok"], juce::var (true)) << changed["errorMessage"].toString();
        }
        else
        {
            changed = change ("set_json", got, { { "project", project } });
        }
        ASSERT_EQ (processor->getNumSections(), 6 - c.deleted.size());

        if (c.windowEditsChorus)
        {
            const auto chorus = held[2].id;
            ASSERT_TRUE (processor->editSection (chorus, [] (SectionMode::SectionData& s) { s.bassMotion = "Strict"; }));
            held[2].bassMotion = "Strict";
        }

        if (c.transaction)
        {
            const auto rolledBack = ask ("rollback", { { "transactionId", transaction } });
            ASSERT_EQ (rolledBack["ok"], juce::var (true)) << rolledBack["errorMessage"].toString();
        }
        else
        {
            change ("undo", changed);
        }

        const auto restored = processor->getSections();
        EXPECT_PRED_FORMAT2 (sameContent, restored, held);
        EXPECT_EQ (processor->getSelectedSectionViewIndex(), 2);
        // The sections the change kept are still the same sections.
        for (const auto* name : { "Verse", "Chorus", "Outro" })
        {
            const auto place = held[0].name == name ? 0 : held[1].name == name ? 1 : held[2].name == name ? 2 : 5;
            EXPECT_EQ (restored[(size_t) place].id, held[(size_t) place].id) << name;
        }
    }
}

// The instance folder removed under a running processor (another process's
// sweep of leftovers took it) comes back at the bridge's next tick, with its
// presence, and requests are answered again.
TEST_F (KitWiring, BridgeFolderRemovedUnderARunningProcessorComesBack)
{
    const auto id = processor->getMcpInstanceId();
    const auto folder = tulvex::McpPluginBridge::getRootFolder().getChildFile (id);
    ASSERT_TRUE (folder.deleteRecursively());

    EXPECT_TRUE (pumpMessagesUntil ([&] { return folder.getChildFile ("presence.json").existsAsFile(); }));
    const auto staged = folder.getChildFile ("requests/back.part");
    ASSERT_TRUE (staged.replaceWithText (mcpRequestText (id, "back", "get_json")));
    ASSERT_TRUE (staged.moveFileTo (folder.getChildFile ("requests/back.json")));
    const auto response = folder.getChildFile ("responses/back.json");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return response.existsAsFile(); }));
    EXPECT_EQ (mcptest::parseJson (response.loadFileAsString())["ok"], juce::var (true));
}

// The bridge exports the project again only when the state's change count
// has moved; every way the state changes moves it, so no answer ever comes
// from an export older than the change: the window's edits and selection,
// the host's "Section" parameter taken up, a host restore on a thread of its
// own, the project library's import. Nothing moves it when nothing changed,
// not even the window's poll of the host's parameter or a host save.
TEST_F (KitWiring, BridgeAnswersFromAnExportOfTheCurrentState)
{
    processor->setSectionsAndSelect ({ section ("Verse", "Am F C G"), section ("Chorus", "F G C"), section ("Bridge", "Dm G") }, 0);
    const auto getJson = [&] { return ask ("get_json"); };

    MarovaneProcessor other;
    other.setSectionsAndSelect ({ section ("Restored", "C G"), section ("Imported", "Am Dm") }, 0);
    juce::MemoryBlock otherChunk;
    other.getStateInformation (otherChunk);

    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        { "a section renamed in the window", [&] {
             auto sections = processor->getSections();
             sections[1].name = "Hook";
             processor->setSections (sections, false);
         } },
        { "another section selected", [&] { selectSectionNowAt (*processor, 2); } },
        { "the host's Section parameter taken up", [&] {
             processor->getSectionParameter()->setValue (0.0f);
             EXPECT_TRUE (processor->syncSelectionFromSectionParameter());
         } },
        { "a host restore on its own thread", [&] {
             std::thread ([&] { processor->setStateInformation (otherChunk.getData(), (int) otherChunk.getSize()); }).join();
         } },
        { "the project library's import", [&] {
             auto project = other.exportPortableProject();
             project.getDynamicObject()->setProperty ("activeSectionIndex", 1);
             const auto imported = processor->importPortableProject (project, PortableImport::fromDefaults);
             EXPECT_TRUE (imported.wasOk()) << imported.getErrorMessage();
         } },
    };

    auto before = getJson();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.change();
        const auto after = getJson();
        ASSERT_EQ (after["ok"], juce::var (true)) << after["errorMessage"].toString();
        EXPECT_EQ ((juce::int64) after["revision"], (juce::int64) before["revision"] + 1);
        EXPECT_EQ (after["contentRevision"].toString(), mcptest::contentRevisionOf (processor->exportPortableProject()));
        before = after;
    }

    processor->syncSelectionFromSectionParameter();
    before = getJson();
    const auto count = processor->getStateChangeCount();
    EXPECT_FALSE (processor->syncSelectionFromSectionParameter());
    chunk();
    EXPECT_EQ (processor->getStateChangeCount(), count);
    EXPECT_EQ ((juce::int64) getJson()["revision"], (juce::int64) before["revision"]);
}

// Five seconds of host playback, counted by the process call, send the
// day's heartbeat to the address the settings name; a stopped transport
// counts nothing.
TEST (KitWiringPlayback, PlayedTimeSendsTheHeartbeatAndStoppedTimeDoesNot)
{
    LoopbackHttpServer server;
    const tulvex::SettingsStore settings (addresses::settingsNamespace);
    ASSERT_TRUE (offTheMessageThread ([&] { return settings.setProperty ("endpoints", "web_host", "http://127.0.0.1:" + juce::String (server.getPort())); }));
    tulvex::TelemetryClient::forgetPlaybackTriggerDay();

    {
        MarovaneProcessor processor;
        processor.getTelemetryClient().setTelemetryEnabled (true);

        struct Transport : juce::AudioPlayHead
        {
            bool playing = false;
            juce::Optional<PositionInfo> getPosition() const override
            {
                PositionInfo info;
                info.setIsPlaying (playing);
                info.setPpqPosition (0.0);
                return info;
            }
        } transport;
        processor.setPlayHead (&transport);
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 512;
        processor.prepareToPlay (sampleRate, blockSize);

        const auto heartbeats = [&] {
            const auto requests = server.getRequests();
            return std::count_if (requests.begin(), requests.end(), [] (const auto& r) { return r.method == "POST" && r.path == "/api/telemetry/heartbeat"; });
        };
        const auto play = [&] (bool playing) {
            transport.playing = playing;
            juce::AudioBuffer<float> audio (2, blockSize);
            juce::MidiBuffer midi;
            for (int done = 0; done < (int) (sampleRate * 6.0); done += blockSize)
                processor.processBlock (audio, midi);
        };

        play (false);
        ProcessorFixture::pumpMessagesUntil ([] { return false; }, 1200);
        EXPECT_EQ (heartbeats(), 0);

        play (true);
        EXPECT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] { return heartbeats() == 1; }));
        const auto body = mcptest::parseJson (server.getRequests().back().body);
        EXPECT_EQ (body["product"].toString(), "marovane");
        EXPECT_EQ (body["version"].toString(), "1.1.0");
    }

    settings.setSection ("endpoints", juce::var (new juce::DynamicObject()));
    settings.setSection ("telemetry", juce::var (new juce::DynamicObject()));
}

namespace
{
juce::var storedTelemetry (const juce::File& settingsFile)
{
    return juce::JSON::parse (settingsFile.loadFileAsString())["telemetry"];
}
} // namespace

// Settings whose lock file cannot be a lock are not saved: the processor says
// so once, where it reports problems, however often settings are written;
// once the file is fixed, what waited is written without another call.
TEST (KitWiringSettings, ALockFileThatCannotBeALockIsReportedOnce)
{
    const auto file = tulvex::SettingsStore (addresses::settingsNamespace).getSettingsFile();
    const auto lockFile = tulvex::ProcessLock::besides (file);
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    lockFile.deleteFile();
    ASSERT_TRUE (lockFile.createDirectory().wasOk());
    const auto written = file.loadFileAsString();

    MarovaneProcessor processor;
    auto& telemetry = processor.getTelemetryClient();
    telemetry.setTelemetryEnabled (false);
    ASSERT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] { return processor.inputNoticeCount.load() > 0; }));
    EXPECT_TRUE (processor.getLastInputNotice().contains (lockFile.getFullPathName())) << processor.getLastInputNotice();

    telemetry.markWelcomeSeen();
    telemetry.setTelemetryEnabled (true);
    ProcessorFixture::pumpMessagesUntil ([] { return false; }, 300);
    EXPECT_EQ (processor.inputNoticeCount.load(), 1u);
    EXPECT_EQ (file.loadFileAsString(), written);

    ASSERT_TRUE (lockFile.deleteRecursively());
    EXPECT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] {
        const auto stored = storedTelemetry (file);
        return (bool) stored["telemetry_enabled"] && stored["welcome_version"] == juce::var ("2026-07-10");
    }));
    EXPECT_EQ (processor.inputNoticeCount.load(), 1u);
}

// The plug-in is unloaded while another process of the user keeps the
// settings lock: the unload does not wait for it, and the usage-data opt-out
// made meanwhile is not lost: it is kept beside the settings, and the next
// plug-in writes it.
TEST (KitWiringSettings, UnloadingKeepsTheChangesThatWaitForTheLock)
{
    const auto file = tulvex::SettingsStore (addresses::settingsNamespace).getSettingsFile();
    auto processor = std::make_unique<MarovaneProcessor>();
    processor->getTelemetryClient().setTelemetryEnabled (true); // written by the settings' own thread
    ASSERT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] { return (bool) storedTelemetry (file)["telemetry_enabled"]; }));

    {
        LockHoldingProcess other (tulvex::ProcessLock::besides (file));
        ASSERT_TRUE (other.isHolding());
        processor->getTelemetryClient().setTelemetryEnabled (false);
        EXPECT_FALSE (processor->getTelemetryClient().isTelemetryEnabled());

        processor.reset();
        EXPECT_TRUE ((bool) storedTelemetry (file)["telemetry_enabled"]); // the lock was held throughout
        EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".settings.json.*.kept").size(), 1);
    }

    // The next plug-in's settings thread takes the kept change up.
    MarovaneProcessor next;
    EXPECT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] { return ! (bool) storedTelemetry (file)["telemetry_enabled"]; }));
    EXPECT_FALSE (next.getTelemetryClient().isTelemetryEnabled());
}

// Usage data was turned on by a host whose clock ran three hours ahead (its
// record says so); the user turns it off here, with the clock right: the
// opt-out reaches the file, and the next plug-in finds it.
TEST (KitWiringSettings, AnOptOutBeatsAConsentRecordedAheadOfTheClock)
{
    const auto file = tulvex::SettingsStore (addresses::settingsNamespace).getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    const auto ahead = juce::String::toHexString (juce::Time::currentTimeMillis() + 3 * 3600 * 1000).paddedLeft ('0', 16)
                       + juce::String::repeatedString ("0", 16);
    ASSERT_TRUE (file.replaceWithText (R"({"telemetry": {"install_id": "3f2504e0-4f89-41d3-9a0c-0305e82c3301", "telemetry_enabled": true, )"
                                       R"("consent_version": "2026-07-10", "welcome_version": "2026-07-10"}, "schema": 1, )"
                                       R"("changed_at": {"telemetry": {"section": ")" + ahead + R"("}}})"));

    {
        MarovaneProcessor processor;
        ASSERT_TRUE (processor.getTelemetryClient().isTelemetryEnabled());
        processor.getTelemetryClient().setTelemetryEnabled (false);
        EXPECT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] { return storedTelemetry (file)["telemetry_enabled"] == juce::var (false); }));
    }

    MarovaneProcessor next;
    EXPECT_FALSE (next.getTelemetryClient().isTelemetryEnabled());
}

// A host started with umask 000 would give every folder made for it 0777:
// the folders of the user's data (the product's, with the settings and the
// leader-sync file, and every level of the MCP bridge) are the user's alone.
TEST (KitWiringFolders, FoldersOfTheUsersDataAreTheUsersAloneWhateverTheUmask)
{
    const auto tulvexFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("TULVEX");
    ASSERT_TRUE (tulvexFolder.deleteRecursively());

    ScopedUmask openMask (0);
    MarovaneProcessor processor;
    ASSERT_TRUE (ProcessorFixture::putInUse (processor)); // the bridge is made once it is in use
    const auto leading = processor.setSyncMode ((int) InstanceSync::Mode::Leader);
    processor.getTelemetryClient().setTelemetryEnabled (false);
    openMask.restore();
    ASSERT_TRUE (leading);

    auto folders = tulvexFolder.findChildFiles (juce::File::findDirectories, true, "*", juce::File::FollowSymlinks::no);
    folders.add (tulvexFolder);
    EXPECT_GE (folders.size(), 9); // TULVEX, Marovane, MCP, bridge, v1, instances, the instance, requests, responses
    for (const auto& folder : folders)
    {
        struct stat info;
        ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 07777, (mode_t) 0700) << folder.getFullPathName();
    }
}

namespace
{
// What the module keeps beside a processor (the window's warm-up, whose start
// makes the framework's desktop): counts its starts and notes whether it came
// before the processor's own start of what opens descriptors from threads of
// its own (the update check) or shows it outside (the MCP bridge).
struct ProbeCompanion final : MarovaneProcessor::Companion
{
    explicit ProbeCompanion (MarovaneProcessor& p) : processor (p) {}

    void start() override
    {
        startedFirst = processor.getUpdateChecker().getStatus() == tulvex::UpdateChecker::idle
                       && processor.getMcpInstanceId().isEmpty();
        ++starts;
    }

    MarovaneProcessor& processor;
    std::atomic<int> starts { 0 };
    std::atomic<bool> startedFirst { false };
};

// The maker's web host pointed at a loopback server for the test's lifetime,
// counting the update requests.
struct LocalWebHost
{
    LocalWebHost() { settings.setProperty ("endpoints", "web_host", "http://127.0.0.1:" + juce::String (server.getPort())); }
    ~LocalWebHost() { settings.setSection ("endpoints", juce::var (new juce::DynamicObject())); }

    int updateRequests() const
    {
        const auto requests = server.getRequests();
        return (int) std::count_if (requests.begin(), requests.end(), [] (const auto& r) { return r.path == "/api/updates/marovane.json"; });
    }

    LoopbackHttpServer server;
    const tulvex::SettingsStore settings { addresses::settingsNamespace };
};

int instanceFolders()
{
    return tulvex::McpPluginBridge::getRootFolder().findChildFiles (juce::File::findDirectories, false).size();
}
} // namespace

// A processor built only to be described, as a plug-in scan does, and let go
// a moment later, however many ticks the message thread ran meanwhile,
// starts nothing: no companion, no MCP presence, no update request. Put to
// use (prepared or given a state on the host's thread, asked for its window)
// or left standing about a second, it starts them, once: its companions
// first (the warm-up makes the framework's desktop before any thread of ours
// opens a descriptor), a window's at once.
TEST (KitWiringCompanions, StartOnceTheProcessorHasStoodAMomentAndNotForAScan)
{
    const LocalWebHost web;
    const auto foldersBefore = instanceFolders();

    {
        MarovaneProcessor scanned;
        const auto probe = std::make_shared<ProbeCompanion> (scanned);
        scanned.keepCompanion (probe);
        EXPECT_EQ (scanned.getName(), "Marovane");
        EXPECT_FALSE (scanned.getParameters().isEmpty());
        ProcessorFixture::pumpMessagesUntil ([] { return false; }, 300); // the scan's lifetime: thirty ticks
        EXPECT_EQ (probe->starts.load(), 0);
        EXPECT_EQ (scanned.getMcpInstanceId(), "");
        EXPECT_EQ (instanceFolders(), foldersBefore);
    }
    EXPECT_EQ (web.updateRequests(), 0);

    juce::MemoryBlock chunk;
    MarovaneProcessor().getStateInformation (chunk);
    struct Use
    {
        const char* what;
        std::function<void (MarovaneProcessor&)> use;
        bool companionAtOnce;
    };
    const Use uses[] = {
        { "prepared on the host's thread", [] (MarovaneProcessor& p) { std::thread ([&] { p.prepareToPlay (48000.0, 512); }).join(); }, false },
        { "given a state on the host's thread", [&] (MarovaneProcessor& p) {
             std::thread ([&] { p.setStateInformation (chunk.getData(), (int) chunk.getSize()); }).join();
         }, false },
        { "asked for its window", [] (MarovaneProcessor& p) { std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()); }, true },
        { "left standing", [] (MarovaneProcessor&) {}, false },
    };

    for (const auto& u : uses)
    {
        SCOPED_TRACE (u.what);
        const auto requestsBefore = web.updateRequests();
        MarovaneProcessor processor;
        const auto probe = std::make_shared<ProbeCompanion> (processor);
        processor.keepCompanion (probe);

        u.use (processor);
        EXPECT_EQ (probe->starts.load(), u.companionAtOnce ? 1 : 0);

        const auto presence = [&] {
            const auto id = processor.getMcpInstanceId();
            return id.isNotEmpty() && tulvex::McpPluginBridge::getRootFolder().getChildFile (id + "/presence.json").existsAsFile();
        };
        ASSERT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] { return probe->starts > 0 && presence() && web.updateRequests() > requestsBefore; }));
        EXPECT_TRUE (probe->startedFirst.load());

        ProcessorFixture::pumpMessagesUntil ([] { return false; }, 100);
        EXPECT_EQ (probe->starts.load(), 1);
        EXPECT_EQ (web.updateRequests(), requestsBefore + 1);
    }
}

// A host deletes the processor on its own thread just after putting it to
// use, here while its first tick is due: that tick, run while the host's
// thread waits for the message thread, starts nothing on a processor being
// deleted.
TEST (KitWiringCompanions, DeletedBeforeItsFirstTickItStartsNothing)
{
    const LocalWebHost web;
    const auto foldersBefore = instanceFolders();

    // The framework's timer thread, which counts the tick down, runs once the
    // message loop has started it: a timer of the test's own has fired.
    struct FiredOnce : juce::Timer
    {
        std::atomic<bool> fired { false };
        void timerCallback() override
        {
            fired = true;
            stopTimer();
        }
    } once;
    once.startTimer (1);
    ASSERT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] { return once.fired.load(); }));

    auto processor = std::make_unique<MarovaneProcessor>();
    const auto probe = std::make_shared<ProbeCompanion> (*processor);
    processor->keepCompanion (probe);
    const auto built = juce::Time::getMillisecondCounter();
    processor->prepareToPlay (48000.0, 512);

    std::atomic<pid_t> hostThread { 0 };
    std::atomic<bool> deleted { false };
    std::thread host ([&] {
        hostThread = (pid_t) syscall (SYS_gettid);
        processor.reset();
        deleted = true;
    });

    // The host's thread sleeps once it waits for this thread, the message
    // thread, which runs nothing meanwhile. The tick is due 10 ms after the
    // processor was built; it is run once the host's thread waits and then
    // the message loop lets the deletion go on.
    const auto asleep = [&] {
        const auto id = hostThread.load();
        const auto stat = juce::File ("/proc/self/task/" + juce::String (id) + "/stat").loadFileAsString();
        return id != 0 && stat.fromLastOccurrenceOf (")", false, false).trim().startsWithChar ('S');
    };
    const auto waitUntil = [] (auto condition) {
        for (const auto limit = juce::Time::getMillisecondCounter() + (juce::uint32) hangGuardMs;
             ! condition() && juce::Time::getMillisecondCounter() < limit;)
            juce::Thread::sleep (1);
        return condition();
    };
    EXPECT_TRUE (waitUntil ([&] { return deleted || (asleep() && juce::Time::getMillisecondCounter() - built >= 50); }))
        << "the host's thread neither waited nor ended";
    juce::Timer::callPendingTimersSynchronously();
    EXPECT_TRUE (ProcessorFixture::pumpMessagesUntil ([&] { return deleted.load(); }));
    host.join();

    EXPECT_EQ (probe->starts.load(), 0);
    EXPECT_EQ (web.updateRequests(), 0);
    EXPECT_EQ (instanceFolders(), foldersBefore);
}
