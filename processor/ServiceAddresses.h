// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// Every web address the plug-in uses, in one place. The maker's host is a
// placeholder under a reserved example domain until there is a real one; a
// machine can point the plug-in elsewhere (a test's local server, a staging
// host) through the settings file: section "endpoints", key "web_host", an
// http or https origin without a path. Where the settings name none, the
// environment variable MAROVANE_WEB_HOST may: the test programs point it at a
// closed local port, so that no test run ever reaches out to the network.
namespace marovane::addresses
{
inline constexpr const char* defaultWebHost = "https://www.marovane.example";
inline constexpr const char* settingsNamespace = "TULVEX/Marovane";
inline constexpr const char* environmentVariable = "MAROVANE_WEB_HOST";

// The origin in use: the stored "web_host" when it is a well-formed http or
// https origin (a host name, a dotted decimal IPv4 address or a bracketed
// IPv6 address, and a port of 1 to 65535 when one is given), else MAROVANE_WEB_HOST when it is one, else
// the default; with one notice line for each value passed over (an empty
// one is no value). Reads the settings file: message thread or a worker,
// never the audio thread.
struct WebHostChoice
{
    juce::String origin;
    juce::StringArray notices;
};
WebHostChoice chooseWebHost();

// The origin of chooseWebHost.
juce::String webHost();

// Services the plug-in talks to.
juce::String updateManifest();     // GET, the update manifest
juce::String telemetryHeartbeat(); // POST, the usage-data heartbeat
juce::String supportRequest();     // POST, a support request

// Pages the help panel and the welcome dialog link to; opened in the
// browser, never fetched.
juce::String homePage();
juce::String termsPage();
juce::String noticesPage();
juce::String productPage();
juce::String userGuide();
juce::String mcpSetupGuide();
juce::String communityInvite(); // the maker's page that leads on to the community server
} // namespace marovane::addresses
