// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"
#include "kit/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using tulvex::JsonReader;

namespace
{
// Generous limits for tests that are not about limits. As the limit tests show, the first value
// bounds the text's size in bytes (1 << 20 = 1048576) and the second bounds the nesting depth.
const JsonReader::Limits roomy { 1 << 20, 64 };

// The bytes of a string value, as hex pairs, so broken UTF-8 shows.
std::string hexBytes (const juce::String& text)
{
    std::string out;
    // The bytes are read as unsigned, so a byte above 0x7f gives its hex value and not a negative
    // number. Each is padded to two digits, so "é" gives "c3 a9" and a newline gives "0a".
    const auto* p = reinterpret_cast<const unsigned char*> (text.toRawUTF8());

    for (std::size_t i = 0; i < text.getNumBytesAsUTF8(); ++i)
    {
        if (i > 0)
            out += ' ';
        out += juce::String::toHexString ((int) p[i]).paddedLeft ('0', 2).toStdString();
    }

    return out;
}

juce::Result parseBytes (const std::string& bytes, juce::var& result, const JsonReader::Limits& limits = roomy)
{
    // The byte count is passed along, so a NUL inside the text is read as a byte and does not end
    // it.
    return JsonReader::parse (bytes.data(), bytes.size(), result, limits);
}

juce::var parseOk (const std::string& text, const JsonReader::Limits& limits = roomy)
{
    juce::var value;
    const auto result = parseBytes (text, value, limits);
    EXPECT_TRUE (result.wasOk()) << text << " -> " << result.getErrorMessage();
    return value;
}

juce::String parseError (const std::string& text, const JsonReader::Limits& limits = roomy)
{
    // The result is seeded with a string, so the check below proves that a failed parse clears it
    // to void and does not leave what was there.
    juce::var value { "untouched" };
    const auto result = parseBytes (text, value, limits);
    EXPECT_TRUE (result.failed()) << text;
    EXPECT_TRUE (value.isVoid()) << text;
    return result.getErrorMessage();
}

// nested (3) gives [[[1]]]; given {"a": and } it nests objects instead.
std::string nested (int levels, const std::string& open = "[", const std::string& close = "]")
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += open;
    text += "1";
    for (int i = 0; i < levels; ++i)
        text += close;
    return text;
}
} // namespace

//==============================================================================
TEST (JsonReaderStrings, EscapedAndRawFormsGiveTheSameCharacters)
{
    struct Case
    {
        const char* json;
        const char* utf8Hex;
    };
    const Case cases[] = {
        { R"("\uD83C\uDFB5")", "f0 9f 8e b5" },    // a pair joins into one character
        { R"("\ud83c\udfb5")", "f0 9f 8e b5" },    // hex digits in either case
        { "\"\xf0\x9f\x8e\xb5\"", "f0 9f 8e b5" }, // the same character raw
        { R"("\u00e9")", "c3 a9" },
        { "\"\xc3\xa9\"", "c3 a9" },
        { R"("\u20AC")", "e2 82 ac" },
        { R"("\uFFFF")", "ef bf bf" },
        { R"("\uD83C")", "ef bf bd" },                // a lone high half
        { R"("\uDFB5")", "ef bf bd" },                // a lone low half
        { R"("\uDFB5\uD83C")", "ef bf bd ef bf bd" }, // halves in the wrong order
        { R"("\uD83CA")", "ef bf bd 41" },
        { R"("\uD83C\u0041")", "ef bf bd 41" },                // the next escape still counts
        { R"("\uD83C\uD83C\uDFB5")", "ef bf bd f0 9f 8e b5" }, // a high half before a whole pair
        { R"("\uD83C\n")", "ef bf bd 0a" },
        { R"("a\"b\\c\/d")", "61 22 62 5c 63 2f 64" },
        { R"("\b\f\n\r\t")", "08 0c 0a 0d 09" },
        { R"("\u0001\u001f\u007f")", "01 1f 7f" },
        { R"("")", "" },
    };

    for (const auto& c : cases)
    {
        const auto value = parseOk (c.json);
        EXPECT_TRUE (value.isString()) << c.json;
        EXPECT_EQ (hexBytes (value.toString()), c.utf8Hex) << c.json;
    }
}

TEST (JsonReaderStrings, BadStringsAreRefusedWithAClearMessage)
{
    struct Case
    {
        const char* json;
        const char* message;
    };
    // Columns count from 1 and point at the start of the fault. In "ab\x41" the quote is column 1
    // and a and b are 2 and 3, so the backslash of the bad escape is column 4. Cases without a
    // position check only part of the message.
    const Case cases[] = {
        { R"("\u0000")", "line 1, column 2: \\u0000 is not supported in a string" },
        { R"("ab\x41")", "line 1, column 4: unknown escape \\x in a string" },
        { R"("\a")", "unknown escape \\a" }, // JUCE 7 writes it; JSON has no such escape
        { R"("\'")", "unknown escape \\'" },
        { R"("\u12")", "\\u must be followed by four hexadecimal digits" },
        { R"("\u12G4")", "\\u must be followed by four hexadecimal digits" },
        { "\"tab\there\"", "line 1, column 5: a control character inside a string must be written as an escape" },
        { "\"two\nlines\"", "a control character inside a string" },
        { R"("no end)", "line 1, column 1: the string that starts here has no closing quote" },
        { R"("ends in \)", "no closing quote" },
        { R"('single')", "line 1, column 1: expected a value but found '''" },
    };

    // The second parseError, in the streamed message, runs only when the expectation fails,
    // because gtest evaluates streamed text only then.
    for (const auto& c : cases)
        EXPECT_TRUE (parseError (c.json).contains (c.message)) << c.json << " -> " << parseError (c.json);
}

TEST (JsonReaderStrings, JucesSurrogatePairsComeBackWhole)
{
    // JUCE 7 writes a character above U+FFFF as an escaped pair and its own
    // parser breaks it; every JSON that JUCE wrote reads back whole here.
    const juce::String name = juce::String::fromUTF8 ("Intro \xf0\x9f\x8e\xb5");
    // The var takes the object and counts references to it, so the raw pointer stays usable while
    // record lives.
    auto* object = new juce::DynamicObject();
    const juce::var record (object);
    object->setProperty ("name", name);

    const auto jucesText = juce::JSON::toString (record, true);
    // Guards the premise: unless JUCE's writer escapes the character as a lowercase pair, the test
    // no longer checks what its name says.
    ASSERT_TRUE (jucesText.contains ("\\ud83c\\udfb5"));

    juce::var value;
    ASSERT_TRUE (JsonReader::parse (jucesText, value, roomy).wasOk());
    EXPECT_EQ (value["name"].toString(), name);
    EXPECT_EQ (hexBytes (value["name"].toString()), hexBytes (name));
}

//==============================================================================
TEST (JsonReaderUtf8, IllFormedBytesAreFoundReplacedOrRefused)
{
    struct Case
    {
        std::string bytes;
        std::size_t firstInvalid;
        const char* replacedHex;
    };
    // Each case gives the offset of the first ill-formed byte (allValid for none) and the hex of
    // the replaced text. In "\xe5.\xad" the lead e5 meets '.', so it becomes one U+FFFD, the '.'
    // stays, and the lone tail ad becomes another. A start cut short by the end is one
    // replacement, while CESU-8 halves, overlong forms and values above U+10FFFF give one per
    // byte.
    const Case cases[] = {
        { "plain text \xc3\xa9 \xf0\x9f\x8e\xb5", tulvex::utf8::allValid, "" },
        { "\xe5.\xad", 0, "ef bf bd 2e ef bf bd" },                                                 // a lead without its tail, then a lone tail
        { "ab\xc3", 2, "61 62 ef bf bd" },                                                          // cut short by the end
        { "\xf0\x9f\x8e", 0, "ef bf bd" },                                                          // one piece for the cut-short start
        { "\xed\xa0\xbc\xed\xbe\xb5", 0, "ef bf bd ef bf bd ef bf bd ef bf bd ef bf bd ef bf bd" }, // CESU-8 halves
        { "\xc0\x80", 0, "ef bf bd ef bf bd" },                                                     // an overlong zero
        { "\xe0\x80\xaf", 0, "ef bf bd ef bf bd ef bf bd" },                                        // an overlong slash
        { "\xf4\x90\x80\x80", 0, "ef bf bd ef bf bd ef bf bd ef bf bd" },                           // above U+10FFFF
        { "x\xff", 1, "78 ef bf bd" },
        { std::string ("a\0b", 3), tulvex::utf8::allValid, "" }, // NUL is well-formed
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (tulvex::utf8::firstInvalidByte (c.bytes.data(), c.bytes.size()), c.firstInvalid) << c.replacedHex;

        const auto replaced = tulvex::utf8::replaceInvalid (c.bytes.data(), c.bytes.size());
        // Well-formed input comes back byte for byte, NUL included; otherwise the output itself
        // must pass isValid.
        if (c.firstInvalid == tulvex::utf8::allValid)
        {
            EXPECT_EQ (replaced, c.bytes);
        }
        else
        {
            EXPECT_TRUE (tulvex::utf8::isValid (replaced.data(), replaced.size()));
            EXPECT_EQ (hexBytes (juce::String::fromUTF8 (replaced.data(), (int) replaced.size())), c.replacedHex);
        }
    }
}

TEST (JsonReaderUtf8, TheReaderRefusesOrReplacesIllFormedText)
{
    const std::string text = "{\"name\": \"Intro \xe5.\xad\"}";

    // The offset counts from 0: { is byte 0, and the e5 after "Intro " sits at byte 16.
    EXPECT_EQ (parseError (text), "The JSON text is not valid UTF-8 (at byte 16)");

    // A third limit value switches the reader from refusing ill-formed bytes to replacing them,
    // piece by piece as in the cases above.
    const JsonReader::Limits replacing { 1024, 8, JsonReader::InvalidUtf8::replace };
    EXPECT_EQ (hexBytes (parseOk (text, replacing)["name"].toString()), "49 6e 74 72 6f 20 ef bf bd 2e ef bf bd");

    // A text ending in a lead byte, or with a NUL after one: JUCE's own
    // reader would step past the end of the buffer here.
    EXPECT_TRUE (parseError ("{\"a\": \"\xc3").contains ("not valid UTF-8 (at byte 7)"));
    // In the line before, byte 7 is the c3 right after the value's opening quote. Here the lead c3
    // at byte 2 meets a NUL, and the explicit length keeps the NUL and the rest in the text.
    EXPECT_TRUE (parseError (std::string ("[\"\xc3\0\"]", 5)).contains ("not valid UTF-8 (at byte 2)"));
    // A NUL after a complete value counts as text after it, not as the end of the input.
    EXPECT_TRUE (parseError (std::string ("[1]\0", 4)).contains ("unexpected text after the JSON value"));
}

TEST (JsonReaderUtf8, AByteOrderMarkIsSkipped)
{
    // The three bytes ef bb bf before the object are skipped, and parsing starts at the brace.
    const auto value = parseOk ("\xef\xbb\xbf{\"a\": 1}");
    EXPECT_EQ ((int) value["a"], 1);
}

//==============================================================================
TEST (JsonReaderLimits, SizeIsReadAtTheBoundAndRefusedOneOver)
{
    const std::string text = R"({"name": "twenty-four"})"; // 23 bytes
    ASSERT_EQ (text.size(), 23u);

    // The size bound is inclusive: 23 bytes read under a bound of 23 and are refused under 22,
    // with both numbers in the message.
    EXPECT_EQ (parseOk (text, { 23, 4 })["name"].toString(), "twenty-four");
    EXPECT_EQ (parseError (text, { 22, 4 }), "The JSON text is 23 bytes, more than the limit of 22 bytes");

    // A byte-order mark is part of the text's size.
    EXPECT_TRUE (parseError ("\xef\xbb\xbf" + text, { 23, 4 }).contains ("26 bytes"));

    // A juce::String is measured in its UTF-8 bytes, not its characters.
    juce::var value;
    // "é" with its quotes is three characters but four bytes, so a bound of 4 passes and 3 fails;
    // depth 0 is enough for a plain string.
    const auto accented = juce::String::fromUTF8 ("\"\xc3\xa9\"");
    EXPECT_TRUE (JsonReader::parse (accented, value, { 4, 0 }).wasOk());
    EXPECT_TRUE (JsonReader::parse (accented, value, { 3, 0 }).failed());
}

TEST (JsonReaderLimits, FilesAndStreamsStopReadingOverTheBound)
{
    const juce::TemporaryFile temp (".json");
    const auto& file = temp.getFile();
    const std::string text = R"([1, 2, 3])"; // 9 bytes
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

    juce::var value;
    // At exactly 9 bytes the file reads. At 8 the message differs from the in-memory one, and
    // value is cleared to void.
    EXPECT_TRUE (JsonReader::parseFile (file, value, { 9, 1 }).wasOk());
    EXPECT_EQ (value.size(), 3);

    const auto tooLarge = JsonReader::parseFile (file, value, { 8, 1 });
    EXPECT_TRUE (tooLarge.getErrorMessage().contains ("larger than the limit of 8 bytes")) << tooLarge.getErrorMessage();
    EXPECT_TRUE (value.isVoid());

    const auto missing = JsonReader::parseFile (file.getSiblingFile ("none.json"), value, { 9, 1 });
    EXPECT_TRUE (missing.getErrorMessage().startsWith ("File not found: ")) << missing.getErrorMessage();

    // A stream of unknown length is read only up to one byte over the bound.
    struct EndlessStream : juce::InputStream
    {
        // served counts every byte handed to the reader. getTotalLength returns -1, so the size
        // cannot be learned up front, and each read gives spaces, which never end the text.
        juce::int64 served = 0;
        juce::int64 getTotalLength() override { return -1; }
        bool isExhausted() override { return false; }
        int read (void* dest, int n) override
        {
            std::memset (dest, ' ', (size_t) n);
            served += n;
            return n;
        }
        juce::int64 getPosition() override { return served; }
        bool setPosition (juce::int64) override { return false; }
    } endless;

    // The reader takes one byte past the bound of 100000, which tells it the text is over the
    // bound without reading the endless stream: served ends at 100001.
    const auto flood = JsonReader::parseStream (endless, value, { 100000, 1 });
    EXPECT_EQ (flood.getErrorMessage(), "The JSON text is more than the limit of 100000 bytes");
    EXPECT_EQ (endless.served, 100001);

    // false makes the stream keep a pointer to text, not a copy; text outlives the stream.
    juce::MemoryInputStream exact (text.data(), text.size(), false);
    EXPECT_TRUE (JsonReader::parseStream (exact, value, { 9, 1 }).wasOk());
}

TEST (JsonReaderLimits, NestingIsReadAtTheBoundAndRefusedOneOver)
{
    // Five brackets read under a depth bound of 5, and five indexes reach the 1 inside. A sixth
    // bracket is refused at column 6, where it stands.
    EXPECT_EQ ((int) parseOk (nested (5), { 1024, 5 })[0][0][0][0][0], 1);
    EXPECT_EQ (parseError (nested (6), { 1024, 5 }), "JSON error at line 1, column 6: nesting deeper than 5 levels");

    // Objects and arrays count alike.
    const std::string mixed = R"({"a": [{"b": [1]}]})";
    // The levels here are object, array, object, array: four, so a bound of 4 reads and 3 is
    // refused.
    EXPECT_TRUE (parseOk (mixed, { 1024, 4 }).isObject());
    EXPECT_TRUE (parseError (mixed, { 1024, 3 }).contains ("nesting deeper than 3 levels"));

    // Depth 0 reads only a single plain value.
    EXPECT_EQ ((int) parseOk ("7", { 8, 0 }), 7);
    EXPECT_TRUE (parseError ("[]", { 8, 0 }).contains ("nesting deeper than 0 levels"));
}

TEST (JsonReaderLimits, HostileNestingNeverReachesTheStack)
{
    // Far deeper than any stack would survive if each level recursed.
    const auto deep = nested (1000000);
    // A million brackets fit within the size bound, so the depth limit of 100 is what refuses
    // them.
    EXPECT_TRUE (parseError (deep, { deep.size(), 100 }).contains ("nesting deeper than 100 levels"));

    // However generous the caller, no read goes deeper than the ceiling.
    const auto limit = JsonReader::maxDepthCeiling;
    // The caller asks for a depth of a million, yet one level past maxDepthCeiling is refused with
    // the ceiling in the message. The deeper text nests objects, so the cap holds for both kinds.
    EXPECT_TRUE (parseOk (nested (limit), { deep.size(), 1000000 }).isArray());
    EXPECT_TRUE (parseError (nested (limit + 1, "{\"a\":", "}"), { deep.size(), 1000000 })
                     .contains ("nesting deeper than " + juce::String (limit) + " levels"));
}

//==============================================================================
TEST (JsonReaderNumbers, NumbersReadAsJucesTypesWithinTheBounds)
{
    // The kind of var each number must come back as.
    enum class Type
    {
        integer,
        int64,
        real
    };
    struct Case
    {
        const char* json;
        Type type;
        double value;
    };
    // Within the int range a number reads as int, and a magnitude of 2^31 or more reads as int64.
    // A fraction or an exponent gives a double even for a whole value (1.0, 1E2), and a value too
    // small for a double reads as 0.
    const Case cases[] = {
        { "0", Type::integer, 0 },
        { "-0", Type::integer, 0 },
        { "42", Type::integer, 42 },
        { "2147483647", Type::integer, 2147483647.0 },
        { "-2147483647", Type::integer, -2147483647.0 },
        { "2147483648", Type::int64, 2147483648.0 },
        { "-2147483648", Type::int64, -2147483648.0 }, // as JUCE: a magnitude of 2^31 is int64
        { "1767225600000", Type::int64, 1767225600000.0 },
        { "1.5", Type::real, 1.5 },
        { "-1.123e3", Type::real, -1123.0 },
        { "1E2", Type::real, 100.0 },
        { "2e+1", Type::real, 20.0 },
        { "0.1", Type::real, 0.1 },
        { "1.0", Type::real, 1.0 },
        { "9.2e18", Type::real, 9.2e18 },
        { "1e-400", Type::real, 0.0 }, // too small for a double
        { "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
          Type::real, 0.0 },
        { "1e-99999999999999999999", Type::real, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto value = parseOk (c.json);
        switch (c.type)
        {
            case Type::integer: EXPECT_TRUE (value.isInt()) << c.json; break;
            case Type::int64: EXPECT_TRUE (value.isInt64()) << c.json; break;
            case Type::real: EXPECT_TRUE (value.isDouble()) << c.json; break;
        }
        // Each value is compared as a double, one check for all three kinds.
        EXPECT_EQ ((double) value, c.value) << c.json;
    }

    // The ends of the 64-bit range are exact.
    EXPECT_EQ ((juce::int64) parseOk ("9223372036854775807"), std::numeric_limits<juce::int64>::max());
    // The maximum has no exact double, so it comes back whole only if integers never pass through
    // one.
    EXPECT_EQ ((juce::int64) parseOk ("-9223372036854775808"), std::numeric_limits<juce::int64>::min());
    // -1e-400 underflows to zero but keeps its sign.
    EXPECT_TRUE (std::signbit ((double) parseOk ("-1e-400")));
}

TEST (JsonReaderNumbers, HostileAndMalformedNumbersAreRefused)
{
    struct Case
    {
        const char* json;
        const char* message;
    };
    // A number out of range is refused with its text quoted, cut after 40 characters and followed
    // by "...". Reals are bounded too: 9.2e18 reads in the test above, while 9.3e18 is refused,
    // and so is -9223372036854775808.0, though its integer form reads.
    const Case cases[] = {
        // Magnitudes that would overflow a 64-bit conversion, or a double.
        { R"({"updatedAtMs": 99999999999999999999})", "line 1, column 17: number out of range: 99999999999999999999" },
        { "9223372036854775808", "number out of range: 9223372036854775808" },
        { "-9223372036854775809", "number out of range: -9223372036854775809" },
        { "9.3e18", "number out of range: 9.3e18" },
        { "-9223372036854775808.0", "number out of range" },
        { "1e400", "number out of range: 1e400" },
        { "-1e400", "number out of range: -1e400" },
        { "1e99999999999999999999", "number out of range" },
        { "123456789012345678901234567890123456789012345678901234567890",
          "number out of range: 1234567890123456789012345678901234567890..." },
        // Not JSON numbers.
        { "01", "line 1, column 1: a number must not start with 0" },
        { "-01", "a number must not start with 0" },
        { "1.", "expected a digit after '.' but found the end of the text" },
        { ".5", "expected a value but found '.'" },
        { "+1", "expected a value but found '+'" },
        { "- 1", "expected a digit but found ' '" },
        { "1e", "expected a digit in the exponent" },
        { "1e+", "expected a digit in the exponent" },
        { "0x10", "unexpected text after the JSON value" },
        { "NaN", "expected a value but found 'N'" },
        { "Infinity", "expected a value but found 'I'" },
        { "-Infinity", "expected a digit but found 'I'" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (parseError (c.json).contains (c.message)) << c.json << " -> " << parseError (c.json);
}

//==============================================================================
TEST (JsonReaderValues, ValuesAreWhatJucesParserGives)
{
    // The name alpha appears twice. The object keeps one property in the place of its first
    // appearance, holding the last value, so the names are zeta, alpha and nested, in that order.
    const std::string text = R"({
        "zeta": 1, "alpha": [true, false, null, "x", 2.5, 3000000000],
        "nested": {"b": {}, "a": []},
        "alpha": "last value wins, first place stays"
    })";

    const auto value = parseOk (text);
    auto* object = value.getDynamicObject();
    ASSERT_NE (object, nullptr);

    const auto& properties = object->getProperties();
    ASSERT_EQ (properties.size(), 3);
    EXPECT_EQ (properties.getName (0).toString(), "zeta");
    EXPECT_EQ (properties.getName (1).toString(), "alpha");
    EXPECT_EQ (properties.getName (2).toString(), "nested");
    EXPECT_EQ (value["alpha"].toString(), "last value wins, first place stays");
    EXPECT_TRUE (value["nested"]["b"].getDynamicObject() != nullptr);
    EXPECT_TRUE (value["nested"]["a"].isArray());

    // The values of a repeated name are never compared: JUCE compares a text
    // with a number by reading the text as one, which overflows on a long
    // exponent (undefined behaviour, caught by the sanitizer suite).
    struct Repeated
    {
        const char* text;
        const char* last;
    };
    // Both orders are tried, so the last value wins whether it is the text that looks like a huge
    // number or the plain array.
    for (const auto& c : { Repeated { R"({"a": ["1e99999999999", 2], "a": [0.5, 7]})", "[0.5, 7]" },
                           Repeated { R"({"a": [0.5, 7], "a": ["1e99999999999", 2]})", R"(["1e99999999999", 2])" } })
    {
        const auto twice = parseOk (c.text);
        ASSERT_EQ (twice.getDynamicObject()->getProperties().size(), 1) << c.text;
        EXPECT_EQ (juce::JSON::toString (twice["a"], true), juce::JSON::toString (parseOk (c.last), true)) << c.text;
    }

    // On a plain document the values are exactly JUCE's.
    const std::string plain = R"({"a": [true, false, null, "x", 2.5, 3000000000, -7, {"k": "v"}], "b": {}})";
    juce::var juces;
    // JUCE's own parser reads the same text, and both results must write out identically.
    ASSERT_TRUE (juce::JSON::parse (juce::String (plain), juces).wasOk());
    const auto ours = parseOk (plain);
    EXPECT_EQ (juce::JSON::toString (ours, true), juce::JSON::toString (juces, true));
    // null reads as void, true as bool and -7 as int, the kinds the number tests set.
    EXPECT_TRUE (ours["a"][2].isVoid());
    EXPECT_TRUE (ours["a"][0].isBool());
    EXPECT_TRUE (ours["a"][6].isInt());

    // Any JSON value may stand at the top.
    EXPECT_EQ (parseOk ("  \"text\"\r\n").toString(), "text");
    EXPECT_TRUE (parseOk ("null").isVoid());
    EXPECT_TRUE ((bool) parseOk ("true"));
}

TEST (JsonReaderValues, SyntaxErrorsSayWhatAndWhere)
{
    struct Case
    {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        { "", "The JSON text is empty" },
        { " \r\n\t ", "The JSON text is empty" },
        { "{\n  \"a\": 1\n  \"b\": 2\n}", "JSON error at line 3, column 3: expected ',' or '}' but found '\"'" },
        { "[1, 2,]", "line 1, column 7: expected a value but found ']'" },
        { "{\"a\": 1,}", "line 1, column 9: expected a property name in double quotes but found '}'" },
        { "{a: 1}", "expected a property name in double quotes but found 'a'" },
        { "{\"\": 1}", "line 1, column 2: empty property name" },
        { "{\"a\" 1}", "expected ':' but found '1'" },
        { "[1 2]", "expected ',' or ']' but found '2'" },
        { "[1", "expected ',' or ']' but found the end of the text" },
        { "{\"a\": 1} {}", "line 1, column 10: unexpected text after the JSON value" },
        { "tru", "expected a value but found 't'" },
        { "nul1", "expected a value but found 'n'" },
        { "[\"\xc3\xa9\", \xe2\x82\xac]", "line 1, column 7: expected a value but found '\xe2\x82\xac'" }, // columns count characters
        { "[\x01]", "expected a value but found the control character 01" },
        { "/* comment */ {}", "expected a value but found '/'" },
    };

    for (const auto& c : cases)
    {
        const auto message = parseError (c.json);
        // The expected message is converted from UTF-8 because one case quotes €.
        EXPECT_TRUE (message.contains (juce::String::fromUTF8 (c.message))) << c.json << " -> " << message;
    }
}

TEST (JsonReaderValues, WhatTheWriterWritesReadsBackTheSame)
{
    // The values test the round trip where it is easiest to lose: a character above U+FFFF, a tab
    // and a bell that must be escaped, quotes, a backslash, and -9007199254740993, one past 2^53
    // in magnitude and so without an exact double.
    auto* inner = new juce::DynamicObject();
    const juce::var innerValue (inner);
    inner->setProperty ("emoji", juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 \xe2\x82\xac \xc3\xa9"));
    inner->setProperty ("controls", juce::String::fromUTF8 ("tab\there \"quoted\" back\\slash \x07 bell"));
    inner->setProperty ("numbers", juce::Array<juce::var> { 0, -1, 2147483647, juce::int64 (-9007199254740993LL), 0.1, -2.5e-7, 1.0e18 });

    auto* outer = new juce::DynamicObject();
    const juce::var value (outer);
    outer->setProperty ("inner", innerValue);
    outer->setProperty ("empty", juce::Array<juce::var>());
    outer->setProperty ("flag", false);
    outer->setProperty ("nothing", juce::var());

    // The one-line and the multi-line form must both read back. Comparing their one-line text with
    // the original's checks every value at once; the checks after it single out the values most
    // likely to drift.
    for (const auto& text : { tulvex::JsonWriter::oneLine (value), tulvex::JsonWriter::multiLine (value) })
    {
        juce::var back;
        ASSERT_TRUE (JsonReader::parse (text, back, roomy).wasOk()) << text;
        EXPECT_EQ (tulvex::JsonWriter::oneLine (back), tulvex::JsonWriter::oneLine (value));
        EXPECT_EQ (back["inner"]["emoji"].toString(), inner->getProperty ("emoji").toString());
        // Read as int64; a trip through a double would give -9007199254740992.
        EXPECT_EQ ((juce::int64) back["inner"]["numbers"][3], -9007199254740993LL);
        EXPECT_EQ ((double) back["inner"]["numbers"][4], 0.1);
    }
}
