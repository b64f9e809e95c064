// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace marovane
{

// The decimal number at the start of a text, read strictly: only finite
// values come out as numbers. JUCE's String::getDoubleValue also accepts
// "inf" and "nan" and overflows to infinity, which would let such texts turn
// into infinite or undefined lengths, tempos and the like.
struct LeadingNumber
{
    enum class Kind
    {
        none,     // the text does not start with a number; value is 0
        finite,   // value holds the number
        notFinite // "inf", "infinity", "nan" (any case, optional sign) or a number too large for a double; value is 0
    };

    Kind kind = Kind::none;
    double value = 0.0;

    bool isFinite() const noexcept { return kind == Kind::finite; }
};

// Skips leading white space, then reads an optional sign, digits with at most
// one decimal point (at least one digit in all) and an optional exponent ("e"
// or "E", an optional sign and at least one digit). Reading stops at the first
// character that does not continue the number, so "1/2" reads 1 and "5e" reads
// 5. A number too small for a double reads as 0. The decimal point is always
// ".", whatever the locale.
LeadingNumber readLeadingNumber (const juce::String& text);

// The whole text, trimmed, as one finite number; nothing when anything else
// is there or the number is not finite.
std::optional<double> parseFiniteNumber (const juce::String& text);

// The whole number at the start of a text: leading white space, an optional
// "+" or "-", then digits up to the first non-digit. 0 when there are no
// digits. Values beyond the int range saturate.
int leadingInteger (const juce::String& text);

// A value read leniently as a whole number: integers as they are,
// floating-point numbers truncated towards zero, texts by leadingInteger,
// booleans as 0 or 1, anything else 0. Out-of-range values saturate and NaN
// reads as 0, so no value can overflow.
int toInteger (const juce::var& value);

} // namespace marovane
