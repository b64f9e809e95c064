// SPDX-License-Identifier: GPL-3.0-or-later
#include "FretboardVoicings.h"

namespace marovane
{

// Placeholder until the searches are written: finding nothing makes the
// parser use each style's fallback.
NoteList guitaristVoicing (const NoteList&, int, const NoteList*) { return {}; }
NoteList bassistVoicing (const NoteList&, int, const NoteList*) { return {}; }

} // namespace marovane
