// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/theory/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace marovane;

namespace
{
using Kind = LeadingNumber::Kind;
}

// readLeadingNumber skips leading blanks, takes an optional sign, then digits with one optional
// point. It reads an exponent only when digits follow it and stops at the first character that
// cannot continue the number: "1e+" reads 1, "1,5" reads 1 and "0x10" reads 0.
TEST (NumberText, ReadsTheLeadingDecimalNumber)
{
    const std::vector<std::pair<juce::String, double>> cases {
        { "2", 2.0 },
        { " 2.5x", 2.5 },
        { "\t7", 7.0 },
        { "-1", -1.0 },
        { "+3", 3.0 },
        { ".5", 0.5 },
        { "5.", 5.0 },
        { "1e3", 1000.0 },
        { "2E-1", 0.2 },
        { "1e", 1.0 },
        { "1e+", 1.0 },
        { "1/2", 1.0 },
        { "1,5", 1.0 },
        { "0x10", 0.0 },
        { "0.25bars", 0.25 },
        { "96T", 96.0 },
    };
    for (const auto& [text, value] : cases)
    {
        const auto read = readLeadingNumber (text);
        EXPECT_EQ (read.kind, Kind::finite) << text;
        EXPECT_DOUBLE_EQ (read.value, value) << text;
    }
}

// Kind none with value 0 is returned whenever no digit is reached. That covers a lone sign or
// point, a leading exponent, and a blank between the sign and the digits.
TEST (NumberText, TextsWithoutANumberReadNothing)
{
    for (const auto* text : { "", "abc", ".", "-", "+", "+.e1", "e5", "T96", " - 1", "\xd9\xa1" })
    {
        const auto read = readLeadingNumber (juce::String::fromUTF8 (text));
        EXPECT_EQ (read.kind, Kind::none) << text;
        EXPECT_EQ (read.value, 0.0) << text;
    }
}

// Infinity and NaN spellings in any case, and magnitudes beyond a double's range such as 1e400 or
// a 401-digit integer, give notFinite with value 0 rather than an infinity.
TEST (NumberText, InfinitiesNansAndOverflowAreNotFinite)
{
    const auto hugeDigits = "1" + juce::String::repeatedString ("0", 400);
    for (const auto& text : { juce::String ("inf"), juce::String ("-Infinity"), juce::String ("INF"), juce::String ("NaN"),
                              juce::String ("nan(1)"), juce::String ("+nan"), juce::String ("1e400"), juce::String ("-1e400"),
                              juce::String ("1e99999999999999999999"), hugeDigits, juce::String ("1.8e308") })
    {
        const auto read = readLeadingNumber (text);
        EXPECT_EQ (read.kind, Kind::notFinite) << text;
        EXPECT_EQ (read.value, 0.0) << text;
    }
}

// Magnitudes below a double's range underflow to a finite zero, and a zero mantissa stays zero
// whatever its exponent.
TEST (NumberText, NumbersTooSmallForADoubleReadAsZero)
{
    const auto tinyDigits = "0." + juce::String::repeatedString ("0", 400) + "1";
    for (const auto& text : { juce::String ("1e-400"), juce::String ("-1e-400"), juce::String ("1e-99999999999999999999"),
                              tinyDigits, juce::String ("0e99999") })
    {
        const auto read = readLeadingNumber (text);
        EXPECT_EQ (read.kind, Kind::finite) << text;
        EXPECT_EQ (read.value, 0.0) << text;
    }
}

// parseFiniteNumber yields a value only when the trimmed text is one finite number. Leftover text,
// an incomplete exponent, a second number or a non-finite value all give an empty optional.
TEST (NumberText, WholeTextMustBeOneFiniteNumber)
{
    EXPECT_EQ (parseFiniteNumber (" 2.5 "), 2.5);
    EXPECT_EQ (parseFiniteNumber ("-0.5"), -0.5);
    EXPECT_EQ (parseFiniteNumber ("1e2"), 100.0);
    for (const auto* text : { "", " ", "2.5x", "1e", "inf", "nan", "1e400", "1 2", "abc" })
        EXPECT_FALSE (parseFiniteNumber (text).has_value()) << text;
}
