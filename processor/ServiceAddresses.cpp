// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/ServiceAddresses.h"
#include "kit/settings/SettingsStore.h"

namespace marovane::addresses
{
namespace
{
    // Whether digits is a port a connection can go to: 1 to 65535.
    bool isPort (const juce::String& digits)
    {
        return digits.isNotEmpty() && digits.length() <= 5 && digits.containsOnly ("0123456789")
               && juce::isPositiveAndBelow (digits.getIntValue() - 1, 65535);
    }

    // A dotted IPv4 address of four numbers 0 to 255.
    bool isIpv4 (const juce::String& host)
    {
        const auto parts = juce::StringArray::fromTokens (host, ".", {});
        if (parts.size() != 4)
            return false;
        for (const auto& part : parts)
            if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
                return false;
        return true;
    }

    // A host name: labels of letters, digits and inner hyphens, 1 to 63
    // characters each, separated by single dots (one final dot allowed). A
    // name of digits and dots only is an IPv4 address and must be one.
    bool isHostName (const juce::String& host)
    {
        if (host.containsOnly ("0123456789."))
            return isIpv4 (host);

        const auto name = host.endsWithChar ('.') ? host.dropLastCharacters (1) : host;
        if (name.isEmpty())
            return false;

        for (const auto& label : juce::StringArray::fromTokens (name, ".", {}))
            if (label.isEmpty() || label.length() > 63 || label.startsWithChar ('-') || label.endsWithChar ('-')
                || ! label.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"))
                return false;
        return true;
    }

    // The inside of "[...]": hexadecimal groups and colons (an IPv4 tail
    // allowed).
    bool isIpv6 (const juce::String& inside)
    {
        return inside.containsOnly ("0123456789abcdefABCDEF:.") && inside.indexOf (":") != inside.lastIndexOf (":")
               && ! inside.contains (":::");
    }

    // Only a bare origin is taken: a stored value can choose the host, never
    // smuggle a path, query or credentials into the addresses built on it;
    // and only one a connection can reach, so that a mistyped host or port
    // does not make every link fail without a word.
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

        if (rest.isEmpty() || rest.length() > 253
            || ! rest.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]"))
            return false;

        juce::String host, port;
        bool hasPort;
        if (rest.startsWithChar ('['))
        {
            const auto close = rest.indexOfChar (']');
            if (close < 0 || ! isIpv6 (rest.substring (1, close)))
                return false;
            const auto after = rest.substring (close + 1);
            hasPort = after.isNotEmpty();
            if (hasPort && ! after.startsWithChar (':'))
                return false;
            port = after.substring (1);
        }
        else
        {
            const auto colon = rest.indexOfChar (':');
            hasPort = colon >= 0;
            host = hasPort ? rest.substring (0, colon) : rest;
            port = hasPort ? rest.substring (colon + 1) : juce::String();
            if (! isHostName (host))
                return false;
        }

        return ! hasPort || isPort (port);
    }

    // The value as a notice quotes it: a line, never a page.
    juce::String quoted (const juce::String& value)
    {
        constexpr int longest = 80;
        auto shown = value.length() > longest ? value.substring (0, longest) + "..." : value;
        for (juce::juce_wchar c = 1; c < 0x20; ++c)
            shown = shown.replaceCharacter (c, ' ');
        return "\"" + shown + "\"";
    }

    juce::String at (const char* path) { return webHost() + path; }
}

WebHostChoice chooseWebHost()
{
    const auto withoutSlash = [] (const juce::String& origin) { return origin.endsWithChar ('/') ? origin.dropLastCharacters (1) : origin; };
    const auto ignored = [] (const juce::String& where, const juce::String& value) {
        return "Ignored the web host " + quoted (value) + " of " + where + ": it is no http or https origin with a valid host and port.";
    };

    WebHostChoice choice;

    const auto section = tulvex::SettingsStore (settingsNamespace).getSection ("endpoints");
    if (section.hasProperty ("web_host"))
    {
        const auto stored = section.getProperty ("web_host", {});
        const auto text = stored.isString() ? stored.toString() : juce::JSON::toString (stored, true);
        if (stored.isString() && isPlainOrigin (text))
        {
            choice.origin = withoutSlash (text);
            return choice;
        }
        if (! (stored.isString() && text.isEmpty()))
            choice.notices.add (ignored ("the settings (\"endpoints\", \"web_host\")", text));
    }

    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});
    if (isPlainOrigin (fromEnvironment))
    {
        choice.origin = withoutSlash (fromEnvironment);
        return choice;
    }
    if (fromEnvironment.isNotEmpty())
        choice.notices.add (ignored (environmentVariable, fromEnvironment));

    choice.origin = defaultWebHost;
    return choice;
}

juce::String webHost() { return chooseWebHost().origin; }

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
