// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/ServiceAddresses.h"
#include "kit/settings/SettingsStore.h"

namespace marovane::addresses
{
namespace
{
    // Only a bare origin is taken: a stored value can choose the host, never
    // smuggle a path, query or credentials into the addresses built on it.
    bool isPlainOrigin (const juce::String& text)
    {
        const auto lower = text.toLowerCase();
        juce::String rest;
        if (lower.startsWith ("https://"))
            rest = text.substring (8);
        else if (lower.startsWith ("http://"))
            rest = text.substring (7);
        else
            return false;

        if (rest.endsWithChar ('/'))
            rest = rest.dropLastCharacters (1);

        return rest.isNotEmpty() && rest.length() <= 253
               && rest.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]");
    }

    juce::String at (const char* path) { return webHost() + path; }
}

juce::String webHost()
{
    const auto withoutSlash = [] (const juce::String& origin) { return origin.endsWithChar ('/') ? origin.dropLastCharacters (1) : origin; };

    const auto section = tulvex::SettingsStore (settingsNamespace).getSection ("endpoints");
    const auto stored = section.getProperty ("web_host", {});
    if (stored.isString() && isPlainOrigin (stored.toString()))
        return withoutSlash (stored.toString());

    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});
    if (isPlainOrigin (fromEnvironment))
        return withoutSlash (fromEnvironment);

    return defaultWebHost;
}

juce::String updateManifest() { return at ("/api/updates/marovane.json"); }
juce::String telemetryHeartbeat() { return at ("/api/telemetry/heartbeat"); }
juce::String supportRequest() { return at ("/api/plugin-support"); }
juce::String homePage() { return at ("/"); }
juce::String termsPage() { return at ("/terms"); }
juce::String noticesPage() { return at ("/terms/#third-party-notices"); }
juce::String productPage() { return at ("/marovane"); }
juce::String userGuide() { return at ("/marovane/guide/"); }
juce::String mcpSetupGuide() { return at ("/mcp/"); }
juce::String communityInvite() { return at ("/community/discord"); }
} // namespace marovane::addresses
