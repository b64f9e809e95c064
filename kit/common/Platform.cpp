// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/common/Platform.h"

#include <mutex>

namespace tulvex::Platform
{
struct ScopedOverride::State
{
    juce::String name, architecture;
    juce::StringArray openedUrls;
};

namespace
{
    std::mutex overrideMutex;
    std::shared_ptr<ScopedOverride::State> currentOverride;

    std::shared_ptr<ScopedOverride::State> activeOverride()
    {
        const std::lock_guard<std::mutex> lock (overrideMutex);
        return currentOverride;
    }
} // namespace

juce::String name()
{
    if (auto o = activeOverride())
        return o->name;

#if JUCE_WINDOWS
    return "windows";
#elif JUCE_MAC
    return "macos";
#else
    return "linux";
#endif
}

juce::String architecture()
{
    if (auto o = activeOverride())
        return o->architecture;

#if JUCE_ARM && JUCE_64BIT
    return "arm64";
#elif JUCE_64BIT
    return "x64";
#else
    return "x86";
#endif
}

bool openUrl (const juce::String& address)
{
    const auto scheme = address.upToFirstOccurrenceOf (":", false, false).toLowerCase();

    if ((scheme != "https" && scheme != "http") || ! address.substring (scheme.length()).startsWith ("://"))
        return false;

    {
        const std::lock_guard<std::mutex> lock (overrideMutex);

        if (currentOverride != nullptr)
        {
            currentOverride->openedUrls.add (address);
            return true;
        }
    }

    return juce::URL (address).launchInDefaultBrowser();
}

ScopedOverride::ScopedOverride (const juce::String& n, const juce::String& a)
    : state (std::make_shared<State>())
{
    state->name = n;
    state->architecture = a;

    const std::lock_guard<std::mutex> lock (overrideMutex);
    previous = currentOverride;
    currentOverride = state;
}

ScopedOverride::~ScopedOverride()
{
    const std::lock_guard<std::mutex> lock (overrideMutex);
    currentOverride = previous;
}

juce::StringArray ScopedOverride::getOpenedUrls() const
{
    const std::lock_guard<std::mutex> lock (overrideMutex);
    return state->openedUrls;
}
} // namespace tulvex::Platform
