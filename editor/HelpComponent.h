// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The help panel. Its pages, links and settings come with the help feature;
// for now it holds what the editor gives it and the callbacks it wires up.
class HelpComponent : public juce::Component
{
public:
    HelpComponent() = default;

    void setMcpInstanceId (const juce::String& id) { mcpInstanceId = id; }
    void setUsageDataEnabled (bool enabled) { usageDataEnabled = enabled; }
    void setUpdateInfo (const juce::String& version, const juce::String& downloadUrl)
    {
        latestVersion = version;
        updateDownloadUrl = downloadUrl;
    }

    const juce::String& getMcpInstanceId() const noexcept { return mcpInstanceId; }
    bool isUsageDataEnabled() const noexcept { return usageDataEnabled; }
    const juce::String& getLatestVersion() const noexcept { return latestVersion; }

    std::function<void()> onClose;
    std::function<void (bool enabled)> onUsageDataChanged;
    std::function<void()> onContactSupport;

private:
    juce::String mcpInstanceId, latestVersion, updateDownloadUrl;
    bool usageDataEnabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpComponent)
};
