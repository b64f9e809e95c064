// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/telemetry/TelemetryClient.h"

#include "kit/common/IsoTime.h"
#include "kit/common/Platform.h"
#include "kit/common/UuidText.h"
#include "kit/json/JsonReader.h"
#include "kit/settings/SettingsStore.h"

#include "KitTestSupport.h"
#include "LoopbackHttpServer.h"
#include "kit/files/ProcessLock.h"
#include "tests/support/LockHoldingProcess.h"

#include <gtest/gtest.h>

using tulvex::TelemetryClient;

namespace
{
struct Telemetry : ::testing::Test
{
    ScopedSettingsNamespace scope;
    LoopbackHttpServer server;
    tulvex::Platform::ScopedOverride platform { "windows", "x64" };
    juce::String today = tulvex::IsoTime::localDate (juce::Time::getCurrentTime());

    Telemetry() { TelemetryClient::forgetPlaybackTriggerDay(); }

    TelemetryClient::Config config (const juce::String& consentVersion = "2026-07-10") const
    {
        TelemetryClient::Config c;
        c.productId = "marovane";
        c.productName = "Marovane";
        c.version = "1.1.0";
        c.endpointUrl = server.url ("/api/telemetry/heartbeat");
        c.settingsNamespace = scope.name;
        c.pluginFormat = "vst3";
        c.consentVersion = consentVersion;
        c.welcomeVersion = "1";
        c.startDelayMs = 0;
        return c;
    }

    juce::var storedSection() const
    {
        return tulvex::SettingsStore (scope.name).getSection ("telemetry");
    }

    juce::String storedSectionText() const
    {
        return sectionsText (tulvex::SettingsStore (scope.name).getSettingsFile());
    }

    static void waitUntilIdle (const TelemetryClient& client)
    {
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! client.isSending(); }));
    }

    // Sends and waits for the run to end; returns how many heartbeats the
    // server has received by then.
    int send (TelemetryClient& client, bool forced = false)
    {
        if (forced)
            client.forceHeartbeat();
        else
            client.sendHeartbeat();

        waitUntilIdle (client);
        return (int) server.getRequests().size();
    }
};
} // namespace

TEST_F (Telemetry, ConsentIsStoredWithItsVersionInTheSection)
{
    TelemetryClient client (config());
    EXPECT_FALSE (client.isTelemetryEnabled());

    // Declining stores the choice and the consent version, and no install id.
    // (Made on the message thread, the change is written by the settings'
    // own thread.)
    client.setTelemetryEnabled (false);
    const juce::String declined = R"({"telemetry": {"schema": 1, "install_id": "", "first_seen_at_utc": "", "telemetry_enabled": false, )"
                                  R"("consent_version": "2026-07-10", "internal_build": false, "welcome_version": "", "last_ping_date": ""}, "schema": 1})";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return storedSectionText() == declined; })) << storedSectionText();
    EXPECT_FALSE (client.isTelemetryEnabled());

    client.setTelemetryEnabled (true);
    EXPECT_TRUE (client.isTelemetryEnabled());
    const auto state = client.loadState();
    EXPECT_TRUE (tulvex::UuidText::isDashedLowerCase (state.installId)) << state.installId;
    EXPECT_TRUE (tulvex::IsoTime::parse (state.firstSeenAtUtc).has_value()) << state.firstSeenAtUtc;
    EXPECT_EQ (state.consentVersion, "2026-07-10");

    // Another consent version silences the install until the user confirms again.
    TelemetryClient newerRelease (config ("2026-08-01"));
    EXPECT_FALSE (newerRelease.isTelemetryEnabled());
    EXPECT_EQ (send (newerRelease), 0);

    newerRelease.setTelemetryEnabled (true);
    EXPECT_TRUE (newerRelease.isTelemetryEnabled());
    EXPECT_EQ (newerRelease.loadState().installId, state.installId); // the install keeps its id
    EXPECT_FALSE (client.isTelemetryEnabled());

    // A configuration without a consent version takes any stored consent.
    EXPECT_TRUE (TelemetryClient (config ("")).isTelemetryEnabled());

    // Keys written by anything else are dropped on the next save.
    ASSERT_TRUE (offTheMessageThread ([&] { return tulvex::SettingsStore (scope.name).setProperty ("telemetry", "stray", 1); }));
    client.setTelemetryEnabled (true);
    EXPECT_TRUE (storedSection()["stray"].isVoid());

    // Stored truth: true or a non-zero number; anything else is no consent.
    const std::initializer_list<std::pair<juce::var, bool>> truths { { 1, true }, { 0.5, true }, { 0, false }, { "true", false }, { juce::var(), false } };
    for (const auto& [stored, enabled] : truths)
    {
        ASSERT_TRUE (offTheMessageThread ([&] { return tulvex::SettingsStore (scope.name).setProperty ("telemetry", "telemetry_enabled", stored); }));
        EXPECT_EQ (TelemetryClient (config ("")).isTelemetryEnabled(), enabled) << stored.toString();
    }
}

TEST_F (Telemetry, OneHeartbeatADayWithItsHeadersAndKeysInOrder)
{
    TelemetryClient client (config());
    client.setTelemetryEnabled (true);
    const auto state = client.loadState();

    ASSERT_EQ (send (client), 1);

    const auto request = server.getRequests()[0];
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/api/telemetry/heartbeat");
    EXPECT_EQ (request.headers["Accept"], "application/json");
    EXPECT_EQ (request.headers["Content-Type"], "application/json");
    EXPECT_TRUE (request.body.startsWith ("{\r\n  \"schema\": 1,\r\n  \"product\": \"marovane\",\r\n")) << request.body;

    juce::var body;
    ASSERT_TRUE (tulvex::JsonReader::parse (request.body, body, { 1 << 16, 4 }).wasOk());
    const auto& properties = body.getDynamicObject()->getProperties();
    juce::StringArray keys;
    for (const auto& property : properties)
        keys.add (property.name.toString());

    EXPECT_EQ (keys.joinIntoString (" "), "schema product version install_id first_seen_at platform arch format "
                                          "consent_version internal_build event_type event_at");
    EXPECT_EQ (body["version"].toString(), "1.1.0");
    EXPECT_EQ (body["install_id"].toString(), state.installId);
    EXPECT_EQ (body["first_seen_at"].toString(), state.firstSeenAtUtc);
    EXPECT_EQ (body["platform"].toString(), "windows");
    EXPECT_EQ (body["arch"].toString(), "x64");
    EXPECT_EQ (body["format"].toString(), "vst3");
    EXPECT_EQ (body["consent_version"].toString(), "2026-07-10");
    EXPECT_TRUE (body["internal_build"].isBool());
    EXPECT_EQ (body["event_type"].toString(), "daily_heartbeat");
    EXPECT_TRUE (tulvex::IsoTime::parse (body["event_at"].toString()).has_value());

    EXPECT_EQ (client.loadState().lastPingDate, today);

    // The same day an ordinary heartbeat sends nothing; a forced one sends.
    EXPECT_EQ (send (client), 1);
    EXPECT_EQ (send (client, true), 2);
    EXPECT_EQ (send (client), 2);

    // Another day stored: the next ordinary heartbeat goes out again.
    ASSERT_TRUE (offTheMessageThread ([&] { return tulvex::SettingsStore (scope.name).setProperty ("telemetry", "last_ping_date", "2020-01-01"); }));
    EXPECT_EQ (send (client), 3);
}

TEST_F (Telemetry, NothingIsSentWithoutConsentOrACompleteConfiguration)
{
    TelemetryClient client (config());
    EXPECT_EQ (send (client), 0);
    EXPECT_EQ (send (client, true), 0);

    client.setTelemetryEnabled (false);
    EXPECT_EQ (send (client, true), 0);
    EXPECT_TRUE (client.loadState().installId.isEmpty());

    client.setTelemetryEnabled (true);

    for (auto field : { &TelemetryClient::Config::productId, &TelemetryClient::Config::version,
                        &TelemetryClient::Config::endpointUrl, &TelemetryClient::Config::settingsNamespace })
    {
        auto incomplete = config();
        incomplete.*field = {};
        TelemetryClient c (incomplete);
        c.forceHeartbeat();
        EXPECT_FALSE (c.isSending());
    }

    // The force asked for above, while consent was missing, still counts.
    EXPECT_EQ (send (client), 1);
    EXPECT_EQ (send (client), 1);
    EXPECT_EQ (send (client), 1);
}

TEST_F (Telemetry, OnlyASuccessfulReplyStoresTheDay)
{
    struct Case
    {
        int status;
        bool stored;
    };

    for (const auto& c : { Case { 500, false }, Case { 404, false }, Case { 204, true } })
    {
        const ScopedSettingsNamespace fresh;
        auto cfg = config();
        cfg.settingsNamespace = fresh.name;
        TelemetryClient client (cfg);
        client.setTelemetryEnabled (true);

        server.replyWith (LoopbackHttpServer::Reply::json (c.status, c.status == 204 ? "" : "{}"));
        const auto before = (int) server.getRequests().size();
        EXPECT_EQ (send (client), before + 1);
        EXPECT_EQ (client.loadState().lastPingDate, c.stored ? today : juce::String()) << c.status;
    }

    auto unreachable = config();
    unreachable.endpointUrl = "http://127.0.0.1:" + juce::String (LoopbackHttpServer::closedPort()) + "/x";
    TelemetryClient client (unreachable);
    client.setTelemetryEnabled (true);
    client.sendHeartbeat();
    waitUntilIdle (client);
    EXPECT_EQ (client.loadState().lastPingDate, "");
}

TEST_F (Telemetry, AHeartbeatNeverWritesBackAWithdrawnConsent)
{
    LoopbackHttpServer::Reply slow = LoopbackHttpServer::Reply::json (200, "{}");
    slow.delayMs = 300;
    server.replyWith (slow);

    TelemetryClient instanceA (config());
    TelemetryClient instanceB (config());
    instanceA.setTelemetryEnabled (true);

    instanceA.sendHeartbeat();
    ASSERT_TRUE (server.waitForRequests (1, 5000));
    instanceB.setTelemetryEnabled (false); // while A's heartbeat is in flight
    waitUntilIdle (instanceA);

    const auto state = instanceA.loadState();
    EXPECT_FALSE (state.telemetryEnabled);
    EXPECT_EQ (state.lastPingDate, today);
}

TEST_F (Telemetry, FiveSecondsOfPlaybackAskOncePerProcessAndDay)
{
    auto cfg = config();
    cfg.startDelayMs = 60000; // the playback trigger does not wait for it

    TelemetryClient first (cfg), second (cfg);
    first.setTelemetryEnabled (true);

    first.preparePlayback (48000.0); // 240000 samples
    second.preparePlayback (48000.0);

    first.addPlayedSamples (480000, false); // stopped: not counted
    first.timerCallback();
    EXPECT_FALSE (first.isSending());

    for (int played = 0; played + 512 <= 240000; played += 512)
        first.addPlayedSamples (512, true);

    first.timerCallback();
    EXPECT_FALSE (first.isSending()); // 239616 samples so far

    first.addPlayedSamples (512, true); // this block crosses the threshold
    first.timerCallback();
    waitUntilIdle (first);
    EXPECT_EQ (server.getRequests().size(), 1u);

    // The other instance crosses its own threshold the same day: no attempt.
    ASSERT_TRUE (offTheMessageThread ([&] { return tulvex::SettingsStore (scope.name).setProperty ("telemetry", "last_ping_date", "2020-01-01"); }));
    second.addPlayedSamples (240000, true);
    second.timerCallback();
    EXPECT_FALSE (second.isSending());

    // Nor does the first one again.
    first.addPlayedSamples (240000, true);
    first.timerCallback();
    EXPECT_FALSE (first.isSending());
    EXPECT_EQ (server.getRequests().size(), 1u);

    // A rate of 0 leaves the trigger off.
    TelemetryClient::forgetPlaybackTriggerDay();
    TelemetryClient off (cfg);
    off.preparePlayback (0.0);
    off.addPlayedSamples (1 << 30, true);
    off.timerCallback();
    EXPECT_FALSE (off.isSending());

    // The day is taken before consent is looked at.
    ASSERT_TRUE (offTheMessageThread ([&] { return tulvex::SettingsStore (scope.name).setProperty ("telemetry", "telemetry_enabled", false); }));
    second.preparePlayback (44100.0);
    second.addPlayedSamples (220500, true);
    second.timerCallback();
    ASSERT_TRUE (offTheMessageThread ([&] { return tulvex::SettingsStore (scope.name).setProperty ("telemetry", "telemetry_enabled", true); }));
    first.preparePlayback (44100.0);
    first.addPlayedSamples (220500, true);
    first.timerCallback();
    EXPECT_FALSE (first.isSending());
    EXPECT_EQ (server.getRequests().size(), 1u);
}

TEST_F (Telemetry, TheWelcomeVersionIsShownUntilSeen)
{
    TelemetryClient client (config());
    EXPECT_TRUE (client.shouldShowWelcome());
    client.markWelcomeSeen();
    EXPECT_FALSE (client.shouldShowWelcome());
    EXPECT_EQ (client.loadState().welcomeVersion, "1");

    auto next = config();
    next.welcomeVersion = "2";
    EXPECT_TRUE (TelemetryClient (next).shouldShowWelcome());

    auto none = config();
    none.welcomeVersion = "";
    EXPECT_FALSE (TelemetryClient (none).shouldShowWelcome());
}

// The request is cancelled, not waited out (left alone it would end at its
// time-out), and a start delay is not sat through: bounds far below those,
// which a loaded machine does not reach. How quickly a plug-in unloads is
// the host scenario's and the benchmarks' to tell.
TEST_F (Telemetry, DestroyingTheClientCancelsAHangingRequest)
{
    LoopbackHttpServer::Reply silence;
    silence.neverAnswer = true;
    server.replyWith (silence);

    auto client = std::make_unique<TelemetryClient> (config());
    client->setTelemetryEnabled (true);
    client->sendHeartbeat();
    ASSERT_TRUE (server.waitForRequests (1, 5000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    client.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, config().httpTimeoutMs / 2);

    // So does one still waiting out its start delay.
    auto delayed = config();
    delayed.startDelayMs = 60000;
    client = std::make_unique<TelemetryClient> (delayed);
    client->sendHeartbeat();
    const auto waiting = juce::Time::getMillisecondCounterHiRes();
    client.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - waiting, delayed.startDelayMs / 2);
}

// The user opts out while another process of theirs holds the settings lock:
// the choice is written as soon as the lock is free, without being made
// again, and over what that process wrote meanwhile; the next process finds
// the install opted out.
TEST_F (Telemetry, AnOptOutMadeWhileAnotherProcessHoldsTheLockReachesTheFile)
{
    const tulvex::SettingsStore plugin (scope.name); // the plug-in's own, for its whole life
    const auto file = plugin.getSettingsFile();
    TelemetryClient client (config());
    client.setTelemetryEnabled (true);
    const auto installId = client.loadState().installId;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return (bool) juce::JSON::parse (fileText (file))["telemetry"]["telemetry_enabled"]; }));

    {
        LockHoldingProcess other (tulvex::ProcessLock::besides (file));
        ASSERT_TRUE (other.isHolding());
        client.setTelemetryEnabled (false);
        EXPECT_FALSE (client.isTelemetryEnabled());

        // The other process records its heartbeat's day meanwhile.
        const auto theirs = juce::JSON::parse (fileText (file));
        theirs["telemetry"].getDynamicObject()->setProperty ("last_ping_date", today);
        ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (theirs, true)));
    }

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! (bool) juce::JSON::parse (fileText (file))["telemetry"]["telemetry_enabled"]; }));
    const auto stored = juce::JSON::parse (fileText (file))["telemetry"];
    EXPECT_EQ (stored["install_id"].toString(), installId);
    EXPECT_EQ (stored["last_ping_date"].toString(), today);
    EXPECT_FALSE (TelemetryClient (config()).isTelemetryEnabled());
}
