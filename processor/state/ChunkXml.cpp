// SPDX-License-Identifier: GPL-3.0-or-later
//
// StateTree::readChunkXml: the host chunk's XML, read without handing the
// framework's parser anything it cannot take in bounded time and memory.

#include "processor/state/StateTree.h"
#include "kit/text/Utf8.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace marovane::StateTree
{

namespace
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356; // the framework's binary XML block

    bool startsWith (const std::string& text, size_t at, const char* prefix)
    {
        return text.compare (at, std::strlen (prefix), prefix) == 0;
    }

    bool isDigits (std::string_view text, bool hex)
    {
        return ! text.empty() && std::all_of (text.begin(), text.end(), [hex] (char c) {
            return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        });
    }

    // The text of a whole character reference between "&" and ";": one of
    // XML's five names, a decimal or a hexadecimal number.
    bool isWholeReference (std::string_view name)
    {
        return name == "amp" || name == "quot" || name == "apos" || name == "lt" || name == "gt"
            || (name.size() >= 2 && name[0] == '#' && isDigits (name.substr (1), false))
            || (name.size() >= 3 && name.substr (0, 2) == "#x" && isDigits (name.substr (2), true));
    }

    // Whether every "&" starts a whole character reference. The framework's
    // reader steps past the end of the text after a numeric reference that
    // is cut short.
    bool referencesAreWhole (const std::string& text)
    {
        for (auto at = text.find ('&'); at != std::string::npos; at = text.find ('&', at + 1))
        {
            const auto end = text.find (';', at);
            if (end == std::string::npos || end - at > 12 || ! isWholeReference (std::string_view (text).substr (at + 1, end - at - 1)))
                return false;
        }
        return true;
    }

    // What a whole reference stands for, as UTF-8 appended to out. A number
    // that is no character (a surrogate, beyond U+10FFFF) gives U+FFFD, as
    // ill-formed bytes do; zero gives nothing, as in the framework's reader.
    void appendReferenced (std::string_view name, std::string& out)
    {
        static constexpr std::pair<std::string_view, char> named[] = { { "amp", '&' }, { "quot", '"' }, { "apos", '\'' }, { "lt", '<' }, { "gt", '>' } };
        for (const auto& [text, character] : named)
            if (name == text)
            {
                out += character;
                return;
            }

        const auto hex = name.size() > 1 && name[1] == 'x';
        std::uint64_t number = 0; // at most ten digits
        for (const auto c : name.substr (hex ? 2 : 1))
            number = number * (hex ? 16u : 10u) + (std::uint64_t) (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (number == 0)
            return;
        const auto isCharacter = number <= 0x10ffff && (number < 0xd800 || number > 0xdfff);
        char bytes[4];
        out.append (bytes, (size_t) tulvex::utf8::encode (isCharacter ? (char32_t) number : U'\ufffd', bytes));
    }

    // An attribute value that holds references, decoded, and its place among
    // all the attribute values (in document order).
    struct DecodedValue
    {
        int ordinal;
        juce::String text;
    };

    juce::String decodeReferences (std::string_view value)
    {
        std::string out;
        out.reserve (value.size());
        for (size_t i = 0; i < value.size(); ++i)
        {
            const auto end = value[i] == '&' ? value.find (';', i) : std::string_view::npos;
            if (end == std::string_view::npos)
            {
                out += value[i];
                continue;
            }
            appendReferenced (value.substr (i + 1, end - i - 1), out);
            i = end;
        }
        return juce::String::fromUTF8 (out.data(), (int) out.size());
    }

    // What the walk over the markup found: the reason to refuse the text (or
    // nothing), the number of attribute values in start tags, those that
    // hold references, decoded, and the pieces of the text that the parser
    // is not to see (those values, and the text between elements).
    struct Markup
    {
        juce::String problem;
        int attributes = 0;
        std::vector<DecodedValue> decoded;
        std::vector<std::pair<size_t, size_t>> removed; // [begin, end), in order
    };

    // Walks the markup of the text without parsing it: refuses a document
    // type declaration, a processing instruction after the XML declaration
    // (the framework's reader loops forever on one that stands before text
    // inside an element), element nesting deeper than the bound, more
    // attributes than the bounds, and broken character references. Quoted
    // attribute values, comments and CDATA are stepped over; text that ends
    // inside one is left to the parser, which fails on it. Text between
    // elements is marked for removal: no state holds any, and the
    // framework's reader spends a fresh string on each reference in it.
    Markup checkMarkup (const std::string& text)
    {
        const auto refused = [] (const juce::String& why) {
            Markup refusal;
            refusal.problem = why;
            return refusal;
        };
        Markup markup;

        // First wherever they stand (a "<" cannot be part of a well-formed
        // attribute value or text, and the framework's reader finds them in
        // broken markup too): processing instructions after the declaration,
        // and "<!" that opens neither a comment nor CDATA.
        const auto start = text.find_first_not_of (" \t\r\n");
        const auto declarationEnd = start != std::string::npos && startsWith (text, start, "<?xml ") ? text.find ("?>") : std::string::npos;
        for (auto at = text.find ("<?"); at != std::string::npos; at = text.find ("<?", at + 2))
            if (declarationEnd == std::string::npos || at > declarationEnd)
                return refused ("it holds a processing instruction");
        for (auto at = text.find ("<!"); at != std::string::npos; at = text.find ("<!", at + 2))
            if (! startsWith (text, at, "<!--") && ! startsWith (text, at, "<![CDATA["))
                return refused ("it declares a document type");

        // Checked before the walk, which decodes the values that hold references.
        if (! referencesAreWhole (text))
            return refused ("it holds a broken character reference");

        int depth = 0;
        const auto nextMarkup = [&] (size_t from) {
            const auto next = text.find ('<', from);
            if (depth > 0 && next != std::string::npos && next > from)
                markup.removed.emplace_back (from, next);
            return next;
        };
        for (size_t i = text.find ('<'); i != std::string::npos; i = nextMarkup (i))
        {
            const auto skipTo = [&] (const char* end) {
                const auto found = text.find (end, i);
                i = found == std::string::npos ? text.size() : found + std::strlen (end);
            };

            if (startsWith (text, i, "<!--"))
                skipTo ("-->");
            else if (startsWith (text, i, "<![CDATA["))
                skipTo ("]]>");
            else if (startsWith (text, i, "<?"))
                skipTo ("?>");
            else if (startsWith (text, i, "</"))
            {
                --depth;
                skipTo (">");
            }
            else
            {
                // An element's start tag: find its end outside quotes; each
                // quoted piece is an attribute's value.
                char quote = 0;
                size_t valueStart = 0;
                int attributesHere = 0;
                size_t j = i + 1;
                for (; j < text.size(); ++j)
                {
                    const auto c = text[j];
                    if (quote != 0 && c == quote)
                    {
                        quote = 0;
                        if (++attributesHere > maxElementAttributes)
                            return refused ("an element holds more than " + juce::String (maxElementAttributes) + " attributes");
                        if (++markup.attributes > maxChunkAttributes)
                            return refused ("it holds more than " + juce::String (maxChunkAttributes) + " attributes");
                        const auto value = std::string_view (text).substr (valueStart, j - valueStart);
                        if (value.find ('&') != std::string_view::npos)
                        {
                            markup.decoded.push_back ({ markup.attributes - 1, decodeReferences (value) });
                            markup.removed.emplace_back (valueStart, j);
                        }
                    }
                    else if (quote == 0 && (c == '"' || c == '\''))
                    {
                        quote = c;
                        valueStart = j + 1;
                    }
                    else if (quote == 0 && c == '>')
                        break;
                }
                if (j >= text.size())
                    break;
                if (text[j - 1] != '/' && ++depth > maxChunkDepth)
                    return refused ("its elements nest deeper than " + juce::String (maxChunkDepth) + " levels");
                i = j + 1;
            }
        }
        // Broken markup may nest deeper for the framework's reader than this
        // walk can tell; every element it reads starts with a "<", so their
        // number bounds its recursion whatever it makes of the text.
        if (std::count (text.begin(), text.end(), '<') > maxChunkElements)
            return refused ("it holds more than " + juce::String (maxChunkElements) + " elements");
        return markup;
    }

    std::string without (const std::string& text, const std::vector<std::pair<size_t, size_t>>& pieces)
    {
        std::string out;
        out.reserve (text.size());
        size_t from = 0;
        for (const auto& [begin, end] : pieces)
        {
            out.append (text, from, begin - from);
            from = end;
        }
        out.append (text, from, std::string::npos);
        return out;
    }

    // Puts the decoded values back into the parsed elements, counting
    // attributes in document order as the walk did.
    void putBack (juce::XmlElement& element, const std::vector<DecodedValue>& decoded, size_t& next, int& ordinal)
    {
        const auto count = element.getNumAttributes();
        for (int i = 0; i < count; ++i, ++ordinal)
            if (next < decoded.size() && decoded[next].ordinal == ordinal)
                element.setAttribute (element.getAttributeName (i), decoded[next++].text);

        for (auto* child : element.getChildIterator())
            if (! child->isTextElement())
                putBack (*child, decoded, next, ordinal);
    }
}

std::unique_ptr<juce::XmlElement> readChunkXml (const void* data, std::size_t size, juce::String& problem)
{
    problem.clear();
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
    {
        problem = "it is not a Marovane state";
        return {};
    }

    const auto* text = static_cast<const char*> (data) + 8;
    auto length = juce::jmin ((std::size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4), size - 8);
    length = (std::size_t) (std::find (text, text + length, '\0') - text); // a string ends at its first zero
    if (length == 0)
    {
        problem = "it is empty";
        return {};
    }
    if (length > maxChunkBytes)
    {
        problem = "it is larger than " + juce::String ((juce::int64) (maxChunkBytes >> 20)) + " MB";
        return {};
    }

    const auto wellFormed = tulvex::utf8::replaceInvalid (text, length);
    auto markup = checkMarkup (wellFormed);
    problem = markup.problem;
    if (problem.isNotEmpty())
        return {};

    // The framework's parser decodes an attribute value's references one
    // append at a time, copying the value each time: minutes for a value of
    // a few million. Values that hold references reach it empty and are put
    // back decoded; text between elements does not reach it. Where it finds
    // other attributes than the walk did (markup that only looks like a
    // start tag to one of them), the values' places are unknown.
    const auto parsed = markup.removed.empty() ? wellFormed : without (wellFormed, markup.removed);
    auto xml = juce::parseXML (juce::String::fromUTF8 (parsed.data(), (int) parsed.size()));
    size_t next = 0;
    int ordinal = 0;
    if (xml != nullptr && ! markup.decoded.empty())
        putBack (*xml, markup.decoded, next, ordinal);
    if (xml == nullptr || next != markup.decoded.size() || (! markup.decoded.empty() && ordinal != markup.attributes))
    {
        problem = "it is not well-formed XML";
        return {};
    }
    return xml;
}

} // namespace marovane::StateTree
