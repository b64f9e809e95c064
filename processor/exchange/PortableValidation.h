// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/SectionData.h"

namespace marovane
{

// Strict checks of a portable project before it replaces the state. The
// section reader is lenient; these hold a project to the exact form that the
// export writes: only known keys, complete sections, names as written,
// integer numbers in range. Each returns the first problem as a one-line
// message. None changes anything.

// Structure, keys, names, limits and value types of a whole project object.
juce::Result validatePortableProject (const juce::var& project);

// The arrangement object of a section.
juce::Result validateArrangement (const juce::var& arrangement);

// A root note as a "scale" text begins with it: A-G in either case,
// optionally followed by "#" or "b".
bool isScaleRoot (const juce::String& root);

// A "scale" text: a root note (A-G in either case, optionally "#" or "b"),
// one blank and one of the scale names, exactly.
juce::Result validateScaleText (const juce::String& scaleText);

// Parses the section's progression as a compile would (its base octave, body
// voicing and bass motion, the given default duration): every token must read
// and the chords must fill a whole number of bars.
juce::Result validateProgression (const SectionMode::SectionData& section, const juce::String& defaultDuration);

} // namespace marovane
