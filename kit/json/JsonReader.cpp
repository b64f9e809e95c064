// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/json/JsonReader.h"

#include "kit/files/BoundedRead.h"
#include "kit/text/Utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace tulvex
{
namespace
{
    // Non-integer numbers whose magnitude reaches this bound are refused at the final range check
    // in parseNumber, so 1e19 fails while 9.2e18 is kept.
    constexpr double twoToThe63 = 9223372036854775808.0;

    // Gives "1 byte" for one and the plural for every other count, zero included ("0 bytes").
    juce::String describeBytes (std::size_t n)
    {
        return juce::String ((juce::int64) n) + (n == 1 ? " byte" : " bytes");
    }

    // A recursive-descent parser over well-formed UTF-8 bytes. The first error
    // ends the parse: it is kept with its byte offset and the walk unwinds.
    class Parser
    {
    public:
        // The depth limit arrives already clamped by parseWellFormed. The text must be well-formed
        // UTF-8, because describeNext and makeError step over continuation bytes on that
        // assumption.
        Parser (const char* text, std::size_t size, int depthLimit) noexcept
            : start (text)
            , pos (text)
            , end (text + size)
            , maxDepth (depthLimit)
        {}

        juce::Result run (juce::var& result)
        {
            skipWhitespace();

            if (pos == end)
                return juce::Result::fail ("The JSON text is empty");

            auto value = parseValue (0);

            if (failed())
                return makeError();

            skipWhitespace();

            if (pos != end)
            {
                fail ("unexpected text after the JSON value");
                return makeError();
            }

            result = std::move (value);
            return juce::Result::ok();
        }

    private:
        const char* const start;
        const char* pos;
        const char* const end;
        const int maxDepth;

        // A non-null errorAt is the failure flag. It stays set once set, so every caller up the
        // recursion sees failed() and unwinds without touching more input.
        const char* errorAt = nullptr;
        juce::String errorMessage;

        bool failed() const noexcept { return errorAt != nullptr; }

        // Only the first error is kept; later calls during unwinding change nothing. It returns an
        // empty var so a parse step can end with "return fail (...)". Without where, the error is
        // placed at the current position.
        juce::var fail (const juce::String& message, const char* where = nullptr)
        {
            if (! failed())
            {
                errorAt = where != nullptr ? where : pos;
                errorMessage = message;
            }

            return {};
        }

        // "line L, column C: message", counting characters (not bytes) from 1.
        juce::Result makeError() const
        {
            int line = 1, column = 1;

            for (auto* p = start; p < errorAt && p < end; ++p)
            {
                if (*p == '\n')
                {
                    ++line;
                    column = 1;
                }
                else if ((static_cast<unsigned char> (*p) & 0xc0) != 0x80)
                {
                    ++column;
                }
            }

            return juce::Result::fail ("JSON error at line " + juce::String (line) + ", column " + juce::String (column)
                                       + ": " + errorMessage);
        }

        // Only the four JSON whitespace bytes are skipped; comments or other blanks are left in
        // place to cause an error.
        void skipWhitespace() noexcept
        {
            while (pos < end && (*pos == ' ' || *pos == '\t' || *pos == '\n' || *pos == '\r'))
                ++pos;
        }

        juce::String describeNext() const
        {
            // Used in messages such as "expected a value but found the end of the text".
            if (pos >= end)
                return "the end of the text";

            const auto c = static_cast<unsigned char> (*pos);

            // A control byte is shown as two hex digits, so 0x01 becomes "the control character
            // 01" instead of being printed raw.
            if (c < 0x20 || c == 0x7f)
                return "the control character " + juce::String::toHexString ((int) c).paddedLeft ('0', 2);

            // One whole UTF-8 character (the input is well-formed).
            auto* next = pos + 1;
            while (next < end && (static_cast<unsigned char> (*next) & 0xc0) == 0x80)
                ++next;

            return "'" + juce::String::fromUTF8 (pos, (int) (next - pos)) + "'";
        }

        // The parser dispatches on the first byte. depth counts open containers, so a scalar at
        // the top is at depth 0 and "[[1]]" reaches depth 2. With a limit of 0, "1" parses but
        // "[]" fails.
        juce::var parseValue (int depth)
        {
            if (pos >= end)
                return fail ("expected a value but found the end of the text");

            switch (*pos)
            {
                case '{': return parseObject (depth + 1);
                case '[': return parseArray (depth + 1);
                case '"':
                {
                    auto text = parseString();
                    return failed() ? juce::var() : juce::var (text);
                }
                // Only the first letter picks the literal; parseLiteral checks the rest of the
                // word.
                case 't': return parseLiteral ("true", juce::var (true));
                case 'f': return parseLiteral ("false", juce::var (false));
                case 'n': return parseLiteral ("null", juce::var());
                default:
                    break;
            }

            if (*pos == '-' || (*pos >= '0' && *pos <= '9'))
                return parseNumber();

            return fail ("expected a value but found " + describeNext());
        }

        // The whole word must be present; "tru" or "nul" fails at its first letter. The byte after
        // the word is not checked, so "truex" yields true and then fails in its caller on the 'x'.
        juce::var parseLiteral (const char* word, juce::var value)
        {
            const auto length = std::char_traits<char>::length (word);

            if ((std::size_t) (end - pos) < length || std::string_view (pos, length) != word)
                return fail ("expected a value but found " + describeNext());

            pos += length;
            return value;
        }

        // A container is refused when its depth exceeds maxDepth. The message uses the singular
        // for a limit of 1.
        bool enterLevel (int depth)
        {
            if (depth <= maxDepth)
                return true;

            fail ("nesting deeper than " + juce::String (maxDepth) + (maxDepth == 1 ? " level" : " levels"));
            return false;
        }

        // The object is owned by result from the start, so each early "return {}" drops the partly
        // built object along with the var.
        juce::var parseObject (int depth)
        {
            if (! enterLevel (depth))
                return {};

            auto* object = new juce::DynamicObject();
            juce::var result (object);
            auto& properties = object->getProperties();
            ++pos; // '{'
            skipWhitespace();

            // "{}" yields an object with no properties.
            if (pos < end && *pos == '}')
            {
                ++pos;
                return result;
            }

            for (;;)
            {
                // A trailing comma, as in {"a":1,}, fails here with "found '}'".
                if (pos >= end || *pos != '"')
                    return fail ("expected a property name in double quotes but found " + describeNext());

                const auto* nameStart = pos;
                auto name = parseString();

                if (failed())
                    return {};

                // An empty name "" is refused, with the error placed at its opening quote rather
                // than after it.
                if (name.isEmpty())
                    return fail ("empty property name", nameStart);

                skipWhitespace();

                if (pos >= end || *pos != ':')
                    return fail ("expected ':' but found " + describeNext());

                ++pos;
                skipWhitespace();
                // Values keep the object's depth; only a nested object or array adds a level, in
                // parseValue.
                auto value = parseValue (depth);

                if (failed())
                    return {};

                // A repeated name keeps its first place and takes the last
                // value, as with JUCE's parser, but without NamedValueSet::set,
                // which first compares the two values: that comparison reads a
                // text as a number and overflows on a long exponent.
                const juce::Identifier identifier (name);
                // For example, {"a":1,"b":2,"a":3} yields a then b in that order, with a equal to
                // 3.
                if (auto* existing = properties.getVarPointer (identifier))
                    *existing = std::move (value);
                else
                    properties.set (identifier, std::move (value));
                skipWhitespace();

                // After a comma the loop demands another quoted name, which is why a trailing
                // comma fails.
                if (pos < end && *pos == ',')
                {
                    ++pos;
                    skipWhitespace();
                    continue;
                }

                if (pos < end && *pos == '}')
                {
                    ++pos;
                    return result;
                }

                // A missing separator, as in {"a":1 "b":2}, fails here at the second quote.
                return fail ("expected ',' or '}' but found " + describeNext());
            }
        }

        // The loop follows parseObject's pattern. A trailing comma in "[1,]" fails in parseValue
        // with "expected a value but found ']'".
        juce::var parseArray (int depth)
        {
            if (! enterLevel (depth))
                return {};

            // The array lives inside result, so a failed element drops the whole array on return.
            juce::var result { juce::Array<juce::var>() };
            auto* array = result.getArray();
            ++pos; // '['
            skipWhitespace();

            if (pos < end && *pos == ']')
            {
                ++pos;
                return result;
            }

            for (;;)
            {
                auto value = parseValue (depth);

                if (failed())
                    return {};

                // Elements keep their order, and duplicates are kept as they are.
                array->add (std::move (value));
                skipWhitespace();

                if (pos < end && *pos == ',')
                {
                    ++pos;
                    skipWhitespace();
                    continue;
                }

                if (pos < end && *pos == ']')
                {
                    ++pos;
                    return result;
                }

                return fail ("expected ',' or ']' but found " + describeNext());
            }
        }

        // Four hex digits after "\u"; -1 when they are not there.
        int readHex4() noexcept
        {
            if (end - pos < 4)
                return -1;

            int value = 0;

            for (int i = 0; i < 4; ++i)
            {
                // Both upper- and lower-case hex digits are accepted. Bytes of a multi-byte
                // character give -1.
                const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) pos[i]);

                if (digit < 0)
                    return -1;

                value = value * 16 + digit;
            }

            pos += 4;
            return value;
        }

        // Appends as many bytes as utf8::encode reports for the code point.
        static void appendUtf8 (std::string& out, std::uint32_t c)
        {
            char bytes[4];
            out.append (bytes, (std::size_t) utf8::encode ((char32_t) c, bytes));
        }

        // The string at pos (which is at its opening quote). Raw bytes are
        // well-formed UTF-8 already and are copied as they are.
        juce::String parseString()
        {
            // The decoded bytes build up in a std::string and become a juce::String only once, at
            // the closing quote.
            constexpr std::uint32_t replacementCharacter = 0xfffd;
            const auto* opening = pos;
            ++pos;
            std::string text;

            for (;;)
            {
                const auto* runStart = pos;

                // Plain bytes are copied in runs. A run stops at a quote, a backslash or a byte
                // below 0x20. Bytes of 0x80 and above pass through, so multi-byte characters are
                // copied unchanged.
                while (pos < end && *pos != '"' && *pos != '\\' && static_cast<unsigned char> (*pos) >= 0x20)
                    ++pos;

                text.append (runStart, (std::size_t) (pos - runStart));

                // An unterminated string is reported at its opening quote, so "\"abc" fails at
                // column 1, not at the end.
                if (pos >= end)
                {
                    fail ("the string that starts here has no closing quote", opening);
                    return {};
                }

                if (*pos == '"')
                {
                    ++pos;
                    return juce::String::fromUTF8 (text.data(), (int) text.size());
                }

                // The only other stop is a raw control byte such as a tab or newline inside the
                // quotes.
                if (*pos != '\\')
                {
                    fail ("a control character inside a string must be written as an escape");
                    return {};
                }

                // Kept so escape errors point at the backslash, not at the byte after it.
                const auto* escape = pos;
                ++pos;

                // A backslash as the last byte counts as a missing closing quote.
                if (pos >= end)
                {
                    fail ("the string that starts here has no closing quote", opening);
                    return {};
                }

                const auto kind = *pos++;

                switch (kind)
                {
                    case '"': text += '"'; break;
                    case '\\': text += '\\'; break;
                    case '/': text += '/'; break;
                    case 'b': text += '\b'; break;
                    case 'f': text += '\f'; break;
                    case 'n': text += '\n'; break;
                    case 'r': text += '\r'; break;
                    case 't': text += '\t'; break;

                    case 'u':
                    {
                        const auto unit = readHex4();

                        if (unit < 0)
                        {
                            fail ("\\u must be followed by four hexadecimal digits", escape);
                            return {};
                        }

                        // A zero code unit is refused outright, not stored.
                        if (unit == 0)
                        {
                            fail ("\\u0000 is not supported in a string", escape);
                            return {};
                        }

                        auto codePoint = (std::uint32_t) unit;

                        if (unit >= 0xd800 && unit <= 0xdbff)
                        {
                            // A high half joins the low half that follows it;
                            // anything else leaves it alone, unrepresentable.
                            codePoint = replacementCharacter;

                            if (end - pos >= 6 && pos[0] == '\\' && pos[1] == 'u')
                            {
                                const auto* beforeLow = pos;
                                pos += 2;
                                const auto low = readHex4();

                                if (low >= 0xdc00 && low <= 0xdfff)
                                    codePoint = 0x10000 + (((std::uint32_t) unit - 0xd800) << 10) + ((std::uint32_t) low - 0xdc00);
                                else
                                    pos = beforeLow; // read again as an escape of its own
                            }
                        }
                        else if (unit >= 0xdc00 && unit <= 0xdfff)
                        {
                            // A low half with no high half before it is replaced by U+FFFD rather
                            // than encoded.
                            codePoint = replacementCharacter;
                        }

                        appendUtf8 (text, codePoint);
                        break;
                    }

                    // For example "\x" gives "unknown escape \x in a string", placed at the
                    // backslash.
                    default:
                        fail ("unknown escape \\" + juce::String::charToString ((juce::juce_wchar) (unsigned char) kind)
                                  + " in a string",
                              escape);
                        return {};
                }
            }
        }

        // Digits at pos; returns how many.
        std::size_t skipDigits() noexcept
        {
            // Counts ASCII digits only. The callers use a count of zero to report a missing digit.
            const auto* from = pos;

            while (pos < end && *pos >= '0' && *pos <= '9')
                ++pos;

            return (std::size_t) (pos - from);
        }

        // The message quotes at most 40 bytes of the number and adds "..." when it was cut.
        juce::var numberOutOfRange (const char* tokenStart)
        {
            const auto length = juce::jmin<std::ptrdiff_t> (pos - tokenStart, 40);
            return fail ("number out of range: " + juce::String::fromUTF8 (tokenStart, (int) length)
                             + (pos - tokenStart > length ? "..." : ""),
                         tokenStart);
        }

        // The JSON grammar is checked first, then the value is built. A number with neither '.'
        // nor an exponent becomes an int below 2^31 in magnitude, an int64 down to -2^63, and
        // fails beyond that. Any other number becomes a double below 2^63 in magnitude.
        juce::var parseNumber()
        {
            const auto* tokenStart = pos;
            const bool negative = (*pos == '-');

            if (negative)
                ++pos;

            const auto* integerStart = pos;
            const auto integerDigits = skipDigits();

            // A lone "-", or "-" followed by a non-digit, fails here; a leading '+' never reaches
            // parseNumber.
            if (integerDigits == 0)
                return fail ("expected a digit but found " + describeNext());

            // "0", "-0" and "0.5" pass, while "01" and "-01" fail at the first zero.
            if (integerDigits > 1 && *integerStart == '0')
                return fail ("a number must not start with 0", integerStart);

            bool isInteger = true;

            if (pos < end && *pos == '.')
            {
                isInteger = false;
                ++pos;

                if (skipDigits() == 0)
                    return fail ("expected a digit after '.' but found " + describeNext());
            }

            if (pos < end && (*pos == 'e' || *pos == 'E'))
            {
                isInteger = false;
                ++pos;

                if (pos < end && (*pos == '+' || *pos == '-'))
                    ++pos;

                if (skipDigits() == 0)
                    return fail ("expected a digit in the exponent but found " + describeNext());
            }

            if (isInteger)
            {
                // The magnitude, as long as it stays at or below 2^63.
                constexpr std::uint64_t limit = std::uint64_t (1) << 63;
                std::uint64_t magnitude = 0;

                for (auto* p = integerStart; p < pos; ++p)
                {
                    const auto digit = (std::uint64_t) (*p - '0');

                    // The check tests magnitude * 10 + digit <= 2^63 without overflowing. At
                    // 922337203685477580, digit 8 is allowed and reaches exactly 2^63, while digit
                    // 9 is refused.
                    if (magnitude > (limit - digit) / 10)
                        return numberOutOfRange (tokenStart);

                    magnitude = magnitude * 10 + digit;
                }

                // 2^63 fits only as a negative number.
                if (magnitude == limit && ! negative)
                    return numberOutOfRange (tokenStart);

                // -2147483648 has magnitude 2^31, so it becomes an int64, not an int, though it
                // would fit in one.
                if (magnitude < (std::uint64_t (1) << 31))
                {
                    const auto value = (int) magnitude;
                    // "-0" becomes the int 0, so the sign is lost for integers.
                    return negative ? -value : value;
                }

                // Negating 2^63 after the cast to int64 would overflow, so the minimum is returned
                // directly.
                if (magnitude == limit)
                    return std::numeric_limits<juce::int64>::min();

                const auto value = (juce::int64) magnitude;
                return negative ? -value : value;
            }

            double value = 0;
            // The whole token is converted, sign included. The grammar is already checked, so only
            // a partial read or a range error can follow.
            const auto [ptr, error] = std::from_chars (tokenStart, pos, value, std::chars_format::general);

            if (ptr != pos)
                return fail ("unreadable number", tokenStart);

            // from_chars reports both overflow and underflow this way. The decimal order tells
            // them apart: "1e400" is refused, while "1e-400" gives 0.0 and "-1e-400" gives -0.0.
            if (error == std::errc::result_out_of_range)
            {
                if (orderOfMagnitude (integerStart) > 0)
                    return numberOutOfRange (tokenStart);

                return negative ? -0.0 : 0.0; // too small for a double
            }

            // Finite doubles are also refused from 2^63 upward, so 1e19 fails like an integer that
            // large would.
            if (error != std::errc() || ! std::isfinite (value) || std::abs (value) >= twoToThe63)
                return numberOutOfRange (tokenStart);

            return value;
        }

        // The decimal exponent of the first significant digit of the number
        // between digits and pos (saturating), used only to tell a number too
        // large for a double from one too small.
        long long orderOfMagnitude (const char* digits) const noexcept
        {
            // For example, "123.4" gives 2, "0.005" gives -3 and "0.005e2" gives -1. Zeros before
            // the first significant digit count only after the point.
            long long order = 0;
            bool seenSignificant = false, afterPoint = false;
            const auto* p = digits;

            for (; p < pos && *p != 'e' && *p != 'E'; ++p)
            {
                if (*p == '.')
                {
                    afterPoint = true;
                    continue;
                }

                if (! seenSignificant)
                {
                    if (*p != '0')
                    {
                        seenSignificant = true;
                        // The first significant digit before the point resets the order to 0.
                        // After the point it sits one below the leading zeros counted so far.
                        order = afterPoint ? order - 1 : 0;
                    }
                    else if (afterPoint)
                    {
                        --order;
                    }
                }
                else if (! afterPoint)
                {
                    ++order;
                }
            }

            long long exponent = 0;

            // p stops before pos only at 'e' or 'E', which marks an exponent.
            if (p < pos)
            {
                ++p;
                const bool negativeExponent = (*p == '-');

                if (*p == '-' || *p == '+')
                    ++p;

                // The exponent saturates at 2^40, so a thousand-digit exponent cannot overflow the
                // sum.
                for (; p < pos; ++p)
                    exponent = juce::jmin (exponent * 10 + (*p - '0'), 1LL << 40);

                if (negativeExponent)
                    exponent = -exponent;
            }

            return order + exponent;
        }
    };

    // A negative maxDepth becomes 0, which refuses every object and array. Values above
    // maxDepthCeiling are lowered to it.
    juce::Result parseWellFormed (const char* data, std::size_t size, juce::var& result, const JsonReader::Limits& limits)
    {
        const auto maxDepth = juce::jlimit (0, JsonReader::maxDepthCeiling, limits.maxDepth);
        return Parser (data, size, maxDepth).run (result);
    }
} // namespace

// result is voided first, so every failure leaves an empty var. The size limit is checked before
// the byte-order mark is removed, so the mark counts toward it.
juce::Result JsonReader::parse (const void* utf8, std::size_t numBytes, juce::var& result, const Limits& limits)
{
    result = juce::var();

    if (numBytes > limits.maxBytes)
        return juce::Result::fail ("The JSON text is " + describeBytes (numBytes) + ", more than the limit of "
                                   + describeBytes (limits.maxBytes));

    const auto* data = static_cast<const char*> (utf8);

    // Only one UTF-8 byte-order mark is removed; a second one stays and fails as an unexpected
    // value.
    if (numBytes >= 3 && std::string_view (data, 3) == "\xef\xbb\xbf")
    {
        data += 3;
        numBytes -= 3;
    }

    // The offset reported for invalid bytes is counted after any byte-order mark.
    const auto invalid = utf8::firstInvalidByte (data, numBytes);

    if (invalid == utf8::allValid)
        return parseWellFormed (data, numBytes, result, limits);

    if (limits.invalidUtf8 == InvalidUtf8::refuse)
        return juce::Result::fail ("The JSON text is not valid UTF-8 (at byte " + juce::String ((juce::int64) invalid)
                                   + ")");

    // Line and column in a later parse error refer to the repaired bytes.
    const auto repaired = utf8::replaceInvalid (data, numBytes);
    return parseWellFormed (repaired.data(), repaired.size(), result, limits);
}

// Passes the string's UTF-8 bytes, so the same size limit and UTF-8 checks apply.
juce::Result JsonReader::parse (const juce::String& text, juce::var& result, const Limits& limits)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), result, limits);
}

// The bytes are read with the same byte limit, so an oversized stream fails before any parsing.
juce::Result JsonReader::parseStream (juce::InputStream& stream, juce::var& result, const Limits& limits)
{
    result = juce::var();
    juce::MemoryBlock data;

    if (! BoundedRead::readAtMost (stream, limits.maxBytes, data))
        return juce::Result::fail ("The JSON text is more than the limit of " + describeBytes (limits.maxBytes));

    return parse (data.getData(), data.getSize(), result, limits);
}

// Each read outcome gets its own message; busy and unreadable share one. Parse errors are prefixed
// with the file's path.
juce::Result JsonReader::parseFile (const juce::File& file, juce::var& result, const Limits& limits)
{
    result = juce::var();
    juce::MemoryBlock data;

    switch (BoundedRead::readFile (file, limits.maxBytes, data))
    {
        case BoundedRead::FileRead::missing:
            return juce::Result::fail ("File not found: " + file.getFullPathName());

        case BoundedRead::FileRead::unreadable:
        case BoundedRead::FileRead::busy:
            return juce::Result::fail ("Cannot read " + file.getFullPathName());

        case BoundedRead::FileRead::tooLarge:
            return juce::Result::fail ("The file " + file.getFullPathName() + " is larger than the limit of "
                                       + describeBytes (limits.maxBytes));

        case BoundedRead::FileRead::ok:
            break;
    }

    auto read = parse (data.getData(), data.getSize(), result, limits);

    if (read.failed())
        return juce::Result::fail (file.getFullPathName() + ": " + read.getErrorMessage());

    return read;
}
// A bool is returned as it is, and a number is on when it is not zero. Any other value is off,
// including the string "true".
bool JsonReader::isOn (const juce::var& value)
{
    if (value.isBool())
        return (bool) value;

    if (value.isInt() || value.isInt64() || value.isDouble())
        return (double) value != 0.0;

    return false;
}

} // namespace tulvex
