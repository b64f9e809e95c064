// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/theory/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace marovane
{

namespace
{
    constexpr bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    constexpr char lowerAscii (char c) noexcept { return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c; }

    // Only the text side is lowered, so the word must be written in lower case. A terminator in
    // the text ends the check at the first mismatch, before reading any further.
    bool startsWithWord (const char* p, const char* word) noexcept
    {
        for (; *word != 0; ++p, ++word)
            if (lowerAscii (*p) != *word)
                return false;
        return true;
    }

    // The end pointer lets parseFiniteNumber require that nothing follows the number.
    struct Scan
    {
        LeadingNumber number;
        const char* end = nullptr; // first character after what was read
    };

    // Decimal exponent of the most significant non-zero digit of a mantissa
    // of digits with an optional point, or nothing when every digit is zero.
    std::optional<long long> leadingDigitExponent (const char* begin, const char* end, long long exponent)
    {
        // For "12.30" with exponent 0, there are 2 integer digits, and the first non-zero digit
        // '1' sits at position 1. For "0.005" with exponent 2, the digits count down 0, -1, -2,
        // -3, and '5' gives -3 + 2 = -1.
        long long integerDigits = 0;
        for (auto* p = begin; p != end && *p != '.'; ++p)
            ++integerDigits;

        long long position = integerDigits; // digits still to come before the point
        for (auto* p = begin; p != end; ++p)
        {
            if (*p == '.')
                continue;
            --position;
            if (*p != '0')
                return position + exponent;
        }
        return std::nullopt;
    }

    Scan scanNumber (const char* const start)
    {
        Scan scan;
        scan.end = start;

        auto* p = start;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;

        // "infinity" consumes all eight letters, otherwise only three are read, so "info" reads as
        // not finite and ends before the "o". The sign does not change the result.
        if (startsWithWord (p, "inf") || startsWithWord (p, "nan"))
        {
            p += 3;
            if (startsWithWord (p - 3, "infinity"))
                p += 5;
            scan.number.kind = LeadingNumber::Kind::notFinite;
            scan.end = p;
            return scan;
        }

        const auto* const mantissaBegin = p;
        int digits = 0;
        while (isDigit (*p))
        {
            ++p;
            ++digits;
        }
        // The point is consumed only when there is a digit on at least one side of it. "5." reads
        // 5, while "." alone or ".e5" reads as none.
        if (*p == '.')
        {
            auto* q = p + 1;
            while (isDigit (*q))
            {
                ++q;
                ++digits;
            }
            if (digits > 0)
                p = q;
        }
        // With no digits the kind stays none and end stays at the start, before any sign.
        if (digits == 0)
            return scan;

        const auto* const mantissaEnd = p;

        long long exponent = 0;
        // An "e" without a following digit is left unread, so "5e" ends at the "e".
        if (*p == 'e' || *p == 'E')
        {
            auto* q = p + 1;
            const bool negativeExponent = *q == '-';
            if (*q == '+' || *q == '-')
                ++q;
            if (isDigit (*q))
            {
                // Saturate: far beyond any double's range, the exact value no longer matters.
                constexpr long long limit = 1000000000000LL;
                for (; isDigit (*q); ++q)
                    exponent = std::min (limit, exponent * 10 + (*q - '0'));
                if (negativeExponent)
                    exponent = -exponent;
                p = q;
            }
        }

        scan.end = p;

        // The text holds only the sign, mantissa and exponent. A leading "+" is dropped, because
        // std::from_chars does not accept it.
        std::string text;
        if (negative)
            text += '-';
        text.append (mantissaBegin, p);

        double value = 0.0;
        const auto [ptr, error] = std::from_chars (text.data(), text.data() + text.size(), value, std::chars_format::general);
        juce::ignoreUnused (ptr);

        // On a range error std::from_chars leaves value unchanged, so only a successful, finite
        // parse is taken as the result.
        if (error == std::errc() && std::isfinite (value))
        {
            scan.number = { LeadingNumber::Kind::finite, value };
            return scan;
        }

        // Out of range: too large gives no finite number, too small gives zero.
        const auto magnitude = leadingDigitExponent (mantissaBegin, mantissaEnd, exponent);
        if (error == std::errc::result_out_of_range && magnitude.has_value() && *magnitude < 0)
            scan.number = { LeadingNumber::Kind::finite, negative ? -0.0 : 0.0 };
        else
            scan.number = { LeadingNumber::Kind::notFinite, 0.0 };
        return scan;
    }

    const char* skipWhiteSpace (const juce::String& text)
    {
        return text.getCharPointer().findEndOfWhitespace().getAddress();
    }
}

LeadingNumber readLeadingNumber (const juce::String& text)
{
    // Text after the number is ignored here.
    return scanNumber (skipWhiteSpace (text)).number;
}

std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto* begin = trimmed.toRawUTF8();
    // The trimmed copy owns the UTF-8 buffer that the scan reads. end must reach the terminator,
    // so "1.5 x", "inf" and "" all give nothing.
    const auto scan = scanNumber (begin);
    if (! scan.number.isFinite() || *scan.end != 0)
        return std::nullopt;
    return scan.number.value;
}

namespace
{
    constexpr auto intMin = (juce::int64) std::numeric_limits<int>::min();
    constexpr auto intMax = (juce::int64) std::numeric_limits<int>::max();

    int saturate (juce::int64 value)
    {
        // jlimit brings the value into the int range first, so the cast is exact.
        return (int) juce::jlimit (intMin, intMax, value);
    }
}

int leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();

    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }

    // Accumulated as a negative number so that the int minimum fits too.
    juce::int64 value = 0;
    for (;;)
    {
        const auto c = *p;
        if (c < '0' || c > '9')
            break;
        // Once value reaches the int minimum, further digits are read but not added. This caps its
        // size well inside int64. For example, "2147483648" accumulates to -2147483648, which
        // negates to 2147483648 and saturates to the int maximum.
        if (value > -intMax - 1)
            value = value * 10 - (juce::int64) (c - '0');
        ++p;
    }

    return saturate (negative ? value : -value);
}

int toInteger (const juce::var& value)
{
    if (value.isInt())
        return (int) value;
    if (value.isInt64())
        return saturate ((juce::int64) value);
    if (value.isDouble())
    {
        const auto d = (double) value;
        if (std::isnan (d))
            return 0;
        // Clamping before the cast keeps infinities and huge values from overflowing. For example,
        // 1e20 gives the int maximum and -2.7 gives -2.
        return (int) std::trunc (juce::jlimit ((double) intMin, (double) intMax, d));
    }
    if (value.isBool())
        return (bool) value ? 1 : 0;
    // Strings give only their leading integer: "12.9" gives 12 and "abc" gives 0.
    if (value.isString())
        return leadingInteger (value.toString());
    return 0;
}

} // namespace marovane
