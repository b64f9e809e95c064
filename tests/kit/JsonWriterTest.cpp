// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/json/JsonWriter.h"

#include <gtest/gtest.h>

using namespace tulvex;

namespace
{
// Builds a fresh document on each call, so a test may change its copy without touching another
// test's.
juce::var record()
{
    auto* nested = new juce::DynamicObject();
    // Wrapping the new object in a var at once gives the var its ownership, so the object is freed
    // with the last var that holds it.
    const juce::var nestedValue (nested);
    nested->setProperty ("on", true);
    nested->setProperty ("list", juce::Array<juce::var> { 1, "two", juce::var() });

    auto* object = new juce::DynamicObject();
    const juce::var value (object);
    object->setProperty ("schema", 1);
    object->setProperty ("name", "Intro");
    // An int64 keeps the millisecond count whole, so it is written without a decimal point, unlike
    // the doubles below.
    object->setProperty ("at_ms", juce::int64 (1767225600000));
    object->setProperty ("scale", 1.25);
    // A whole double still gets ".0" ("2.0"), which keeps it apart from the integer 1 of "schema".
    object->setProperty ("whole", 2.0);
    object->setProperty ("big", 1.0e40);
    object->setProperty ("nested", nestedValue);
    object->setProperty ("empty_list", juce::Array<juce::var>());
    object->setProperty ("empty_object", new juce::DynamicObject());
    return value;
}
} // namespace

TEST (JsonWriter, OneLineAndMultiLineTextsAreExact)
{
    // Properties come out in the order they were set, separated by ", " and ": ", and empty
    // containers stay "[]" and "{}".
    EXPECT_EQ (JsonWriter::oneLine (record()),
               R"({"schema": 1, "name": "Intro", "at_ms": 1767225600000, "scale": 1.25, "whole": 2.0, "big": 1.0e40, )"
               R"("nested": {"on": true, "list": [1, "two", null]}, "empty_list": [], "empty_object": {}})");

    // Each level is indented two more spaces, lines end in CRLF, and empty containers stay on one
    // line.
    EXPECT_EQ (JsonWriter::multiLine (record()),
               "{\r\n"
               "  \"schema\": 1,\r\n"
               "  \"name\": \"Intro\",\r\n"
               "  \"at_ms\": 1767225600000,\r\n"
               "  \"scale\": 1.25,\r\n"
               "  \"whole\": 2.0,\r\n"
               "  \"big\": 1.0e40,\r\n"
               "  \"nested\": {\r\n"
               "    \"on\": true,\r\n"
               "    \"list\": [\r\n"
               "      1,\r\n"
               "      \"two\",\r\n"
               "      null\r\n"
               "    ]\r\n"
               "  },\r\n"
               "  \"empty_list\": [],\r\n"
               "  \"empty_object\": {}\r\n"
               "}");
}

TEST (JsonWriter, MatchesJucesWriterWhereJucesIsValidJson)
{
    // Plain ASCII documents without empty objects come out as JUCE writes them.
    auto value = record();
    value.getDynamicObject()->removeProperty ("empty_object");

    // The last argument is the number of decimal places, 15, the same bound the number cases below
    // check.
    EXPECT_EQ (JsonWriter::oneLine (value), juce::JSON::toString (value, true, 15));
    EXPECT_EQ (JsonWriter::multiLine (value), juce::JSON::toString (value, false, 15));
}

TEST (JsonWriter, StringsAreValidJsonAndValidUtf8)
{
    struct Case
    {
        std::string bytes;
        std::string json;
    };
    const Case cases[] = {
        { "Intro \xf0\x9f\x8e\xb5", "\"Intro \xf0\x9f\x8e\xb5\"" }, // raw UTF-8, never a surrogate pair
        { "caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\"" },
        { "a\"b\\c/d", R"("a\"b\\c/d")" },
        { "\b\f\n\r\t", R"("\b\f\n\r\t")" },
        { "bell\x07 esc\x1b del\x7f", "\"bell\\u0007 esc\\u001b del\x7f\"" }, // never JUCE's "\a"
        // A string broken by JUCE 7's parser (halves encoded one by one)
        // is written as the character it meant; a lone half as U+FFFD.
        { "\xed\xa0\xbc\xed\xbe\xb5", "\"\xf0\x9f\x8e\xb5\"" },
        { "x\xed\xa0\xbcy", "\"x\xef\xbf\xbdy\"" },
        { "x\xed\xbe\xb5y", "\"x\xef\xbf\xbdy\"" },
    };

    for (const auto& c : cases)
    {
        // The explicit byte count hands over the bytes as given, malformed sequences included, so
        // the writer's repair is what gets tested.
        const auto text = juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ (JsonWriter::quoted (text).toStdString(), c.json);
        EXPECT_EQ (JsonWriter::oneLine (text).toStdString(), c.json);
    }
}

TEST (JsonWriter, NumbersInJucesFormWithAtMost15DecimalPlaces)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Digits past the 15th decimal place are rounded away and trailing zeros dropped:
    // 0.5000000000000001 rounds to 0.500000000000000, written "0.5"; very small and large values
    // take the exponent form, as 6.0e-6.
    const Case cases[] = {
        { 1.0, "1.0" },
        { -10.0, "-10.0" },
        { 0.25, "0.25" },
        { 0.1, "0.1" },
        { 1.1666666666666667, "1.166666666666667" },
        { 1.0 / 3.0, "0.333333333333333" },
        { 0.8333333333333334, "0.833333333333333" },
        { 0.5000000000000001, "0.5" },
        { 0.00012, "0.00012" },
        { 0.000006, "6.0e-6" },
        { 1.0e40, "1.0e40" },
        { 1234567.0, "1.234567e6" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (JsonWriter::oneLine (c.value), c.text) << c.value;
}

TEST (JsonWriter, ValuesJsonCannotHoldAreNull)
{
    const juce::Array<juce::var> values {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        juce::var::undefined(),
        juce::var (juce::MemoryBlock ("ab", 2)),
        juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); })),
    };

    // A NaN, an infinity, an undefined var, binary data and a function each become null, so the
    // array keeps all five places.
    EXPECT_EQ (JsonWriter::oneLine (values), "[null, null, null, null, null]");
}
