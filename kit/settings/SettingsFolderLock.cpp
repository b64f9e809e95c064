// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the settings can go into their folder: it is made, and it is this
// user's alone.
#include "kit/settings/SettingsFolderLock.h"

#include "kit/files/AtomicFile.h"
#include "kit/settings/SettingsStoreParts.h"

namespace tulvex
{
namespace SettingsStoreParts
{
    juce::String folderProblem (const juce::File& file)
    {
        const auto made = AtomicFile::createFolder (file.getParentDirectory(), AtomicFile::Access::ownerOnly);
        return made.failed() ? notSaved + made.getErrorMessage() : juce::String();
    }
} // namespace SettingsStoreParts
} // namespace tulvex
