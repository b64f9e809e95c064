// SPDX-License-Identifier: GPL-3.0-or-later
// The place of the project library: opening its overlay, and saving, loading
// and deleting project files. Until it is built, its button and callbacks
// change nothing. The library replaces this file.
#include "MarovaneEditor.h"

void MarovaneEditor::openProjectLibrary() {}
void MarovaneEditor::saveProjectRequested (const juce::String&, const juce::String&) {}
void MarovaneEditor::loadProject (const juce::File&) {}
void MarovaneEditor::deleteProject (const juce::File&) {}
void MarovaneEditor::openProjectsFolder() {}
