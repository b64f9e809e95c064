// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/net/HttpRequest.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace tulvex
{
/** Sends a small anonymous heartbeat to the maker's web service, at most once
    per local calendar day in the ordinary case and only while the user has
    given usage-data consent for the current consent version. It also keeps
    that consent, the anonymous install id and the welcome-dialog version the
    user has seen, in the settings section "telemetry".

    Heartbeats are asked for by sendHeartbeat() (consent given, usage data
    switched on), forceHeartbeat() (the editor opening; ignores the once-a-day
    rule) and by the playback trigger: after five seconds of host playback the
    500 ms timer asks for one, at most once per process and day. A send runs on
    a short-lived worker thread after a start delay; every change to the stored
    state is one locked settings update that re-reads the section first, so a
    heartbeat never writes back a consent that another instance withdrew.

    Threads: addPlayedSamples() is lock-free and wait-free for the audio thread;
    the consent operations, sendHeartbeat(), forceHeartbeat() and the timer run
    on the message thread; preparePlayback() runs wherever the host prepares.
    The destructor cancels a request in flight and waits for the worker to end;
    it never kills it.
*/
class TelemetryClient : private juce::Thread
    , private juce::Timer
{
public:
    /** The maker's heartbeat endpoint; the owner puts it into Config. */
    static constexpr const char* defaultEndpointUrl = "https://tulvex.example/api/telemetry/heartbeat";

    struct Config
    {
        juce::String productId;         ///< heartbeat "product"
        juce::String productName;       ///< shown by the welcome dialog
        juce::String version;           ///< heartbeat "version"
        juce::String endpointUrl;       ///< where heartbeats are posted
        juce::String settingsNamespace; ///< e.g. "TULVEX/Marovane"
        juce::String pluginFormat;      ///< heartbeat "format", e.g. "vst3"
        juce::String consentVersion;    ///< consent counts only for this version, when not empty
        juce::String welcomeVersion;    ///< the welcome dialog shown now
        bool internalBuild = false;     ///< heartbeat and state "internal_build"
        int startDelayMs = 15000;       ///< wait before an ordinary send
        int httpTimeoutMs = 10000;      ///< connection time-out of the POST
    };

    /** What the settings section "telemetry" holds. */
    struct State
    {
        juce::String installId;        ///< "install_id", a random dashed UUID
        juce::String firstSeenAtUtc;   ///< "first_seen_at_utc", ISO 8601 local time with offset
        bool telemetryEnabled = false; ///< "telemetry_enabled"
        juce::String consentVersion;   ///< "consent_version"
        juce::String welcomeVersion;   ///< "welcome_version"
        juce::String lastPingDate;     ///< "last_ping_date", YYYY-MM-DD of the last successful heartbeat
    };

    explicit TelemetryClient (const Config& config);
    ~TelemetryClient() override;

    const Config& getConfig() const noexcept { return config; }

    /** The paragraph that explains what is sent, shown with the consent choice. */
    static juce::String getConsentText();

    /** The user agreed, under the consent version configured now. */
    bool isTelemetryEnabled() const;

    /** Stores the user's choice with the configured consent version (also when
        declining); agreeing creates the install id if there is none. */
    void setTelemetryEnabled (bool enabled);

    /** The configured welcome version is set and differs from the stored one. */
    bool shouldShowWelcome() const;

    /** Stores the configured welcome version as seen. */
    void markWelcomeSeen();

    /** Arms the playback trigger: five seconds at this sample rate. A rate of 0
        or below leaves it off. */
    void preparePlayback (double sampleRate);

    /** Counts samples the host played (audio thread; atomics only). */
    void addPlayedSamples (int numSamples, bool isPlaying) noexcept;

    /** Starts one send unless one is under way or the configuration lacks the
        product id, version, endpoint or settings namespace. Returns at once. */
    void sendHeartbeat();

    /** Like sendHeartbeat, but the next send ignores today's earlier one. */
    void forceHeartbeat();

    /** A send is under way. */
    bool isSending() const noexcept { return sendInProgress; }

    /** The state as stored now. */
    State loadState() const;

    /** The playback trigger's step, run by the 500 ms timer. */
    void timerCallback() override;

    /** Forgets which day the process made its playback-triggered attempt,
        so tests can trigger again. */
    static void forgetPlaybackTriggerDay() noexcept;

private:
    const Config config;
    HttpRequest request;

    std::atomic<bool> sendInProgress { false };
    std::atomic<bool> forceRequested { false };
    std::atomic<bool> skipStartDelay { false };
    std::atomic<juce::int64> playedSamples { 0 };
    std::atomic<juce::int64> playbackThresholdSamples { 0 };
    std::atomic<bool> playbackThresholdReached { false };

    void run() override;
    bool consentMatches (const State& state) const;
    bool configComplete() const;
    bool updateState (const std::function<void (State&)>& change) const;
    juce::String buildHeartbeat (const State& state) const;
    bool postJson (const juce::String& body);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TelemetryClient)
};
} // namespace tulvex
