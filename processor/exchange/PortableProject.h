// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/PersistentState.h"

namespace marovane
{

// The whole project in the portable JSON form: the selection and every
// section.
//
// { "activeSectionIndex": 0, "sections": [ <portable section>, ... ] }

// The project object of a state. Never fails.
juce::var exportPortableProject (const PersistentState& state);

// Checks a project for import: its structure (validatePortableProject) and
// every section's progression, read with the section defaults and compiled
// with the given default duration. Changes nothing.
juce::Result validatePortableProjectForImport (const juce::var& project, const juce::String& defaultDuration);

// Validates a project as above and, when it passes, makes it the state's:
// the section list (names trimmed), the selection, and the selected section
// as the edited state. Every other field of the state stays. On failure the
// state is left alone.
juce::Result importPortableProject (const juce::var& project, PersistentState& state);

} // namespace marovane
