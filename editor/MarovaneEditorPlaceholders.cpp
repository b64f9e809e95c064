// SPDX-License-Identifier: GPL-3.0-or-later
// Placeholders for two editor operations that other features call before
// those features exist:
//
// - discardChordEdit ends a chord edit (audition, draft, popover, selection)
//   when content is replaced from elsewhere, such as a project load. Until
//   chord-edit drafts exist there is no edit to end.
// - writeBackSelectedSection copies the edited state into the selected
//   section after an arrangement edit. It belongs to section management;
//   until then the edited state alone holds such an edit.
//
// Both go when the real ones arrive.
#include "MarovaneEditor.h"

void MarovaneEditor::discardChordEdit() {}
void MarovaneEditor::writeBackSelectedSection() {}
