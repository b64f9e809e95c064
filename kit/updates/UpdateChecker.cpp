// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/updates/UpdateChecker.h"

#include "kit/common/IsoTime.h"
#include "kit/common/MessageThreadCalls.h"
#include "kit/common/Platform.h"
#include "kit/json/JsonReader.h"
#include "kit/settings/SettingsStore.h"

#include <limits>

namespace tulvex
{
namespace
{
    // The settings section name, a 1 MiB (1,048,576-byte) limit used for both the HTTP body and
    // the JSON reader, and 24 hours as 86,400,000 ms.
    constexpr const char* sectionName = "updates";
    constexpr std::size_t maxManifestBytes = 1 << 20;
    constexpr juce::int64 cacheLifetimeMs = 24 * 60 * 60 * 1000;

    // Numbers, null and missing properties all become an empty string, so later checks only deal
    // with strings.
    juce::String stringOrEmpty (const juce::var& value)
    {
        return value.isString() ? value.toString() : juce::String();
    }

    bool isLoopbackHost (const juce::String& address)
    {
        // The host lies between "//" and the next "/", "?" or "#", after any
        // user part; a port follows a ":" (or the "]" of an IPv6 address).
        auto host = address.fromFirstOccurrenceOf ("//", false, false);
        host = host.upToFirstOccurrenceOf ("/", false, false)
                   .upToFirstOccurrenceOf ("?", false, false)
                   .upToFirstOccurrenceOf ("#", false, false);
        // Taking the part after the last "@" keeps a user part containing ":" from being read as
        // the host; lowercasing lets "LOCALHOST" match.
        host = host.fromLastOccurrenceOf ("@", false, false).toLowerCase();

        if (host.startsWith ("["))
            host = host.substring (1).upToFirstOccurrenceOf ("]", false, false);
        else
            host = host.upToFirstOccurrenceOf (":", false, false);

        return host == "localhost" || host == "127.0.0.1" || host == "::1";
    }
} // namespace

UpdateChecker::UpdateChecker (const Config& c)
    : juce::Thread ("UpdateChecker")
    , config (c)
{}

UpdateChecker::~UpdateChecker()
{
    // The order matters: the flag is set, then cancel makes perform return with cancelled, so the
    // indefinite wait ends once run returns.
    signalThreadShouldExit();
    request.cancel();
    waitForThreadToExit (-1); // the cancelled request ends the run

    // A status change still on its way to the message thread must never
    // reach a checker that is gone: with that thread held still (when this
    // runs elsewhere), it is taken back, and no listener is left to hear it.
    const MessageThreadHold hold;
    removeAllChangeListeners();
    dispatchPendingMessages();
}

bool UpdateChecker::isHttpsAddress (const juce::String& address)
{
    return Platform::isWebAddress (address, false);
}

// The parsed pieces go into a local array and reach parts only on success, so a failure leaves
// parts empty. Example: "v1.2" becomes [1, 2]; "1.2-beta" fails on its last piece, and an empty
// piece, as between two dots, fails too.
bool UpdateChecker::parseVersion (const juce::String& text, juce::Array<int>& parts)
{
    parts.clear();
    auto trimmed = text.trim();

    if (trimmed.startsWithChar ('v') || trimmed.startsWithChar ('V'))
        trimmed = trimmed.substring (1);

    if (trimmed.isEmpty())
        return false;

    juce::Array<int> read;

    for (const auto& piece : juce::StringArray::fromTokens (trimmed, ".", ""))
    {
        if (piece.isEmpty() || ! piece.containsOnly ("0123456789"))
            return false;

        juce::int64 value = 0;
        // Clamping at each step keeps value at most INT_MAX before the next multiply, so value *
        // 10 + 9 always fits in int64: "99999999999" gives 2147483647.
        for (auto p = piece.getCharPointer(); ! p.isEmpty();)
            value = juce::jmin<juce::int64> (value * 10 + (p.getAndAdvance() - '0'), std::numeric_limits<int>::max());

        read.add ((int) value);
    }

    parts = read;
    return true;
}

int UpdateChecker::compareVersions (const juce::String& a, const juce::String& b)
{
    juce::Array<int> x, y;

    // An unreadable version on either side gives 0, which resultFrom treats as not newer.
    if (! parseVersion (a, x) || ! parseVersion (b, y))
        return 0;

    // Example: "1.2" against "1.2.0" gives 0 because the missing group counts as 0; "1.10" against
    // "1.9" gives 1 because 10 > 9 as numbers.
    for (int i = 0; i < juce::jmax (x.size(), y.size()); ++i)
    {
        const auto left = x[i], right = y[i]; // 0 past the end

        if (left != right)
            return left > right ? 1 : -1;
    }

    return 0;
}

UpdateChecker::Status UpdateChecker::getStatus() const
{
    // The lock is held only while a copy is made; the worker thread writes current under the same
    // lock.
    const juce::SpinLock::ScopedLockType lock (statusLock);
    return current.status;
}

juce::String UpdateChecker::getLatestVersion() const
{
    const juce::SpinLock::ScopedLockType lock (statusLock);
    return current.latestVersion;
}

juce::String UpdateChecker::getDownloadUrl() const
{
    const juce::SpinLock::ScopedLockType lock (statusLock);
    return current.downloadUrl;
}

bool UpdateChecker::isUpdateAvailable() const
{
    return getStatus() == updateAvailable;
}

void UpdateChecker::setResult (const CheckResult& result)
{
    {
        const juce::SpinLock::ScopedLockType lock (statusLock);
        current = result;
    }

    // The message is sent after the lock is released; ChangeBroadcaster delivers it later on the
    // message thread, where listeners call the getters.
    sendChangeMessage();
}

UpdateChecker::CheckResult UpdateChecker::resultFrom (const juce::var& record) const
{
    CheckResult result;
    result.latestVersion = stringOrEmpty (record["latest_version"]);
    result.releaseNotesUrl = stringOrEmpty (record["release_notes_url"]);

    // Anything but a well-formed https address counts as no download address:
    // the manifest, and the cache of it, are outside input.
    const auto download = stringOrEmpty (record["download_url"]);
    result.downloadUrl = isHttpsAddress (download) ? download : juce::String();

    // Available only when the manifest's version is strictly newer and a download address survived
    // the https check; equal, older, unreadable or no address all give upToDate.
    result.status = compareVersions (result.latestVersion, config.currentVersion) >= 1 && result.downloadUrl.isNotEmpty()
                        ? updateAvailable
                        : upToDate;
    return result;
}

void UpdateChecker::checkForUpdates()
{
    // exchange returns the previous flag, so only the first call gets past here, even if it then
    // returns early because the config is empty.
    if (checkStarted.exchange (true))
        return;

    if (config.manifestUrl.isEmpty() || config.currentVersion.isEmpty())
        return;

    // A loopback manifest address never uses the cache and always makes a request; otherwise a
    // fresh cache ends the check without one.
    if (! isLoopbackHost (config.manifestUrl) && loadCachedResult())
        return;

    bool announce = false;
    {
        // A newer version already known from the cache stays shown while
        // the request runs.
        const juce::SpinLock::ScopedLockType lock (statusLock);
        announce = current.status != updateAvailable;

        if (announce)
            current.status = checking;
    }

    if (announce)
        sendChangeMessage();

    // run() then executes on the worker thread.
    startThread();
}

bool UpdateChecker::loadCachedResult()
{
    // A missing section, or anything that is not an object, counts as no cache.
    const auto cached = SettingsStore (config.settingsNamespace).getSection (sectionName);

    if (cached.getDynamicObject() == nullptr)
        return false;

    const auto result = resultFrom (cached);

    // Only a cached newer version is published; a cached upToDate result leaves the status as it
    // was.
    if (result.status == updateAvailable)
        setResult (result);

    const auto checkedAt = IsoTime::parse (stringOrEmpty (cached["last_checked_utc"]));
    // A missing or unreadable timestamp becomes 0, which the next line treats as stale.
    const auto checkedMs = checkedAt.has_value() ? checkedAt->toMilliseconds() : 0;

    return checkedMs > 0 && juce::Time::currentTimeMillis() - checkedMs < cacheLifetimeMs;
}

void UpdateChecker::saveResult (const CheckResult& result) const
{
    // The var takes its reference to the new object at once, so the object is freed with the var.
    auto* object = new juce::DynamicObject();
    const juce::var section (object);
    object->setProperty ("last_checked_utc", IsoTime::now());
    object->setProperty ("latest_version", result.latestVersion);
    object->setProperty ("download_url", result.downloadUrl);
    object->setProperty ("release_notes_url", result.releaseNotesUrl);
    // update_available is written but resultFrom recomputes the status from the other fields when
    // the cache is read.
    object->setProperty ("update_available", result.status == updateAvailable);
    SettingsStore (config.settingsNamespace).setSection (sectionName, section);
}

void UpdateChecker::run()
{
    // The result from before the request is what a failed check restores; checking becomes idle so
    // a failure never leaves the status stuck on checking, while a cached updateAvailable
    // survives.
    CheckResult previous;
    {
        const juce::SpinLock::ScopedLockType lock (statusLock);
        previous = current;
    }

    if (previous.status == checking)
        previous.status = idle;

    HttpRequest::Options options;
    options.extraHeaders = "Accept: application/json\r\n";
    options.maxBodyBytes = maxManifestBytes;
    const auto response = request.perform (juce::URL (config.manifestUrl), options);

    // A cancelled request comes only from the destructor's cancel; returning here sends no
    // message.
    if (response.cancelled)
        return;

    juce::var manifest;
    // Any of these failing counts as a failed check: a status outside success, an over-limit body,
    // a JSON error, or a top-level value that is not an object.
    const bool read = response.succeeded() && ! response.bodyTooLarge
                      && JsonReader::parse (response.body.getData(), response.body.getSize(), manifest,
                                            { maxManifestBytes, 32 })
                             .wasOk()
                      && manifest.getDynamicObject() != nullptr;

    if (! read)
    {
        setResult (previous);
        return;
    }

    const auto result = resultFrom (manifest);
    // Only a successfully read manifest is published and then cached with the current time.
    setResult (result);
    saveResult (result);
}

void UpdateChecker::openDownloadPage()
{
    // The address comes from current under the lock and was already checked by isHttpsAddress in
    // resultFrom.
    const auto address = getDownloadUrl();

    if (address.isNotEmpty())
        Platform::openUrl (address);
}
} // namespace tulvex
