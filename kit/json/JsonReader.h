// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tulvex
{
/** The one reader for JSON text that comes from outside the plug-in: portable
    sections and projects, chord presets, the leader-sync file, MCP requests,
    settings, library files and HTTP replies.

    It is a strict RFC 8259 parser of its own that builds the same juce::var
    values as juce::JSON, and it is safe on hostile input where JUCE 7's
    parser is not:

    - The caller bounds the size (UTF-8 bytes) and the nesting depth. Text over
      either bound is refused with a message that names the bound; nothing of
      it is parsed. Text exactly at a bound is read.
    - The bytes must be well-formed UTF-8 before anything else looks at them.
      By default ill-formed text is refused ("not valid UTF-8 at byte N");
      with InvalidUtf8::replace every ill-formed piece becomes U+FFFD instead.
      A leading byte-order mark is skipped.
    - Escaped surrogate pairs ("\uD83C\uDFB5") become the one character they
      encode. A lone half of a pair, which no UTF-8 text can hold, becomes
      U+FFFD: the document is valid JSON, and one unrepresentable character
      should not cost the user the whole file. "\u0000" is refused, because a
      juce::String ends at it.
    - Numbers are checked before they are converted: an integer or a fraction
      whose magnitude reaches 2^63 is refused ("number out of range"), so every
      number read converts to int64 without overflow. Fractions too small for a
      double read as 0.

    Values are what juce::JSON gives: objects are juce::DynamicObject with the
    keys in the order of the text (a repeated key keeps its first place and
    takes its last value), arrays are Array<var>, integers are int when their
    magnitude is below 2^31 and int64 otherwise, numbers with a fraction or an
    exponent are double, true and false are bool, null is a void var. Any
    JSON value may stand at the top. An empty property name is refused
    (juce::Identifier cannot be empty).

    Stricter than juce::JSON: no single-quoted strings, no "\a" or "\'"
    escapes, no leading zeros, no "- 1", no raw control characters inside
    strings, no text after the value, and empty text is an error.

    Errors are juce::Result failures whose message says what is wrong and,
    for syntax, where ("line 3, column 14: expected ',' or '}'"). On failure
    the result var is left void.

    Every function here is thread-safe and may be called from any thread but
    the audio thread (they allocate).
*/
class JsonReader
{
public:
    /** What to do with bytes that are not well-formed UTF-8. */
    enum class InvalidUtf8
    {
        refuse, ///< the text is refused with an error naming the byte offset
        replace ///< every ill-formed piece reads as U+FFFD
    };

    /** The bounds every read must name. */
    struct Limits
    {
        /** @param maxBytesToAccept  the largest text accepted, in UTF-8 bytes
                                     (a byte-order mark counts)
            @param maxDepthToAccept  the deepest nesting of arrays and objects
                                     accepted; the outermost array or object is
                                     level 1, so 0 accepts only a single
                                     string, number, bool or null
            @param invalidUtf8Handling  what ill-formed UTF-8 does
        */
        Limits (std::size_t maxBytesToAccept, int maxDepthToAccept, InvalidUtf8 invalidUtf8Handling = InvalidUtf8::refuse) noexcept
            : maxBytes (maxBytesToAccept)
            , maxDepth (maxDepthToAccept)
            , invalidUtf8 (invalidUtf8Handling)
        {}

        std::size_t maxBytes;
        int maxDepth;
        InvalidUtf8 invalidUtf8;
    };

    /** The deepest nesting any read accepts, whatever its Limits say: values
        are built and destroyed recursively, and a plug-in runs on threads with
        small stacks. Limits above it count as this. */
    static constexpr int maxDepthCeiling = 512;

    /** Parses UTF-8 bytes. */
    static juce::Result parse (const void* utf8, std::size_t numBytes, juce::var& result, const Limits& limits);

    /** Parses a juce::String's bytes. A String holds whatever bytes it was made
        from, so they are checked like any others. */
    static juce::Result parse (const juce::String& text, juce::var& result, const Limits& limits);

    /** Reads a file and parses it. A missing file, a file that cannot be read
        and a file larger than the limit fail with a message naming the file;
        at most maxBytes + 1 bytes are ever read, so a huge file costs nothing. */
    static juce::Result parseFile (const juce::File& file, juce::var& result, const Limits& limits);

    /** Reads a stream to its end and parses it; a stream longer than the
        limit fails once maxBytes + 1 bytes have been read. */
    static juce::Result parseStream (juce::InputStream& stream, juce::var& result, const Limits& limits);

    /** Whether a value read as a switch is on: true, or a number other than
        0 (older writers stored switches as 0 and 1). Anything else, a string
        "true" among them, is off. */
    static bool isOn (const juce::var& value);
};
} // namespace tulvex
