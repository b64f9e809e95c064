// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/exchange/ChordPreset.h"
#include "processor/exchange/PortableJson.h"

namespace marovane
{

// Fills a chord preset from a parsed JSON value. It requires an object with a non-empty
// progression, copies name, scale and bpm when present, and reads the voicing keys. It then
// applies the optional "arrangement" object: the switches, the shimmer mode and the layer octaves.
bool readChordPreset (const juce::var& json, ChordPreset& preset, juce::String& error)
{
    auto* object = PortableJson::getObject (json);
    if (object == nullptr)
    {
        error = "JSON must be an object.";
        return false;
    }

    if (! object->hasProperty ("progression"))
    {
        error = "Missing required field: \"progression\".";
        return false;
    }

    // The text is trimmed before the emptiness check, so a progression of only spaces fails.
    preset.progression = object->getProperty ("progression").toString().trim();
    if (preset.progression.isEmpty())
    {
        error = "\"progression\" must not be empty.";
        return false;
    }

    if (object->hasProperty ("name"))
        preset.name = object->getProperty ("name").toString();

    if (object->hasProperty ("scale"))
        preset.scale = object->getProperty ("scale").toString();

    if (object->hasProperty ("bpm"))
        preset.bpm = PortableJson::toInteger (object->getProperty ("bpm"));

    // Voicing keys are read from the top-level json, not from the arrangement; a failure here
    // returns before any arrangement field is read.
    if (! PortableJson::readVoicingKeys (json, preset.voicing, preset.bassVoicing, preset.bodyVoicing, preset.shimmerVoicing, error))
        return false;

    auto* arrangement = PortableJson::getObject (object->getProperty ("arrangement"));
    // With no arrangement object, the switches, shimmer flags and octaves keep their defaults and
    // the read still succeeds.
    if (arrangement == nullptr)
        return true;

    // Member pointers let one loop set each boolean field only when its key is present.
    const std::pair<const char*, bool ChordPreset::*> switches[] = {
        { "bass_legato", &ChordPreset::bassLegato },
        { "body_legato", &ChordPreset::bodyLegato },
        { "shimmer_legato", &ChordPreset::shimmerLegato },
        { "bass_add_octave", &ChordPreset::bassAddOctave },
        { "bass_add_fifth", &ChordPreset::bassAddFifth },
        { "body_add_root", &ChordPreset::bodyAddRoot },
        { "body_add_fifth", &ChordPreset::bodyAddFifth },
        { "body_with_shimmer", &ChordPreset::bodyWithShimmer },
    };

    for (const auto& [key, field] : switches)
        if (arrangement->hasProperty (key))
            preset.*field = PortableJson::toBoolean (arrangement->getProperty (key));

    if (arrangement->hasProperty ("shimmer_mode")
        && ! PortableJson::readShimmerMode (arrangement->getProperty ("shimmer_mode"),
                                            preset.shimmerTopNote, preset.shimmerColorNotes, error))
        return false;

    const std::pair<const char*, int ChordPreset::*> octaves[] = {
        { "bass_octave", &ChordPreset::bassOctave },
        { "body_octave", &ChordPreset::bodyOctave },
        { "shimmer_octave", &ChordPreset::shimmerOctave },
    };

    for (const auto& [key, field] : octaves)
        if (arrangement->hasProperty (key))
            preset.*field = juce::jlimit (-4, 4, PortableJson::toInteger (arrangement->getProperty (key)));

    return true;
}

} // namespace marovane
