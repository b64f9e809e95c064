// SPDX-License-Identifier: GPL-3.0-or-later
// Where the plug-in's web addresses lead: the host a machine names in its
// settings (or environment) when a connection could reach it, else the next
// one, with a word about what was passed over.
#include "processor/MarovaneProcessor.h"
#include "processor/ServiceAddresses.h"
#include "kit/settings/SettingsStore.h"
#include "tests/support/OffMessageThread.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace marovane;

namespace
{
// Names a web host in the settings for one test, and forgets it after.
struct StoredWebHost
{
    tulvex::SettingsStore settings { addresses::settingsNamespace };

    explicit StoredWebHost (const juce::var& value)
    {
        EXPECT_TRUE (offTheMessageThread ([&] { return settings.setProperty ("endpoints", "web_host", value); }));
    }

    ~StoredWebHost()
    {
        offTheMessageThread ([this] { return settings.setSection ("endpoints", juce::var (new juce::DynamicObject())); });
    }
};

// The test programs' own host, a closed local port (see OwnTestHome).
juce::String environmentHost() { return juce::SystemStats::getEnvironmentVariable (addresses::environmentVariable, {}); }
} // namespace

TEST (ServiceAddresses, AStoredHostIsTakenOnlyWhenAConnectionCouldReachIt)
{
    ASSERT_TRUE (environmentHost().isNotEmpty());

    const struct
    {
        const char* stored;
        const char* taken; // nullptr: passed over for the environment's host
    } cases[] = {
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080" },
        { "http://127.0.0.1:8080/", "http://127.0.0.1:8080" },
        { "https://www.marovane.example", "https://www.marovane.example" },
        { "HTTPS://Staging.Example.com:65535", "HTTPS://Staging.Example.com:65535" },
        { "http://localhost:1", "http://localhost:1" },
        { "http://host.example.", "http://host.example." },
        { "http://xn--bcher-kva.example", "http://xn--bcher-kva.example" },
        { "http://[::1]:8080", "http://[::1]:8080" },
        { "http://[fe80::1]", "http://[fe80::1]" },
        { "http://[1:2:3:4:5:6:7:8]", "http://[1:2:3:4:5:6:7:8]" },
        { "http://[2001:DB8::8:800:200c:417a]:443/", "http://[2001:DB8::8:800:200c:417a]:443" },
        { "http://[::ffff:127.0.0.1]", "http://[::ffff:127.0.0.1]" },
        { "http://[::]", "http://[::]" },
        { "http://0xdead.example", "http://0xdead.example" }, // a name that only begins like a number
        { "http://[::1]:0/", nullptr },
        { "http://[::1]:", nullptr },
        { "http://[1::2::3]", nullptr },
        { "http://[::1::]", nullptr },
        { "http://[1:2:3:4:5:6:7:8:9]", nullptr },
        { "http://[1:2:3:4::5:6:7:8]", nullptr },
        { "http://[1:2]", nullptr },
        { "http://[:1]", nullptr },
        { "http://[1:]", nullptr },
        { "http://[12345::1]", nullptr },
        { "http://[::1.2.3]", nullptr },
        { "http://[::1.2.3.4:5]", nullptr },
        { "http://[1.2.3.4]", nullptr },
        { "http://[]", nullptr },
        { "http://[::1]]", nullptr },
        { "http://0x7f000001", nullptr }, // numbers a resolver reads as 127.0.0.1
        { "http://0x7f.0.0.1", nullptr },
        { "http://017.0.0.1", nullptr },
        { "http://2130706433", nullptr },
        { "http://127.1", nullptr },
        { "http://host.example.0x10", nullptr },
        { "http://host.example.123", nullptr },
        { "http://127.0.0.1:99999", nullptr },
        { "http://127.0.0.1:65536", nullptr },
        { "http://127.0.0.1:-1", nullptr },
        { "http://127.0.0.1:0", nullptr },
        { "http://127.0.0.1:", nullptr },
        { "http://127.0.0.1:18555:80", nullptr },
        { "http://-", nullptr },
        { "http://..", nullptr },
        { "http://.", nullptr },
        { "http://a..b", nullptr },
        { "http://-host.example", nullptr },
        { "http://host-.example", nullptr },
        { "http://999.0.0.1", nullptr },
        { "http://1.2.3", nullptr },
        { "http://:8080", nullptr },
        { "http://[::1", nullptr },
        { "http://[xyz]:80", nullptr },
        { "http://[::1]80", nullptr },
        { "ftp://host.example", nullptr },
        { "http://host.example/path", nullptr },
        { "http://user@host.example", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        const StoredWebHost stored { juce::String (c.stored) };
        EXPECT_EQ (addresses::webHost(), c.taken != nullptr ? juce::String (c.taken) : environmentHost());
    }

    // An empty value names no host; neither does one that is no text.
    for (const auto& value : { juce::var (juce::String()), juce::var (8080) })
    {
        const StoredWebHost stored { value };
        EXPECT_EQ (addresses::webHost(), environmentHost());
    }
}

// A processor says what it passed over where it reports problems (an empty
// value is no host and passes without a word), and its services go to the
// host it took instead. The environment's host obeys the same rule; with
// neither, the maker's host is used.
TEST (ServiceAddresses, AHostPassedOverIsNoticedAndTheNextOneUsed)
{
    const struct
    {
        juce::var stored;
        const char* notice; // nullptr: none
    } cases[] = {
        { "http://-", "Ignored the web host \"http://-\" of the settings (\"endpoints\", \"web_host\"): it is no http or https origin with a valid host and port." },
        { 8080, "Ignored the web host \"8080\" of the settings (\"endpoints\", \"web_host\"): it is no http or https origin with a valid host and port." },
        { juce::String(), nullptr },
        { "http://127.0.0.1:8080", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        const StoredWebHost stored { c.stored };
        MarovaneProcessor processor;
        EXPECT_EQ (processor.inputNoticeCount.load(), c.notice != nullptr ? 1u : 0u);
        EXPECT_EQ (processor.getLastInputNotice(), c.notice != nullptr ? juce::String (c.notice) : juce::String());
        EXPECT_EQ (processor.getTelemetryClient().getConfig().endpointUrl, addresses::webHost() + "/api/telemetry/heartbeat");
    }

    const auto previous = environmentHost();
    setenv (addresses::environmentVariable, "http://127.0.0.1:65536", 1);
    {
        const StoredWebHost stored { "http://.." };
        EXPECT_EQ (addresses::webHost(), juce::String (addresses::defaultWebHost));
    }
    setenv (addresses::environmentVariable, previous.toRawUTF8(), 1);
}
