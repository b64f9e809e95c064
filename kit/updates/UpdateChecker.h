// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/net/HttpRequest.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace tulvex
{
/** Asks the maker's web service whether a newer version exists: once per
    instance, and only when no result younger than 24 hours is cached in the
    settings section "updates" for the user. Listeners (the editor) get a
    change message on the message thread whenever the status or the values
    may have changed.

    Outside data is handled with care: a reply with a status outside 200-299,
    or a body that is not a JSON object (read up to 1 MiB), counts as a failed
    check (nothing is cached, the previous result stays); only a well-formed
    https:// download address counts as one (isHttpsAddress), so nothing else
    is ever offered or opened.

    The destructor cancels the request in flight and waits for the worker to
    end; it never kills it.
*/
class UpdateChecker : public juce::ChangeBroadcaster
    , private juce::Thread
{
public:
    /** The maker's update manifest; the owner puts it into Config. */
    static constexpr const char* defaultManifestUrl = "https://tulvex.example/api/updates/marovane.json";

    struct Config
    {
        juce::String productId;         ///< carried, not used here
        juce::String productName;       ///< carried, not used here
        juce::String currentVersion;    ///< this build's version
        juce::String manifestUrl;       ///< the manifest to GET
        juce::String settingsNamespace; ///< where "updates" is cached
    };

    enum Status
    {
        idle = 0,           ///< nothing known (also after a failed check)
        checking = 1,       ///< a request is under way
        upToDate = 2,       ///< no newer version with a download address
        updateAvailable = 3 ///< a newer version with a download address is known
    };

    struct CheckResult
    {
        Status status = idle;
        juce::String latestVersion, downloadUrl, releaseNotesUrl;
    };

    explicit UpdateChecker (const Config& config);
    ~UpdateChecker() override;

    /** The once-only start: uses a fresh cache or starts the request on the
        worker thread. Later calls do nothing. Returns at once. */
    void checkForUpdates();

    Status getStatus() const;
    juce::String getLatestVersion() const;
    juce::String getDownloadUrl() const;
    bool isUpdateAvailable() const;

    /** Opens the download page in the default browser when one is known. */
    void openDownloadPage();

    /** Reads "1.2.3", "v1.2", " V2 ": an optional "v" or "V", then groups of
        digits separated by single dots. Groups larger than a 32-bit int count
        as its largest value. False (and no parts) for anything else. */
    static bool parseVersion (const juce::String& text, juce::Array<int>& parts);

    /** 1 when a is newer than b, -1 when older, 0 when equal or when either
        cannot be read. Missing trailing groups count as 0. */
    static int compareVersions (const juce::String& a, const juce::String& b);

    /** A well-formed https:// address of RFC 3986 characters only
        (Platform::isWebAddress): the only kind of download address this
        checker accepts, from the manifest and from the cache alike. */
    static bool isHttpsAddress (const juce::String& address);

private:
    const Config config;
    HttpRequest request;

    juce::SpinLock statusLock;
    CheckResult current; // guarded by statusLock
    std::atomic<bool> checkStarted { false };

    void run() override;
    bool loadCachedResult();
    void saveResult (const CheckResult& result) const;
    CheckResult resultFrom (const juce::var& record) const;
    void setResult (const CheckResult& result);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};
} // namespace tulvex
