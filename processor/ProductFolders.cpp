// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/ProductFolders.h"

#include "kit/files/PrivateTempFolder.h"
#include "kit/settings/SettingsStore.h"
#include "processor/ServiceAddresses.h"

namespace marovane::ProductFolders
{
juce::File data()
{
    // The folder that holds the plug-in's settings file.
    return tulvex::SettingsStore (addresses::settingsNamespace).getSettingsFile().getParentDirectory();
}

juce::File projectLibrary()
{
    return data().getChildFile ("projects");
}

juce::File midiClips()
{
    // Named "Marovane" inside the system's temporary folder; the header says empty when none.
    return tulvex::privateTemporaryFolder (juce::File::getSpecialLocation (juce::File::tempDirectory), "Marovane");
}
} // namespace marovane::ProductFolders
