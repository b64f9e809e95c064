// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** What the kit reports about the machine, and the one way it opens web
    pages, with a hook so that tests see what would be reported or opened
    without a browser starting. */
namespace tulvex::Platform
{
/** The operating system as the maker's web service names it: "windows",
    "macos" or "linux". */
juce::String name();

/** The processor architecture: "x64", "arm64" or "x86". */
juce::String architecture();

/** Opens an address in the user's default web browser (or hands it to the
    test override below) and returns whether that worked. Only absolute
    http and https addresses are opened; anything else returns false. Call
    it on the message thread. */
bool openUrl (const juce::String& address);

/** For tests: while one exists, name() and architecture() give the values
    it was made with and openUrl() records the address instead of starting a
    browser. Overrides nest; the latest one counts. */
class ScopedOverride
{
public:
    ScopedOverride (const juce::String& name = "windows", const juce::String& architecture = "x64");
    ~ScopedOverride();

    /** The addresses openUrl() was given, oldest first. */
    juce::StringArray getOpenedUrls() const;

    struct State;

private:
    std::shared_ptr<State> state;
    std::shared_ptr<State> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
};
} // namespace tulvex::Platform
