// SPDX-License-Identifier: GPL-3.0-or-later
//
// Feeds arbitrary bytes to the reader of outside JSON, both strict and
// replacing ill-formed UTF-8. Besides "no crash, no undefined behaviour" it
// checks what callers rely on: a value read is written as valid UTF-8, that
// text reads again, and the second reading writes the same text.

#include "FuzzCheck.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"
#include "kit/text/Utf8.h"

#include <cstdint>
#include <cstdlib>

namespace
{
bool holdsDouble (const juce::var& value)
{
    if (value.isDouble())
        return true;

    if (auto* array = value.getArray())
        for (const auto& item : *array)
            if (holdsDouble (item))
                return true;

    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (holdsDouble (property.value))
                return true;

    return false;
}

// The value's text read back, or void when a number at the edge of the range
// was rounded up to 2^63 by JUCE's number form and is refused coming back.
juce::var readBack (const juce::String& text)
{
    FUZZ_REQUIRE (tulvex::utf8::isValid (text.toRawUTF8(), text.getNumBytesAsUTF8()));

    juce::var again;
    const auto result = tulvex::JsonReader::parse (text, again, { 1 << 22, 64 });
    FUZZ_REQUIRE (result.wasOk() || result.getErrorMessage().contains ("number out of range"));
    return again;
}

void checkRoundTrip (const juce::var& value)
{
    const auto first = tulvex::JsonWriter::oneLine (value);
    const auto again = readBack (first);
    readBack (tulvex::JsonWriter::multiLine (value));

    if (again.isVoid() && ! value.isVoid())
        return;

    // Doubles may move in their last digit once; everything else is exact.
    const auto second = tulvex::JsonWriter::oneLine (again);
    if (! holdsDouble (value))
        FUZZ_REQUIRE (second == first);

    const auto third = readBack (second);
    if (! third.isVoid())
        FUZZ_REQUIRE (tulvex::JsonWriter::oneLine (third) == second);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    for (const auto mode : { tulvex::JsonReader::InvalidUtf8::refuse, tulvex::JsonReader::InvalidUtf8::replace })
    {
        juce::var value;
        const auto result = tulvex::JsonReader::parse (data, size, value, { 1 << 20, 32, mode });

        if (result.wasOk())
            checkRoundTrip (value);
        else
            FUZZ_REQUIRE (value.isVoid() && result.getErrorMessage().isNotEmpty());
    }

    return 0;
}
