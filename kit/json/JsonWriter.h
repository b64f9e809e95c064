// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace tulvex
{
/** JSON text of a juce::var, in the two layouts of juce::JSON::toString, for
    every JSON text the kit writes (settings, heartbeats, support requests,
    MCP files) and for anyone who needs the same exact text.

    Layouts, the same as JUCE's:
    - one line: {"a": 1, "b": [true, null]} (", " between items, ": " after a
      name), no line break anywhere;
    - multi-line: one item per line, indented by two spaces per level, lines
      ended by CR LF, no line break after the last bracket.

    Values: strings, int, int64, bool, arrays and juce::DynamicObject objects
    as JSON; doubles in JUCE's own number form ("1.0", "0.25", "1.0e40");
    void, undefined, non-finite doubles and anything JSON cannot hold (other
    objects, methods, binary data) as null.

    Where this differs from JUCE 7's writer, on purpose:
    - Characters beyond ASCII are written as UTF-8, not as \u escapes. JUCE 7
      escapes characters above U+FFFF as surrogate pairs, which its own parser
      then decodes into broken text; plain UTF-8 survives every reader.
    - A string whose bytes were already broken that way (two halves of a pair
      encoded separately) is written as the one character it meant; any other
      broken character is written as U+FFFD. The output is always valid UTF-8.
    - Control characters are escaped as JSON allows ("\n", "\t", "\u0007"),
      never as JUCE's "\a", which JSON readers refuse.
    - An empty object is "{}" in both layouts (JUCE puts a line break inside).

    Thread-safe; allocates, so never on the audio thread.
*/
namespace JsonWriter
{
    /** The value as one line of JSON text. */
    juce::String oneLine (const juce::var& value);

    /** The value as multi-line JSON text with CR LF line ends. */
    juce::String multiLine (const juce::var& value);

    /** A string's JSON form, quotes included ("a\"b" for a"b). */
    juce::String quoted (const juce::String& text);
} // namespace JsonWriter
} // namespace tulvex
