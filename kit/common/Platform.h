// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** What the kit reports about the machine, and the one way it opens web
    pages and folders, with a hook so that tests see what would be reported or
    opened without a browser starting.

    Nothing opened here passes through a shell. On Linux the address or the
    folder is handed to xdg-open (or, without it, to a browser found on PATH)
    as one argument of its own; JUCE's launchInDefaultBrowser and
    revealToUser build a "/bin/sh -c" command line there, where "$(...)" or a
    backquote inside an address would run as a command. The program is
    started detached (it is never waited for, and leaves no zombie process
    behind), with the standard streams on /dev/null and none of the host's
    other files. On Windows the shell's "open" verb opens addresses and
    Explorer shows folders, as JUCE does it: no command line is built there. */
namespace tulvex::Platform
{
/** The operating system as the maker's web service names it: "windows",
    "macos" or "linux". */
juce::String name();

/** The processor architecture: "x64", "arm64" or "x86". */
juce::String architecture();

/** The longest web address opened, in characters (all of them ASCII). Far
    above any page address the plug-in opens, far below the system's limit
    on one program argument (128 KiB on Linux), and within what browsers and
    servers take. */
constexpr int maxWebAddressLength = 8192;

/** Whether text is a well-formed absolute web address of at most
    maxWebAddressLength characters: "https://" (or, when http is allowed,
    "http://", either in any case), a host name, IPv4 address or bracketed
    IPv6 address with an optional port of 0 to 65535, then an optional path,
    query and fragment; every character one that RFC 3986 allows in a URI
    (letters and digits of ASCII and - . _ ~ : / ? # [ ] @ ! $ & ' ( ) * + , ; =),
    every "%" followed by two hexadecimal digits, brackets only around an
    IPv6 host and "#" at most once. Blanks, control characters, double
    quotes, backquotes, braces, backslashes, < > ^ | and anything beyond
    ASCII are refused; the single quote is one of RFC 3986's characters and
    harmless where no shell is involved. */
bool isWebAddress (const juce::String& address, bool allowHttp);

/** Opens an address in the user's default web browser (or hands it to the
    test override below) and returns whether that worked: false also when the
    opener program could not be started. Only well-formed http and https
    addresses (isWebAddress) are opened; anything else returns false. Call it
    on the message thread: it does not wait for the browser. */
bool openUrl (const juce::String& address);

/** Shows a folder in the system's file manager (or hands it to the test
    override below); false when it is no folder or nothing could be started. */
bool openFolder (const juce::File& folder);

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

    /** The full paths of the folders openFolder() was given, oldest first. */
    juce::StringArray getOpenedFolders() const;

    struct State;

private:
    std::shared_ptr<State> state;
    std::shared_ptr<State> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
};
} // namespace tulvex::Platform
