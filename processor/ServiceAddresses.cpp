// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/ServiceAddresses.h"
#include "kit/settings/SettingsStore.h"

#include <algorithm>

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

    // A decimal number 0 to 255 without leading zeros: "010" is 8 to a
    // resolver that reads it the C way and 10 to one that does not.
    bool isIpv4Part (const juce::String& part)
    {
        return part.isNotEmpty() && part.length() <= 3 && part.containsOnly ("0123456789")
               && (part == "0" || ! part.startsWithChar ('0')) && part.getIntValue() <= 255;
    }

    // A dotted IPv4 address of four decimal numbers 0 to 255.
    bool isIpv4 (const juce::String& host)
    {
        const auto parts = juce::StringArray::fromTokens (host, ".", {});
        return parts.size() == 4 && std::all_of (parts.begin(), parts.end(), isIpv4Part);
    }

    // A label a resolver may read as a number: decimal, or hexadecimal after
    // "0x" (octal is decimal digits after a "0").
    bool looksNumeric (const juce::String& label)
    {
        const auto hex = label.startsWithIgnoreCase ("0x");
        const auto digits = hex ? label.substring (2) : label;
        return digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789") && (hex || digits.isNotEmpty());
    }

    // A host name: labels of letters, digits and inner hyphens, 1 to 63
    // characters each, separated by single dots (one final dot allowed).
    // A name whose last label is a number is an IPv4 address to resolvers
    // (which also take "127.1", "0x7f000001" or "2130706433" for 127.0.0.1):
    // it must be one in its plain dotted form.
    bool isHostName (const juce::String& host)
    {
        const auto name = host.endsWithChar ('.') ? host.dropLastCharacters (1) : host;
        if (name.isEmpty())
            return false;

        const auto labels = juce::StringArray::fromTokens (name, ".", {});
        if (looksNumeric (labels[labels.size() - 1]))
            return host == name && isIpv4 (host);

        for (const auto& label : labels)
            if (label.isEmpty() || label.length() > 63 || label.startsWithChar ('-') || label.endsWithChar ('-')
                || ! label.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"))
                return false;
        return true;
    }

    // How many 16-bit groups of an IPv6 address the text holds: groups of one
    // to four hexadecimal digits separated by single colons, the last of
    // which may be a dotted IPv4 address (two groups). -1 when it is none.
    int ipv6Groups (const juce::String& text, bool mayEndInIpv4)
    {
        if (text.isEmpty())
            return 0;

        const auto groups = juce::StringArray::fromTokens (text, ":", {});
        auto count = 0;
        for (int i = 0; i < groups.size(); ++i)
        {
            const auto& group = groups[i];
            if (mayEndInIpv4 && i == groups.size() - 1 && group.containsChar ('.'))
            {
                if (! isIpv4 (group))
                    return -1;
                count += 2;
            }
            else
            {
                if (group.isEmpty() || group.length() > 4 || ! group.containsOnly ("0123456789abcdefABCDEF"))
                    return -1;
                ++count;
            }
        }
        return count;
    }

    // The inside of "[...]": an IPv6 address of eight groups, or fewer with
    // one "::" standing for the groups of zeros left out.
    bool isIpv6 (const juce::String& inside)
    {
        const auto gap = inside.indexOf ("::");
        if (gap < 0)
            return ipv6Groups (inside, true) == 8;

        if (inside.indexOf (gap + 1, "::") >= 0)
            return false;

        const auto before = ipv6Groups (inside.substring (0, gap), false);
        const auto after = ipv6Groups (inside.substring (gap + 2), true);
        return before >= 0 && after >= 0 && before + after <= 7;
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
