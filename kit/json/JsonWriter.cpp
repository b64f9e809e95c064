// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/json/JsonWriter.h"

#include "kit/text/Utf8.h"

#include <cmath>
#include <cstdint>

namespace tulvex::JsonWriter
{
namespace
{
    // Each nesting level adds two spaces to the multi-line layout, and lines there are joined by
    // CR LF.
    constexpr int indentStep = 2;
    constexpr const char* lineEnd = "\r\n";

    // Callers pass only code points at or above 0x80 that are not surrogates and not above
    // 0x10FFFF, so utf8::encode writes 2 to 4 bytes and returns that count.
    void appendUtf8 (juce::MemoryOutputStream& out, std::uint32_t c)
    {
        char bytes[4];
        out.write (bytes, (size_t) utf8::encode ((char32_t) c, bytes));
    }

    void writeString (juce::MemoryOutputStream& out, const juce::String& text)
    {
        out << '"';
        auto p = text.getCharPointer();

        // Reads one decoded code point per turn; the string's terminating zero writes the closing
        // quote and ends the loop.
        for (;;)
        {
            auto c = (std::uint32_t) p.getAndAdvance();

            switch (c)
            {
                case 0: out << '"'; return;
                case '"': out << "\\\""; continue;
                case '\\': out << "\\\\"; continue;
                case '\b': out << "\\b"; continue;
                case '\f': out << "\\f"; continue;
                case '\n': out << "\\n"; continue;
                case '\r': out << "\\r"; continue;
                case '\t': out << "\\t"; continue;
                default: break;
            }

            if (c < 0x20)
            {
                out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                continue;
            }

            if (c < 0x80)
            {
                out << (char) c;
                continue;
            }

            // JUCE decodes whatever bytes a String holds, so halves of a
            // surrogate pair encoded one by one come out here as two values.
            if (c >= 0xd800 && c <= 0xdbff)
            {
                // Peeks through a copy so p moves past the next code point only when it completes
                // the pair; 0xD83C then 0xDFB5 gives 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5.
                auto next = p;
                const auto low = (std::uint32_t) next.getAndAdvance();

                if (low >= 0xdc00 && low <= 0xdfff)
                {
                    c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                    p = next;
                }
                else
                {
                    // The unmatched high half becomes U+FFFD, and the code point after it is still
                    // read on the next turn.
                    c = 0xfffd;
                }
            }
            else if ((c >= 0xdc00 && c <= 0xdfff) || c > 0x10ffff)
            {
                // A stray low half or a value beyond Unicode's range also becomes U+FFFD, which
                // keeps the output valid UTF-8.
                c = 0xfffd;
            }

            appendUtf8 (out, c);
        }
    }

    // JUCE's own number form ("1.0", "0.25", "1.0e40"), with at most 15
    // decimal places: JUCE 7 writes up to 20 for numbers below 1.
    juce::String formatDouble (double value)
    {
        constexpr int maxDecimalPlaces = 15;
        const auto text = juce::var (value).toString();
        const auto point = text.indexOfChar ('.');

        // JUCE's text stands when it has no point, uses an exponent, or has 15 or fewer digits
        // after the point.
        if (point < 0 || text.containsAnyOf ("eE") || text.length() - point - 1 <= maxDecimalPlaces)
            return text;

        // Otherwise the value is rewritten with exactly 15 places, and trailing zeros are trimmed
        // but never past ".0", so "0.123400000000000" becomes "0.1234".
        auto capped = juce::String (value, maxDecimalPlaces);

        while (capped.endsWithChar ('0') && ! capped.endsWith (".0"))
            capped = capped.dropLastCharacters (1);

        return capped;
    }

    void writeNewLine (juce::MemoryOutputStream& out, int indent)
    {
        out << lineEnd;
        out.writeRepeatedByte (' ', (size_t) indent);
    }

    void writeValue (juce::MemoryOutputStream& out, const juce::var& value, int indent, bool allOnOneLine);

    // Arrays and objects share this; writeItem(i, itemIndent) writes item i while separators and
    // line breaks come from here, and an empty container writes only its two brackets in both
    // layouts.
    template <typename Count, typename WriteItem>
    void writeItems (juce::MemoryOutputStream& out, char open, char close, Count count, int indent, bool allOnOneLine,
                     WriteItem&& writeItem)
    {
        out << open;

        if (count > 0)
        {
            for (Count i = 0; i < count; ++i)
            {
                // One line uses ", " between items; multi-line puts "," and then a line break,
                // each item one step deeper than its brackets.
                if (i > 0)
                    out << (allOnOneLine ? ", " : ",");

                if (! allOnOneLine)
                    writeNewLine (out, indent + indentStep);

                writeItem (i, indent + indentStep);
            }

            // The closing bracket goes on its own line at the container's own indent.
            if (! allOnOneLine)
                writeNewLine (out, indent);
        }

        out << close;
    }

    void writeValue (juce::MemoryOutputStream& out, const juce::var& value, int indent, bool allOnOneLine)
    {
        if (value.isString())
        {
            writeString (out, value.toString());
        }
        else if (value.isBool())
        {
            out << ((bool) value ? "true" : "false");
        }
        else if (value.isInt() || value.isInt64())
        {
            out << value.toString();
        }
        else if (value.isDouble())
        {
            // Infinities and NaN have no JSON form, so they are written as null.
            out << (std::isfinite ((double) value) ? formatDouble ((double) value) : juce::String ("null"));
        }
        else if (auto* array = value.getArray())
        {
            writeItems (out, '[', ']', array->size(), indent, allOnOneLine,
                        [&] (int i, int itemIndent) { writeValue (out, array->getReference (i), itemIndent, allOnOneLine); });
        }
        else if (auto* object = value.getDynamicObject())
        {
            const auto& properties = object->getProperties();
            // Properties are written in their stored order, each as a quoted name, ": ", then its
            // value one level deeper.
            writeItems (out, '{', '}', properties.size(), indent, allOnOneLine, [&] (int i, int itemIndent) {
                writeString (out, properties.getName (i).toString());
                out << ": ";
                writeValue (out, properties.getValueAt (i), itemIndent, allOnOneLine);
            });
        }
        else
        {
            // Void, undefined and any type JSON cannot hold end here.
            out << "null";
        }
    }

    juce::String write (const juce::var& value, bool allOnOneLine)
    {
        // 256 bytes is only the starting capacity; the stream grows as the text does.
        juce::MemoryOutputStream out (256);
        writeValue (out, value, 0, allOnOneLine);
        return out.toUTF8();
    }
} // namespace

juce::String oneLine (const juce::var& value) { return write (value, true); }
juce::String multiLine (const juce::var& value) { return write (value, false); }

juce::String quoted (const juce::String& text)
{
    // Reserves the string's UTF-8 size plus two quotes; escapes can make the result longer, and
    // the stream grows to fit.
    juce::MemoryOutputStream out (text.getNumBytesAsUTF8() + 2);
    writeString (out, text);
    return out.toUTF8();
}
} // namespace tulvex::JsonWriter
