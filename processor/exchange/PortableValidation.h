// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/SectionData.h"

#include <functional>

namespace marovane
{

// Strict checks of a portable project before it replaces the state. The
// section reader is lenient; these hold a project to the exact form that the
// export writes: only known keys, complete sections, names as written,
// integer numbers in range. Each returns the first problem as a one-line
// message. None changes anything.

// What a section holds that is taken as it is: called with "name",
// "progression", "scale", "bpm" or one of the three voicing keys and a
// section's value of it (void when the key is absent), true for a value that
// is not to be judged. Such a value is still held to the form the export
// writes (a text, a whole tempo of 1 or more, a progression within the length
// the state keeps, a voicing name in any case), but not to the rules on what
// it says. The plug-in holds and plays sections that those rules refuse in
// text from outside (a typed "Am F:0.5", a chord the parser does not know, a
// preset's unknown scale, untrimmed name or "jazz" voicing, a section without
// chords), and it must never refuse its own project for them. Empty: every
// value is judged.
using TakenAsItIs = std::function<bool (const char* key, const juce::var& value)>;

// Structure, keys, names, limits and value types of a whole project object.
juce::Result validatePortableProject (const juce::var& project, const TakenAsItIs& takenAsItIs = {});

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
