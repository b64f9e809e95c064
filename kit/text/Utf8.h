// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace tulvex::utf8
{
/** Returned by firstInvalidByte when every byte belongs to well-formed UTF-8. */
inline constexpr std::size_t allValid = static_cast<std::size_t> (-1);

/** The offset of the first byte that does not belong to well-formed UTF-8, or
    allValid.

    Well-formed means what RFC 3629 allows: no overlong forms, no encoded
    surrogates (the CESU-8 bytes ed a0..bf that JUCE 7 makes from escaped
    surrogate pairs), nothing above U+10FFFF and no sequence cut short by the
    end of the data. The zero byte is well-formed UTF-8; callers that hand the
    text to a juce::String (which stops at it) decide about it themselves.

    Run this on text from outside (files, clipboard, requests, chunks) before
    any juce::String or parser sees it: JUCE's UTF-8 reader trusts its input
    and can step past the end of a buffer whose last sequence is cut short.
*/
std::size_t firstInvalidByte (const char* data, std::size_t numBytes) noexcept;

inline bool isValid (const char* data, std::size_t numBytes) noexcept
{
    return firstInvalidByte (data, numBytes) == allValid;
}

/** A copy in which every ill-formed piece is replaced by U+FFFD (bytes ef bf bd).

    A piece is the longest start of a valid sequence that cannot be finished,
    or a single byte that cannot start one, so "e5 2e ad" gives U+FFFD "."
    U+FFFD, as the Unicode standard recommends and as browsers decode. Valid
    input comes back unchanged.
*/
std::string replaceInvalid (const char* data, std::size_t numBytes);

/** Writes the UTF-8 bytes of one code point (at most U+10FFFF, not a
    surrogate) into bytes and returns how many there are (1 to 4). */
int encode (char32_t codePoint, char (&bytes)[4]) noexcept;
} // namespace tulvex::utf8
