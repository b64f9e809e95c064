// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/theory/NumberText.h"

#include <juce_core/juce_core.h>

// Small readers of JSON values shared by the portable section, project and
// chord-preset formats. Everything here is pure and safe for any value: JSON
// written by chat assistants and outside tools arrives here unchecked.
namespace marovane::PortableJson
{

// The object behind a value, or nullptr when the value is no JSON object
// (arrays, strings, numbers, null, and object values without an object).
juce::DynamicObject* getObject (const juce::var& value);

// Whether every key of the object is one of the allowed keys (exact case).
bool hasOnlyKeys (juce::DynamicObject& object, std::initializer_list<const char*> allowedKeys);

// The whole numbers of texts and values, as the readers of the portable
// formats take them (engine/theory/NumberText.h).
using marovane::leadingInteger;
using marovane::toInteger;

// A value read leniently as a boolean: numbers other than 0 are true, texts
// are true when their leading integer is not 0 or they read "true" or "yes"
// (trimmed, any case), objects and arrays are true, null is false.
bool toBoolean (const juce::var& value);

// Whether the value is a JSON integer (not a floating-point number, not a
// text, not a boolean) within low..high.
bool isIntegerInRange (const juce::var& value, juce::int64 low, juce::int64 high);

// Whether two values are the same JSON: objects with the same keys (in any
// order) and the same values, arrays item by item, texts exactly, integers
// (of either width) and other numbers each by value, booleans, nulls.
bool isSameJson (const juce::var& a, const juce::var& b);

// Reads the voicing keys of a section object or preset: a legacy "voicing"
// sets all three layer voicings, then "bass_voicing", "body_voicing" and
// "shimmer_voicing" each override theirs; names match without regard to case
// and are stored as written. Finally voicing = body voicing. The first
// unknown name fails with the message that lists the valid names.
bool readVoicingKeys (const juce::var& object, juce::String& voicing, juce::String& bassVoicing,
                      juce::String& bodyVoicing, juce::String& shimmerVoicing, juce::String& error);

// Reads a "shimmer_mode" value into the two shimmer flags ("Off", "Top",
// "Color", "Halo", trimmed, any case). Anything else fails with a message
// that quotes the value and lists the four names; the flags are unchanged.
bool readShimmerMode (const juce::var& value, bool& topNote, bool& colourNotes, juce::String& error);

// The nesting depth that the portable readers accept in JSON text: far more
// than any real document needs (a sections document nests four deep).
constexpr int maxNestingDepth = 256;

// The longest JSON text they accept, in UTF-8 bytes: 32 sections with
// progressions of the longest length take well under a megabyte.
constexpr std::size_t maxDocumentBytes = 4 << 20;

// Parses JSON text from outside (a pasted chord preset, a project or
// sections document) with the plug-in's one reader of outside JSON, within
// the bounds above: escaped characters beyond U+FFFF come out whole, numbers
// too large for any field are refused, broken UTF-8 is refused. Fails with
// the reader's message.
juce::Result parseDocument (const juce::String& jsonText, juce::var& value);

} // namespace marovane::PortableJson
