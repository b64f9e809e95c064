// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** ISO 8601 time texts for the kit's records (settings, heartbeats, update
    checks, MCP files).

    The form is the local time with milliseconds and the offset from UTC:
    "2026-07-10T14:03:05.123+02:00", or "...05.123Z" when the offset is zero.
    It is made from integers only, so it is the same under every locale (JUCE's
    Time::toISO8601 prints its seconds with printf's "%f", which writes a
    decimal comma under some locales, and gets the sign of offsets between
    -01:00 and 00:00 wrong).
*/
namespace tulvex::IsoTime
{
/** The text of a moment, in the local time zone of this machine. */
juce::String format (juce::Time time);

/** The text of the current moment. */
juce::String now();

/** The local date of a moment, "YYYY-MM-DD": the first ten characters of
    format (time). */
juce::String localDate (juce::Time time);

/** Reads the texts format() writes and other ISO 8601 extended forms:
    "YYYY-MM-DDTHH:MM:SS", optionally followed by a fraction of a second of
    any length (read to the millisecond, truncated), then "Z" or an offset
    "+HH:MM" / "-HH:MM". Surrounding white space is allowed. A text without an
    offset, with a field out of range (month 13, minute 60, ...) or with
    anything else is not read: the result is empty. */
std::optional<juce::Time> parse (const juce::String& text);
} // namespace tulvex::IsoTime
