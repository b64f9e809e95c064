// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/telemetry/TelemetryClient.h"

#include "kit/common/IsoTime.h"
#include "kit/common/MessageThreadCalls.h"
#include "kit/common/Platform.h"
#include "kit/common/UuidText.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"
#include "kit/settings/SettingsStore.h"

namespace tulvex
{
namespace
{
    // Every piece of state this client keeps lives in this one settings section, and each load and
    // each update goes through it.
    constexpr const char* sectionName = "telemetry";

    // The local day (YYYYMMDD) of the process's playback-triggered attempt.
    std::atomic<juce::int64> lastPlaybackTriggerDay { -1 };

    // Any value that is not a string, including a missing property, becomes empty. A malformed
    // field is then treated like an absent one by ensureInstallId and by the version comparisons.
    juce::String stringOrEmpty (const juce::var& value)
    {
        return value.isString() ? value.toString() : juce::String();
    }

    // A section that is missing or is not an object gives the default State: consent off and every
    // string empty. The stored "schema" is not read.
    TelemetryClient::State stateFromSection (const juce::var& section)
    {
        TelemetryClient::State state;

        if (section.getDynamicObject() == nullptr)
            return state;

        state.installId = stringOrEmpty (section["install_id"]);
        state.firstSeenAtUtc = stringOrEmpty (section["first_seen_at_utc"]);
        state.telemetryEnabled = JsonReader::isOn (section["telemetry_enabled"]);
        state.consentVersion = stringOrEmpty (section["consent_version"]);
        state.welcomeVersion = stringOrEmpty (section["welcome_version"]);
        state.lastPingDate = stringOrEmpty (section["last_ping_date"]);
        return state;
    }

    // "internal_build" comes from the running configuration, not from State, so every update
    // rewrites it with this build's flag.
    juce::var sectionFromState (const TelemetryClient::State& state, bool internalBuild)
    {
        auto* object = new juce::DynamicObject();
        const juce::var section (object);
        object->setProperty ("schema", 1);
        object->setProperty ("install_id", state.installId);
        object->setProperty ("first_seen_at_utc", state.firstSeenAtUtc);
        object->setProperty ("telemetry_enabled", state.telemetryEnabled);
        object->setProperty ("consent_version", state.consentVersion);
        object->setProperty ("internal_build", internalBuild);
        object->setProperty ("welcome_version", state.welcomeVersion);
        object->setProperty ("last_ping_date", state.lastPingDate);
        return section;
    }

    // An existing install id is never replaced. A new id gets a fresh first-seen time, and an id
    // whose timestamp was lost gets only the timestamp.
    void ensureInstallId (TelemetryClient::State& state)
    {
        if (state.installId.isEmpty())
        {
            state.installId = UuidText::create();
            state.firstSeenAtUtc = IsoTime::now();
        }
        else if (state.firstSeenAtUtc.isEmpty())
        {
            state.firstSeenAtUtc = IsoTime::now();
        }
    }
} // namespace

TelemetryClient::TelemetryClient (const Config& c)
    : juce::Thread ("TelemetryClient")
    , config (c)
{}

// The order matters here. The timer stops first, so timerCallback can no longer start a send. Then
// the exit flag is set, notify() wakes the start-delay wait() at once, and cancelling the request
// makes a blocked perform() return. Without these steps the unbounded wait could sit through the
// whole delay or time-out.
TelemetryClient::~TelemetryClient()
{
    {
        // Deleted on a host's thread, the playback trigger may be running on
        // the message thread: it stops between two of that thread's messages.
        const MessageThreadHold hold;
        stopTimer();
    }
    signalThreadShouldExit();
    notify();
    request.cancel();
    waitForThreadToExit (-1); // the run ends at its next check or with the cancelled request
}

juce::String TelemetryClient::getConsentText()
{
    return "When this is on, the plug-in sends minimal, anonymous usage data, such as your operating system and the "
           "plug-in version, when it is opened and after a few seconds of host playback, at most once a day. This "
           "helps us prioritise future updates. MIDI data, presets and personal information are never collected.";
}

// Only the values the heartbeat or the settings store needs are required; productName,
// pluginFormat and the two version strings may stay empty.
bool TelemetryClient::configComplete() const
{
    return config.productId.isNotEmpty() && config.version.isNotEmpty() && config.endpointUrl.isNotEmpty()
           && config.settingsNamespace.isNotEmpty();
}

// An empty configured consent version accepts any stored one. Otherwise the match must be exact:
// with "2" configured and "1" stored, enabled consent still counts as off until the user chooses
// again.
bool TelemetryClient::consentMatches (const State& state) const
{
    return state.telemetryEnabled && (config.consentVersion.isEmpty() || config.consentVersion == state.consentVersion);
}

// Without a namespace there is nowhere to read from, so consent reads as off and nothing is sent.
TelemetryClient::State TelemetryClient::loadState() const
{
    if (config.settingsNamespace.isEmpty())
        return {};

    return stateFromSection (SettingsStore (config.settingsNamespace).getSection (sectionName));
}

// The change is applied to the section as read inside the store's update, not to a State loaded
// earlier. The result is the store's, or false when there is no namespace.
bool TelemetryClient::updateState (const std::function<void (State&)>& change) const
{
    if (config.settingsNamespace.isEmpty())
        return false;

    return SettingsStore (config.settingsNamespace).updateSection (sectionName, [&] (const juce::var& current) {
        auto state = stateFromSection (current);
        change (state);
        return sectionFromState (state, config.internalBuild);
    });
}

bool TelemetryClient::isTelemetryEnabled() const
{
    return config.settingsNamespace.isNotEmpty() && consentMatches (loadState());
}

// Declining also stamps the configured version, so the decline counts as an answer to it. Only
// agreeing creates an install id; declining never removes one.
void TelemetryClient::setTelemetryEnabled (bool enabled)
{
    updateState ([&] (State& state) {
        state.telemetryEnabled = enabled;

        if (config.consentVersion.isNotEmpty())
            state.consentVersion = config.consentVersion;

        if (enabled && state.installId.isEmpty())
            ensureInstallId (state);
    });
}

// A stored welcome version that is missing reads as empty and differs from any configured one, so
// a first run shows the welcome.
bool TelemetryClient::shouldShowWelcome() const
{
    return config.settingsNamespace.isNotEmpty() && config.welcomeVersion.isNotEmpty()
           && loadState().welcomeVersion != config.welcomeVersion;
}

void TelemetryClient::markWelcomeSeen()
{
    if (config.welcomeVersion.isEmpty())
        return;

    updateState ([&] (State& state) { state.welcomeVersion = config.welcomeVersion; });
}

// The threshold is five seconds of samples; at 48000 Hz that is 240000. Each prepare restarts the
// count and clears a pending crossing. A rate of 0 gives threshold 0, so the timer is not started
// here.
void TelemetryClient::preparePlayback (double sampleRate)
{
    const auto threshold = (juce::int64) (juce::jmax (0.0, sampleRate) * 5.0);
    playbackThresholdSamples = threshold;
    playedSamples = 0;
    playbackThresholdReached = false;

    if (threshold > 0)
        startTimer (500);
}

// Relaxed atomics keep this free of locks. Once the flag is up, calls return early until the timer
// takes it down.
void TelemetryClient::addPlayedSamples (int numSamples, bool isPlaying) noexcept
{
    const auto threshold = playbackThresholdSamples.load (std::memory_order_relaxed);

    if (! isPlaying || numSamples <= 0 || threshold < 1 || playbackThresholdReached.load (std::memory_order_relaxed))
        return;

    // Only the call whose add crosses the threshold sets the flag. With threshold 240000, before
    // 239616 and 512 samples, the total reaches 240128 and the flag is set.
    const auto before = playedSamples.fetch_add (numSamples, std::memory_order_relaxed);

    if (before < threshold && before + numSamples >= threshold)
        playbackThresholdReached.store (true, std::memory_order_release);
}

void TelemetryClient::timerCallback()
{
    // exchange consumes the crossing. The count restarts so further playback can cross again, and
    // the day check below stops repeats.
    if (! playbackThresholdReached.exchange (false))
        return;

    playedSamples = 0;

    const auto today = IsoTime::localDate (juce::Time::getCurrentTime());
    // Removing the dashes from YYYY-MM-DD gives the integer YYYYMMDD that the process-wide day
    // holds.
    const auto day = today.removeCharacters ("-").getLargeIntValue();
    auto seen = lastPlaybackTriggerDay.load();

    // The day is taken before consent is looked at: one attempt per process
    // and day, whichever instance crosses its threshold first.
    if (seen == day || ! lastPlaybackTriggerDay.compare_exchange_strong (seen, day))
        return;

    // Consent and the last successful ping are read fresh. The playback send skips the start delay
    // because playback has already shown the plug-in is in use.
    const auto state = loadState();

    if (consentMatches (state) && state.lastPingDate != today)
    {
        skipStartDelay = true;
        sendHeartbeat();
    }
}

void TelemetryClient::forgetPlaybackTriggerDay() noexcept
{
    lastPlaybackTriggerDay = -1;
}

// The exchange lets only one caller through until run() clears sendInProgress. A second call made
// in the meantime is dropped, not queued.
void TelemetryClient::sendHeartbeat()
{
    if (! configComplete() || sendInProgress.exchange (true))
        return;

    // A run that has just cleared its flag may not have left its thread yet.
    waitForThreadToExit (-1);
    startThread();
}

// The flag stays set until a run reaches the date check. A force made while a send is running can
// still reach that run, if it has not passed the check yet, or else the next one.
void TelemetryClient::forceHeartbeat()
{
    forceRequested = true;
    sendHeartbeat();
}

void TelemetryClient::run()
{
    // The flag is cleared on every return path, early returns included, so a later sendHeartbeat
    // can start again.
    struct ClearFlag
    {
        std::atomic<bool>& flag;
        ~ClearFlag() { flag = false; }
    } clearOnExit { sendInProgress };

    if (! skipStartDelay.exchange (false))
    {
        // The delay is waited in steps of at most 100 ms so an exit request is seen quickly. A
        // delay of 250 waits 100, 100, then 50.
        for (int waited = 0; waited < config.startDelayMs; waited += 100)
        {
            if (threadShouldExit())
                return;

            wait (juce::jmin (100, config.startDelayMs - waited));
        }

        if (threadShouldExit())
            return;
    }

    // State is read after the delay, so consent withdrawn while waiting stops the send.
    auto state = loadState();

    if (! consentMatches (state))
        return;

    const auto today = IsoTime::localDate (juce::Time::getCurrentTime());
    const bool forced = forceRequested.exchange (false);

    if (state.lastPingDate == today && ! forced)
        return;

    // The id is created inside the locked update and copied back into the local state. The
    // heartbeat therefore carries the stored id, including one another instance created meanwhile.
    if (state.installId.isEmpty() || state.firstSeenAtUtc.isEmpty())
    {
        updateState ([&] (State& stored) {
            ensureInstallId (stored);
            state.installId = stored.installId;
            state.firstSeenAtUtc = stored.firstSeenAtUtc;
        });
    }

    // The day is recorded only after a successful post, so a failed send can be tried again the
    // same day.
    if (postJson (buildHeartbeat (state)))
        updateState ([&] (State& stored) { stored.lastPingDate = today; });
}

// "consent_version" is the stored one, which is the configured one whenever a configured version
// is set, since consentMatches let the run through.
juce::String TelemetryClient::buildHeartbeat (const State& state) const
{
    auto* object = new juce::DynamicObject();
    const juce::var record (object);
    object->setProperty ("schema", 1);
    object->setProperty ("product", config.productId);
    object->setProperty ("version", config.version);
    object->setProperty ("install_id", state.installId);
    object->setProperty ("first_seen_at", state.firstSeenAtUtc);
    object->setProperty ("platform", Platform::name());
    object->setProperty ("arch", Platform::architecture());
    object->setProperty ("format", config.pluginFormat);
    object->setProperty ("consent_version", state.consentVersion);
    object->setProperty ("internal_build", config.internalBuild);
    object->setProperty ("event_type", "daily_heartbeat");
    object->setProperty ("event_at", IsoTime::now());
    return JsonWriter::multiLine (record);
}

// Only success is reported; the reply body is not read. The destructor's cancel() ends a perform()
// still under way.
bool TelemetryClient::postJson (const juce::String& body)
{
    HttpRequest::Options options;
    options.method = "POST";
    options.body = body;
    options.extraHeaders = "Accept: application/json\r\nContent-Type: application/json\r\n";
    options.connectionTimeoutMs = config.httpTimeoutMs;
    return request.perform (juce::URL (config.endpointUrl), options).succeeded();
}
} // namespace tulvex
