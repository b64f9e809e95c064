// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyboardVoicings.h"

namespace marovane
{

// Placeholder until the searches are written: finding nothing makes the
// parser use each style's fallback.
NoteList pianistVoicing (const NoteList&, int, const NoteList*) { return {}; }
NoteList jazzVoicing (const NoteList&, int, const NoteList*) { return {}; }

} // namespace marovane
