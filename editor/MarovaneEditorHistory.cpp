// SPDX-License-Identifier: GPL-3.0-or-later
// The progression undo history's place in the editor: recording a step,
// restoring a snapshot, and Ctrl+Z / Ctrl+Shift+Z.
//
// Placeholder until the history is built: a recorded step is dropped, so
// undo has nothing to return to yet. Callers (the project library's load,
// among others) already call it where a step belongs.
#include "MarovaneEditor.h"

void MarovaneEditor::commitHistoryStep() {}
