// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/ProductFolders.h"

#include "kit/settings/SettingsStore.h"
#include "processor/ServiceAddresses.h"

namespace marovane::ProductFolders
{
juce::File data()
{
    return tulvex::SettingsStore (addresses::settingsNamespace).getSettingsFile().getParentDirectory();
}

juce::File projectLibrary()
{
    return data().getChildFile ("projects");
}
} // namespace marovane::ProductFolders
