// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/updates/UpdateChecker.h"

#include "kit/common/IsoTime.h"
#include "kit/common/Platform.h"
#include "kit/settings/SettingsStore.h"

#include "KitTestSupport.h"
#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

using tulvex::UpdateChecker;

// The cases expect compareVersions to compare dot-separated numeric groups as numbers, giving 1
// when a is newer, -1 when older and 0 when equal. A leading v or V and surrounding spaces are
// ignored, missing trailing groups count as zero and leading zeros do not matter. For example,
// "1.10" against "1.9" compares 10 with 9 and gives 1, although comparing the texts would put
// "1.10" first. Any text that does not parse as groups gives 0 against everything.
TEST (UpdateVersions, CompareByNumericGroups)
{
    struct Case
    {
        const char* a;
        const char* b;
        // The expected sign of compareVersions (a, b).
        int expected;
    };
    const Case cases[] = {
        { "v1.2.0", "1.2", 0 },
        { "1.10", "1.9", 1 },
        { "1.9", "1.10", -1 },
        { "V2", "1.99.99", 1 },
        { " 1.2.1 ", "1.2", 1 },
        { "1.0.0.0", "1", 0 },
        { "01.2", "1.2", 0 },
        { "1.2-beta", "1.0", 0 }, // unreadable texts compare equal to anything
        { "1..2", "0.1", 0 },
        { "", "1.0", 0 },
        { "v", "1.0", 0 },
        { "vv1", "0", 0 },
        { ".1", "0", 0 },
        { "1.", "0", 0 },
        { "1.2", "1.2.x", 0 },
        { "99999999999999999999", "2147483646", 1 }, // saturates instead of overflowing
    };

    // The streamed pair names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ (UpdateChecker::compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;

    // parts starts as { 7 } so the test can see that a successful parse replaces the contents
    // rather than appending to them.
    juce::Array<int> parts { 7 };
    EXPECT_TRUE (UpdateChecker::parseVersion ("v1.20.3", parts));
    EXPECT_EQ (parts, (juce::Array<int> { 1, 20, 3 }));
    // The parse fails on "-beta". It leaves parts empty, not holding the { 1, 20, 3 } from before
    // or a partial leading 1, so a caller never reads stale groups.
    EXPECT_FALSE (UpdateChecker::parseVersion ("1.2-beta", parts));
    EXPECT_TRUE (parts.isEmpty());
}

// The cases expect only absolute addresses with an https scheme, in any letter case, and a
// non-empty host to pass; a port, a query and a fragment are accepted. Other schemes,
// scheme-relative and relative paths, an empty host, and addresses containing a space, a newline,
// a backtick or a quote are all refused, as is the empty string.
TEST (UpdateVersions, OnlyAbsoluteHttpsAddressesCount)
{
    for (const auto* address : { "https://tulvex.example/download", "HTTPS://tulvex.example", "https://tulvex.example:8443/a?b#c" })
        EXPECT_TRUE (UpdateChecker::isHttpsAddress (address)) << address;

    for (const auto* address : { "http://tulvex.example/download", "file:///C:/Windows/system32/calc.exe", "javascript:alert(1)",
                                 "//tulvex.example/x", "/download", "https://", "https:///path", "https://tulvex.example/a b",
                                 "https://tulvex.example/\nx", "https://tulvex.example/`id`", "https://tulvex.example/\"$(id)\"", "" })
        EXPECT_FALSE (UpdateChecker::isHttpsAddress (address)) << address;
}

namespace
{
// Milliseconds in one hour. The tests below use it to age cached check times: 25 hours is treated
// as stale, 3 hours as fresh.
constexpr juce::int64 hours = 60 * 60 * 1000;

// Counts change broadcasts so a test can tell whether the checker announced a result. Most tests
// only require at least one, since JUCE may merge pending change messages into a single callback.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// 1.2.0 is newer than the configured 1.1.0, so this manifest offers an update. The cache test
// below shows that the extra "ignored" entry is not carried into the settings.
const juce::String newerManifest = R"({"latest_version": "1.2.0", "download_url": "https://tulvex.example/download",
                                       "release_notes_url": "https://tulvex.example/notes", "ignored": [1]})";

// Each test gets its own settings namespace, a platform override whose getOpenedUrls lists what
// was asked to be opened, a loopback server and a change counter.
struct UpdateCheck : ::testing::Test
{
    ScopedSettingsNamespace scope;
    tulvex::Platform::ScopedOverride platform;
    // The cache is skipped for "localhost" and 127.0.0.1: the checks that use
    // it talk to a server on another loopback address.
    LoopbackHttpServer server { "127.0.0.2" };
    ChangeCounter changes;

    // Product marovane at version 1.1.0, caching into the fixture's namespace. With no argument
    // the manifest address is a path on the fixture's server.
    UpdateChecker::Config config (const juce::String& manifestUrl = {}) const
    {
        UpdateChecker::Config c;
        c.productId = "marovane";
        c.productName = "Marovane";
        c.currentVersion = "1.1.0";
        c.manifestUrl = manifestUrl.isNotEmpty() ? manifestUrl : server.url ("/api/updates/marovane.json");
        c.settingsNamespace = scope.name;
        return c;
    }

    // The cached "updates" section. A void var means nothing has been cached.
    juce::var cached() const { return tulvex::SettingsStore (scope.name).getSection ("updates"); }

    // The worker shows its result first and caches it afterwards, and the
    // cache write may wait for the settings lock and the disk: a test that
    // reads the cache waits until it is there.
    static bool waitForCache (const juce::String& settingsNamespace)
    {
        // hangGuardMs bounds the wait, so a cache write that never happens fails the test instead
        // of hanging it.
        return pumpMessagesUntil ([&] { return tulvex::SettingsStore (settingsNamespace).getSection ("updates").getDynamicObject() != nullptr; },
                                  hangGuardMs);
    }

    // Stores a result as if it came from a check ageMs ago; a negative age puts the check time in
    // the future. The write happens off the message thread, so it is complete before the next
    // checker reads the section.
    void cache (const juce::String& latest, const juce::String& download, juce::int64 ageMs) const
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("last_checked_utc", tulvex::IsoTime::format (juce::Time (juce::Time::currentTimeMillis() - ageMs)));
        o->setProperty ("latest_version", latest);
        o->setProperty ("download_url", download);
        o->setProperty ("release_notes_url", "");
        o->setProperty ("update_available", true);
        ASSERT_TRUE (offTheMessageThread ([&] { return tulvex::SettingsStore (scope.name).setSection ("updates", juce::var (o)); }));
    }

    // Starts a check and runs the message loop until it has settled.
    void check (UpdateChecker& checker)
    {
        checker.addChangeListener (&changes);
        checker.checkForUpdates();
        // Once the status leaves checking, the extra 50 ms lets queued change messages reach the
        // counter before it is removed.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return checker.getStatus() != UpdateChecker::checking; }, hangGuardMs));
        pumpMessagesFor (50);
        checker.removeChangeListener (&changes);
    }
};
} // namespace

TEST_F (UpdateCheck, ANewerManifestOffersTheUpdateAndIsCached)
{
    server.replyWith (LoopbackHttpServer::Reply::json (200, newerManifest));
    UpdateChecker checker (config());
    checker.addChangeListener (&changes);
    checker.checkForUpdates();
    // The status is already checking when the call returns, so the result has to arrive later
    // through the message loop.
    EXPECT_EQ (checker.getStatus(), UpdateChecker::checking);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return checker.getStatus() != UpdateChecker::checking; }, hangGuardMs));
    pumpMessagesFor (50);
    checker.removeChangeListener (&changes);

    EXPECT_TRUE (checker.isUpdateAvailable());
    EXPECT_EQ (checker.getLatestVersion(), "1.2.0");
    EXPECT_EQ (checker.getDownloadUrl(), "https://tulvex.example/download");
    EXPECT_GE (changes.count, 1);

    // Exactly one GET to the manifest path, asking for JSON.
    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/api/updates/marovane.json");
    EXPECT_EQ (requests[0].headers["Accept"], "application/json");

    ASSERT_TRUE (waitForCache (scope.name));
    const auto section = cached();
    const auto& properties = section.getDynamicObject()->getProperties();
    juce::StringArray keys;
    for (const auto& p : properties)
        keys.add (p.name.toString());
    // The cache holds exactly these five keys, in this order.
    EXPECT_EQ (keys.joinIntoString (" "), "last_checked_utc latest_version download_url release_notes_url update_available");
    EXPECT_TRUE ((bool) section["update_available"]);
    EXPECT_EQ (section["release_notes_url"].toString(), "https://tulvex.example/notes");
    EXPECT_TRUE (tulvex::IsoTime::parse (section["last_checked_utc"].toString()).has_value());

    // The download address reaches the platform unchanged.
    checker.openDownloadPage();
    EXPECT_EQ (platform.getOpenedUrls(), juce::StringArray { "https://tulvex.example/download" });

    // Only the first call checks.
    checker.checkForUpdates();
    // The 100 ms wait gives a second request time to show up in the count, if one were sent.
    pumpMessagesFor (100);
    EXPECT_EQ (server.getRequests().size(), 1u);
}

// Each manifest offers no update: the version is not newer (1.2-beta compares equal to 1.1.0), the
// download address is missing or not https, or the version is a number rather than text, which
// leaves the latest version empty. Each case still ends upToDate and is cached.
TEST_F (UpdateCheck, ManifestsThatOfferNothing)
{
    // The download address is kept (and can be opened) only when it is https.
    struct Case
    {
        const char* body;
        const char* latest;
        const char* download;
    };
    const Case cases[] = {
        { R"({"latest_version": "1.1.0", "download_url": "https://tulvex.example/download"})", "1.1.0", "https://tulvex.example/download" },
        { R"({"latest_version": "1.2.0", "download_url": ""})", "1.2.0", "" },
        { R"({"latest_version": "1.2.0", "download_url": "http://tulvex.example/download"})", "1.2.0", "" },
        { R"({"latest_version": "1.2.0", "download_url": "file:///etc/passwd"})", "1.2.0", "" },
        { R"({"latest_version": "1.2-beta", "download_url": "https://tulvex.example/download"})", "1.2-beta", "https://tulvex.example/download" },
        { R"({"latest_version": 2, "download_url": "https://tulvex.example/download"})", "", "https://tulvex.example/download" },
    };

    for (const auto& c : cases)
    {
        // A fresh namespace per case, so the previous case's fresh cache cannot make this checker
        // skip its request.
        const ScopedSettingsNamespace fresh;
        auto cfg = config();
        cfg.settingsNamespace = fresh.name;
        server.replyWith (LoopbackHttpServer::Reply::json (200, c.body));

        UpdateChecker checker (cfg);
        check (checker);
        EXPECT_EQ (checker.getStatus(), UpdateChecker::upToDate) << c.body;
        EXPECT_EQ (checker.getLatestVersion(), c.latest) << c.body;

        EXPECT_EQ (checker.getDownloadUrl(), c.download) << c.body;

        ASSERT_TRUE (waitForCache (fresh.name)) << c.body;
        const auto section = tulvex::SettingsStore (fresh.name).getSection ("updates");
        EXPECT_FALSE ((bool) section["update_available"]) << c.body;
        EXPECT_EQ (section["download_url"].toString(), c.download) << c.body;

        // A fresh override per case, so getOpenedUrls holds only this case's address. An empty
        // download address joins to "", meaning nothing was opened.
        const tulvex::Platform::ScopedOverride browser;
        checker.openDownloadPage();
        EXPECT_EQ (browser.getOpenedUrls().joinIntoString (""), c.download) << c.body;
    }
}

// Failures: a 404 even with a valid body, a body that is not JSON, JSON that is not an object, a
// body with over a megabyte of padding (1 << 20 = 1,048,576 characters), and a dropped connection.
// Each one ends idle, still announces a change, and caches nothing.
TEST_F (UpdateCheck, FailedChecksKeepThePreviousResultAndCacheNothing)
{
    const auto notFound = LoopbackHttpServer::Reply::json (404, newerManifest); // a manifest, but with 404
    const auto broken = LoopbackHttpServer::Reply::json (200, "<html>maintenance</html>");
    const auto notAnObject = LoopbackHttpServer::Reply::json (200, "[1, 2]");
    const auto huge = LoopbackHttpServer::Reply::json (200, "{\"pad\": \"" + juce::String::repeatedString ("x", 1 << 20) + "\"}");
    LoopbackHttpServer::Reply hangUp;
    hangUp.closeWithoutAnswer = true;

    for (const auto& reply : { notFound, broken, notAnObject, huge, hangUp })
    {
        server.replyWith (reply);
        UpdateChecker checker (config());
        // The counter is shared by every pass, so it is reset before each one.
        changes.count = 0;
        check (checker);
        EXPECT_EQ (checker.getStatus(), UpdateChecker::idle) << reply.status;
        EXPECT_GE (changes.count, 1);
        EXPECT_TRUE (cached().isVoid()) << reply.status;
    }

    UpdateChecker unreachable (config ("http://127.0.0.1:" + juce::String (LoopbackHttpServer::closedPort()) + "/m.json"));
    check (unreachable);
    EXPECT_EQ (unreachable.getStatus(), UpdateChecker::idle);
    EXPECT_TRUE (cached().isVoid());

    // A newer version known from an old cache stays known when the check fails.
    cache ("1.3.0", "https://tulvex.example/download", 25 * hours);
    server.replyWith (notFound);
    UpdateChecker stale (config());
    check (stale);
    EXPECT_TRUE (stale.isUpdateAvailable());
    EXPECT_EQ (stale.getLatestVersion(), "1.3.0");
}

// A 3-hour-old cache is fresh: its result is used and the server is not asked.
TEST_F (UpdateCheck, AFreshCacheMakesNoRequest)
{
    cache ("1.2.0", "https://tulvex.example/download", 3 * hours);
    UpdateChecker newer (config());
    check (newer);
    EXPECT_TRUE (newer.isUpdateAvailable());
    EXPECT_EQ (newer.getLatestVersion(), "1.2.0");
    // Exactly one announcement, for the cached newer version.
    EXPECT_EQ (changes.count, 1);

    cache ("1.1.0", "https://tulvex.example/download", 3 * hours);
    UpdateChecker same (config());
    changes.count = 0;
    check (same);
    // A cached version equal to the current one leaves the status idle and announces nothing.
    EXPECT_EQ (same.getStatus(), UpdateChecker::idle);
    EXPECT_EQ (changes.count, 0);

    // A cached address that is not a well-formed https address offers nothing.
    cache ("1.2.0", "https://tulvex.example/`touch /tmp/x`", 3 * hours);
    // The backticks make isHttpsAddress refuse the cached address, so no update is offered and
    // nothing is opened.
    UpdateChecker hostile (config());
    check (hostile);
    EXPECT_FALSE (hostile.isUpdateAvailable());
    hostile.openDownloadPage();
    EXPECT_TRUE (platform.getOpenedUrls().isEmpty());

    // A check time in the future counts as fresh too.
    cache ("1.1.0", "", -5 * hours);
    UpdateChecker future (config());
    check (future);
    EXPECT_EQ (future.getStatus(), UpdateChecker::idle);

    // None of the four checkers above reached the server, because every cache was fresh.
    EXPECT_TRUE (server.getRequests().empty());

    // A manifest on "localhost" or 127.0.0.1 is always asked.
    LoopbackHttpServer local;
    local.replyWith (LoopbackHttpServer::Reply::json (200, newerManifest));
    UpdateChecker localChecker (config (local.url ("/m.json")));
    check (localChecker);
    // The fixture's cache is still fresh, yet the local manifest is requested.
    EXPECT_EQ (local.getRequests().size(), 1u);
}

// The slow reply is delayed 200 ms, so the checker can be inspected before the answer arrives.
TEST_F (UpdateCheck, AStaleCacheOffersItsUpdateWhileAskingAgain)
{
    cache ("1.2.0", "https://tulvex.example/old", 25 * hours);
    LoopbackHttpServer::Reply slow = LoopbackHttpServer::Reply::json (200, R"({"latest_version": "1.1.0", "download_url": ""})");
    slow.delayMs = 200;
    server.replyWith (slow);

    UpdateChecker checker (config());
    checker.checkForUpdates();
    EXPECT_TRUE (checker.isUpdateAvailable()); // from the cache, never "checking"
    EXPECT_EQ (checker.getDownloadUrl(), "https://tulvex.example/old");

    // The answer 1.1.0 is not newer, so it replaces the cached offer with upToDate.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return checker.getStatus() == UpdateChecker::upToDate; }, hangGuardMs));
    EXPECT_EQ (server.getRequests().size(), 1u);
    // The worker announces the answer first and stores it afterwards: the
    // check time below is written only once that result is in the settings,
    // or the worker's late save would make the cache fresh again.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return cached()["latest_version"] == "1.1.0"; }, hangGuardMs));

    // A check time that cannot be read counts as old. (Written off the
    // message thread, where a write waits for its turn at the file: on the
    // message thread it would be handed to the store's own thread.)
    ASSERT_TRUE (offTheMessageThread ([&] { return tulvex::SettingsStore (scope.name).setProperty ("updates", "last_checked_utc", "yesterday"); }));
    // The new cache says 1.1.0, so the checker offers nothing while it asks again.
    UpdateChecker again (config());
    again.checkForUpdates();
    EXPECT_EQ (again.getStatus(), UpdateChecker::checking);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return again.getStatus() == UpdateChecker::upToDate; }, hangGuardMs));
    // One request from each checker.
    EXPECT_EQ (server.getRequests().size(), 2u);
}

// Without a current version, repeated calls send nothing, announce nothing and leave no address to
// open.
TEST_F (UpdateCheck, AnIncompleteConfigurationNeverChecks)
{
    auto noVersion = config();
    noVersion.currentVersion = {};
    UpdateChecker checker (noVersion);
    checker.addChangeListener (&changes);
    checker.checkForUpdates();
    checker.checkForUpdates();
    pumpMessagesFor (100);
    checker.removeChangeListener (&changes);

    EXPECT_EQ (checker.getStatus(), UpdateChecker::idle);
    EXPECT_EQ (changes.count, 0);
    EXPECT_TRUE (server.getRequests().empty());

    checker.openDownloadPage();
    EXPECT_TRUE (platform.getOpenedUrls().isEmpty());
}

// The request is cancelled, not waited out: left alone, it would end at its
// time-out (how quickly a plug-in unloads is the host scenario's and the
// benchmarks' to tell, not a bound that a loaded machine can miss).
TEST_F (UpdateCheck, DestroyingTheCheckerCancelsAHangingRequest)
{
    LoopbackHttpServer::Reply silence;
    silence.neverAnswer = true;
    server.replyWith (silence);

    auto checker = std::make_unique<UpdateChecker> (config());
    checker->checkForUpdates();
    // The wait ensures the request is in flight before the checker is destroyed.
    ASSERT_TRUE (server.waitForRequests (1, 5000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    // Destruction must return in under half the connection time-out, which waiting the request out
    // could not do.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, tulvex::HttpRequest::Options().connectionTimeoutMs / 2);
}

#if JUCE_LINUX
// Each manifest carries an address with a command that would create the marker file if a shell ran
// it. The well-formed first address is offered and handed to the opener as a single argument. The
// backtick and quote addresses are refused and nothing is started. The marker must never appear.
TEST (UpdateDownload, AHostileManifestRunsNothingAndAnOrdinaryAddressOpens)
{
    const ScopedSettingsNamespace scope;
    LoopbackHttpServer server; // 127.0.0.1: every check asks it
    FakeOpener opener;
    const auto marker = opener.folder.getChildFile ("a-shell-ran");
    const auto path = marker.getFullPathName();

    const struct
    {
        juce::String download;
        bool offered;
    } cases[] = {
        { "https://dl.example/$(touch$IFS" + path + ")", true }, // well-formed: offered, and opened as it stands
        { "https://dl.example/`touch " + path + "`", false },
        { "https://dl.example/\";touch${IFS}" + path + ";\"", false },
        { "https://dl.example/marovane-1.2.0.zip", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.download);
        auto* manifest = new juce::DynamicObject();
        manifest->setProperty ("latest_version", "1.2.0");
        manifest->setProperty ("download_url", c.download);
        server.replyWith (LoopbackHttpServer::Reply::json (200, juce::JSON::toString (juce::var (manifest))));

        UpdateChecker checker ({ "marovane", "Marovane", "1.1.0", server.url ("/api/updates/marovane.json"), scope.name });
        checker.checkForUpdates();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return checker.getStatus() != UpdateChecker::checking; }, hangGuardMs));
        EXPECT_EQ (checker.isUpdateAvailable(), c.offered);

        checker.openDownloadPage();
        if (c.offered)
        {
            ASSERT_TRUE (opener.waitForStart());
            // The opener receives the address exactly, as one argument.
            EXPECT_EQ (opener.arguments(), juce::StringArray { c.download });
        }
        else
        {
            EXPECT_FALSE (opener.wasStarted());
        }
        // Lets the opener finish before the marker is checked and the next case starts.
        opener.letEnd();
        EXPECT_FALSE (marker.exists());
    }
}
#endif
