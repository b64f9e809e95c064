// SPDX-License-Identifier: GPL-3.0-or-later
// The settings files the process has used, each with what it knows of it.
#include "kit/settings/SettingsFileLock.h"

namespace tulvex
{
namespace SettingsStoreParts
{
    std::mutex& registryLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::map<juce::String, FileState>& fileStates()
    {
        static std::map<juce::String, FileState> files;
        return files;
    }

    FileState& stateOf (const juce::File& file)
    {
        const std::lock_guard<std::mutex> registered (registryLock());
        return fileStates()[file.getFullPathName()];
    }
} // namespace SettingsStoreParts
} // namespace tulvex
