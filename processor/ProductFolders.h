// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// The plug-in's own folders in the user's application data.
namespace marovane::ProductFolders
{
// "TULVEX/Marovane": the settings file and the leader-sync file.
juce::File data();

// Its "projects" folder: the project library's files.
juce::File projectLibrary();
} // namespace marovane::ProductFolders
