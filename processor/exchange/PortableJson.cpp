// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/exchange/PortableJson.h"
#include "engine/records/NameLists.h"
#include "engine/theory/NumberText.h"
#include "kit/json/JsonReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marovane::PortableJson
{

// Arrays are ruled out before the object is asked for, so a pointer comes back only for a value
// that is not an array and holds a DynamicObject. Every reader here uses this test to tell objects
// from other values.
juce::DynamicObject* getObject (const juce::var& value)
{
    return value.isArray() ? nullptr : value.getDynamicObject();
}

bool hasOnlyKeys (juce::DynamicObject& object, std::initializer_list<const char*> allowedKeys)
{
    // Each property name is compared with every allowed key as exact text. The first name with no
    // match returns false, and an object with no properties passes.
    for (const auto& property : object.getProperties())
    {
        const auto name = property.name.toString();
        if (std::none_of (allowedKeys.begin(), allowedKeys.end(), [&] (const char* key) { return name == key; }))
            return false;
    }
    return true;
}

bool toBoolean (const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString();
        const auto trimmed = text.trim();
        // leadingInteger gets the untrimmed text, while the word tests use the trimmed copy.
        // Either a non-zero number or one of the two words makes the text true.
        return leadingInteger (text) != 0 || trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes");
    }
    if (value.isDouble())
        return (double) value != 0.0;
    // Booleans share the integer path: true casts to 1 and false to 0.
    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64) value != 0;
    if (value.isObject())
        return value.getObject() != nullptr;
    // Void, undefined and any other kind end here as false.
    return false;
}

// Only integer-typed values pass: a double such as 3.0, the text "3" or a boolean fails even
// though it would convert. Both bounds are inclusive, so with low 0 and high 4 the value 4 passes
// and 5 fails.
bool isIntegerInRange (const juce::var& value, juce::int64 low, juce::int64 high)
{
    if (! (value.isInt() || value.isInt64()))
        return false;
    const auto number = (juce::int64) value;
    return number >= low && number <= high;
}

bool isSameJson (const juce::var& a, const juce::var& b)
{
    const auto isInteger = [] (const juce::var& v) { return v.isInt() || v.isInt64(); };

    if (const auto* left = a.getArray())
    {
        const auto* right = b.getArray();
        // The lengths are checked first so that std::equal never reads past the end of the right
        // array.
        return right != nullptr && left->size() == right->size()
               && std::equal (left->begin(), left->end(), right->begin(), isSameJson);
    }

    if (auto* left = getObject (a))
    {
        auto* right = getObject (b);
        // With equal key counts, every left key present on the right means both sides hold the
        // same key set, in any order.
        if (right == nullptr || left->getProperties().size() != right->getProperties().size())
            return false;
        for (const auto& property : left->getProperties())
            if (! right->hasProperty (property.name) || ! isSameJson (property.value, right->getProperty (property.name)))
                return false;
        return true;
    }

    // From here a is neither an array nor an object, so an array or object on the right can never
    // match.
    if (b.isArray() || getObject (b) != nullptr)
        return false;
    // Each kind is tested on both sides, so mixed kinds fail instead of converting: integer 1 and
    // double 1.0 differ, and so do true and 1.
    if (isInteger (a) || isInteger (b))
        return isInteger (a) && isInteger (b) && (juce::int64) a == (juce::int64) b;
    if (a.isDouble() || b.isDouble())
        return a.isDouble() && b.isDouble() && (double) a == (double) b;
    if (a.isBool() || b.isBool())
        return a.isBool() && b.isBool() && (bool) a == (bool) b;
    if (a.isString() || b.isString())
        return a.isString() && b.isString() && a.toString() == b.toString();
    return a.isVoid() && b.isVoid();
}

bool readVoicingKeys (const juce::var& object, juce::String& voicing, juce::String& bassVoicing,
                      juce::String& bodyVoicing, juce::String& shimmerVoicing, juce::String& error)
{
    auto* dynamicObject = getObject (object);
    if (dynamicObject != nullptr && dynamicObject->hasProperty ("voicing"))
    {
        // The legacy key is read before the three layer keys, so those can override what it sets.
        // Without it, the layer strings keep the values they came in with.
        if (! SectionMode::readVoicingField (object, "voicing", voicing, error))
            return false;
        // A method value counts as absent and leaves the voicing alone.
        if (! dynamicObject->getProperty ("voicing").isMethod())
            bassVoicing = bodyVoicing = shimmerVoicing = voicing;
    }

    // The reads stop at the first failure, with error set by that reader, and the later keys stay
    // unread.
    if (! SectionMode::readVoicingField (object, "bass_voicing", bassVoicing, error)
        || ! SectionMode::readVoicingField (object, "body_voicing", bodyVoicing, error)
        || ! SectionMode::readVoicingField (object, "shimmer_voicing", shimmerVoicing, error))
        return false;

    // This runs whether or not the legacy key was present, so voicing always ends as the body
    // voicing.
    voicing = bodyVoicing;
    return true;
}

bool readShimmerMode (const juce::var& value, bool& topNote, bool& colourNotes, juce::String& error)
{
    const auto text = value.toString();
    int mode = SectionMode::shimmerOff;
    // mode starts as off. On an unknown text the flags are never touched, because
    // shimmerModeToFlags is reached only on success.
    if (! SectionMode::parseShimmerMode (text, mode))
    {
        error = "Unknown shimmer_mode: \"" + text + "\". Valid: " + SectionMode::shimmerModeNames().joinIntoString (", ");
        return false;
    }
    SectionMode::shimmerModeToFlags (mode, topNote, colourNotes);
    return true;
}

juce::Result parseDocument (const juce::String& jsonText, juce::var& value)
{
    // The header's size and depth bounds are passed to the reader, and its Result comes back
    // unchanged.
    return tulvex::JsonReader::parse (jsonText, value, { maxDocumentBytes, maxNestingDepth });
}

} // namespace marovane::PortableJson
