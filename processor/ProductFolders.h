// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// The plug-in's own folders: in the user's application data, and the
// temporary one of its MIDI clips.
namespace marovane::ProductFolders
{
// "TULVEX/Marovane": the settings file and the leader-sync file.
juce::File data();

// Its "projects" folder: the project library's files.
juce::File projectLibrary();

// The user's MIDI clip folder: a folder of this user's own inside the
// system's temporary folder (see tulvex::privateTemporaryFolder), or an empty
// File when there is none. Each instance writes its clips into a folder of
// its own inside it.
juce::File midiClips();
} // namespace marovane::ProductFolders
