// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/exchange/PortableSections.h"
#include "engine/records/NameLists.h"
#include "engine/records/PersistentState.h"
#include "processor/exchange/PortableJson.h"
#include "processor/exchange/PortableValidation.h"

#include <algorithm>
#include <map>

namespace marovane
{

using SectionMode::SectionData;

namespace
{
    // A layer octave as the portable form writes it: the base octave is
    // folded in, relative to the default base octave 3.
    int portableLayerOctave (int layerOctave, int baseOctave)
    {
        const auto folded = (juce::int64) juce::jlimit (-4, 4, layerOctave) + (juce::int64) baseOctave - 3;
        return (int) juce::jlimit ((juce::int64) -4, (juce::int64) 4, folded);
    }

    juce::String portableScale (const SectionData& section)
    {
        if (section.scale.isEmpty())
            return {};
        if (section.rootKey.isEmpty())
            return section.scale;
        return section.rootKey + " " + section.scale;
    }

    int clampLayerOctave (int octave)
    {
        return juce::jlimit (marovane::minLayerOctave, marovane::maxLayerOctave, octave);
    }

    // "D Dorian" carries a root key; a section without one is written as its
    // scale alone, and a scale name may have two words ("Whole Tone"), so
    // only a first word that is a note name is taken as the root. Otherwise
    // a leader's "Whole Tone" would reach its followers as the root "Whole".
    void readScale (const juce::String& text, SectionData& section)
    {
        const auto blank = text.indexOfChar (' ');
        if (blank <= 0 || ! isScaleRoot (text.substring (0, blank)))
        {
            section.scale = text.trim();
            return;
        }
        section.rootKey = text.substring (0, blank).trim();
        section.scale = text.substring (blank + 1).trim();
    }

    // The keys of the section object with the fields the reader fills from
    // each: the texts (one or two fields), ...
    struct TextKey
    {
        const char* name;
        juce::String SectionData::*first;
        juce::String SectionData::*second = nullptr;
    };

    constexpr TextKey textKeys[] = {
        { "name", &SectionData::name },
        { "progression", &SectionData::progression },
        { "scale", &SectionData::rootKey, &SectionData::scale },
        { "bpm", &SectionData::suggestedBpm },
        { "bass_voicing", &SectionData::bassVoicing },
        { "body_voicing", &SectionData::bodyVoicing, &SectionData::voicing },
        { "shimmer_voicing", &SectionData::shimmerVoicing },
    };

    // ... the arrangement's switches ("shimmer_mode" sets two flags and is
    // read on its own) ...
    constexpr std::pair<const char*, bool SectionData::*> switchKeys[] = {
        { "bass_legato", &SectionData::arrangeBassLegato },
        { "body_legato", &SectionData::arrangeBodyLegato },
        { "shimmer_legato", &SectionData::arrangeShimmerLegato },
        { "bass_add_octave", &SectionData::arrangeBassAddOctave },
        { "bass_add_fifth", &SectionData::arrangeBassAddFifth },
        { "body_add_root", &SectionData::arrangeBodyAddRoot },
        { "body_add_fifth", &SectionData::arrangeBodyAddFifth },
        { "body_with_shimmer", &SectionData::arrangeBodyWithShimmer },
    };

    // ... and its layer octaves, written with the base octave folded in.
    constexpr std::pair<const char*, int SectionData::*> octaveKeys[] = {
        { "bass_octave", &SectionData::bassOctave },
        { "body_octave", &SectionData::bodyOctave },
        { "shimmer_octave", &SectionData::shimmerOctave },
    };

    void readArrangement (const juce::DynamicObject& arrangement, SectionData& section)
    {
        for (const auto& [key, field] : switchKeys)
            if (arrangement.hasProperty (key))
                section.*field = PortableJson::toBoolean (arrangement.getProperty (key));
    }
}

SectionData keepWhatThePortableFormLeavesOut (const SectionData& replaced, const SectionData& incoming)
{
    const auto said = writePortableSection (incoming);
    const auto held = writePortableSection (replaced);
    const auto saidArrangement = said.getProperty ("arrangement", {});
    const auto heldArrangement = held.getProperty ("arrangement", {});
    const auto changed = [] (const juce::var& a, const juce::var& b, const char* key) {
        return ! PortableJson::isSameJson (a.getProperty (key, {}), b.getProperty (key, {}));
    };

    auto result = replaced;
    for (const auto& key : textKeys)
    {
        if (! changed (said, held, key.name))
            continue;
        result.*key.first = incoming.*key.first;
        if (key.second != nullptr)
            result.*key.second = incoming.*key.second;
    }

    for (const auto& [key, field] : switchKeys)
        if (changed (saidArrangement, heldArrangement, key))
            result.*field = incoming.*field;

    if (changed (saidArrangement, heldArrangement, "shimmer_mode"))
    {
        result.arrangeShimmerTopNoteEnabled = incoming.arrangeShimmerTopNoteEnabled;
        result.arrangeShimmerColorNotesEnabled = incoming.arrangeShimmerColorNotesEnabled;
    }

    // A layer octave the object leaves out (shimmer turned off) keeps the
    // value it had, so turning shimmer on again brings it back.
    auto foldable = true;
    for (const auto& [key, field] : octaveKeys)
    {
        const auto written = saidArrangement.getProperty (key, {});
        if (written.isVoid() || ! changed (saidArrangement, heldArrangement, key))
            continue;

        // Wide: a state may carry any base octave.
        const auto octave = (juce::int64) (int) written + 3 - (juce::int64) replaced.baseOctave;
        if (octave < -4 || octave > 4)
            foldable = false;
        else
            result.*field = (int) octave;
    }

    if (! foldable)
    {
        result.baseOctave = incoming.baseOctave;
        for (const auto& [key, field] : octaveKeys)
            result.*field = incoming.*field;
    }

    // Whatever the tables above miss, the object must come out as it came in.
    if (! PortableJson::isSameJson (writePortableSection (result), said))
        return incoming;
    return result;
}

namespace
{
    // The sections of one name on both sides, paired in order. Where the
    // counts differ, the alignment that pairs the most, then holds the most
    // pairs the same, then pairs the selection, wins; on a tie the earlier
    // pair is taken.
    void pairInOrder (const std::vector<int>& in, const std::vector<int>& out, const SectionMode::SectionList& incoming,
                      const SectionMode::SectionList& held, int incomingSelected, int heldSelected, std::vector<int>& pairs)
    {
        const auto m = in.size(), k = out.size();
        if (m == 1 && k == 1)
            pairs[(size_t) in[0]] = out[0];
        if (m == 0 || k == 0 || (m == 1 && k == 1))
            return;

        std::vector<juce::var> inForms, outForms;
        for (const auto i : in)
            inForms.push_back (writePortableSection (incoming[(size_t) i]));
        for (const auto h : out)
            outForms.push_back (writePortableSection (held[(size_t) h]));

        if (m == k)
        {
            // In order, unless sections that hold the same stand elsewhere
            // among them (two of one name swapped): each incoming one then
            // pairs with the first held one that holds what it holds, where
            // that holds more of them the same than the order does, and the
            // rest pair in order.
            std::vector<int> byForm (m, -1);
            std::vector<bool> used (k, false);
            size_t sameInOrder = 0, sameByForm = 0;
            for (size_t i = 0; i < m; ++i)
            {
                if (PortableJson::isSameJson (inForms[i], outForms[i]))
                    ++sameInOrder;
                for (size_t j = 0; j < k && byForm[i] < 0; ++j)
                {
                    if (! used[j] && PortableJson::isSameJson (inForms[i], outForms[j]))
                    {
                        byForm[i] = (int) j;
                        used[j] = true;
                        ++sameByForm;
                    }
                }
            }
            if (sameByForm <= sameInOrder)
            {
                for (size_t i = 0; i < m; ++i)
                    pairs[(size_t) in[i]] = out[i];
                return;
            }
            size_t next = 0;
            for (size_t i = 0; i < m; ++i)
            {
                if (byForm[i] < 0)
                {
                    while (used[next])
                        ++next;
                    byForm[i] = (int) next;
                    used[next] = true;
                }
                pairs[(size_t) in[i]] = out[(size_t) byForm[i]];
            }
            return;
        }

        const auto pairScore = [&] (size_t i, size_t j) {
            auto score = 10000;
            if (PortableJson::isSameJson (inForms[i], outForms[j]))
                score += 100;
            if (out[j] == heldSelected && (incomingSelected < 0 || in[i] == incomingSelected))
                score += 1;
            return score;
        };

        // best[i][j]: the best score of in[i..] aligned with out[j..].
        std::vector<std::vector<int>> best (m + 1, std::vector<int> (k + 1, 0));
        for (auto i = m; i-- > 0;)
            for (auto j = k; j-- > 0;)
                best[i][j] = std::max ({ pairScore (i, j) + best[i + 1][j + 1], best[i + 1][j], best[i][j + 1] });

        for (size_t i = 0, j = 0; i < m && j < k;)
        {
            if (best[i][j] == pairScore (i, j) + best[i + 1][j + 1])
                pairs[(size_t) in[i++]] = out[j++];
            else if (best[i][j] == best[i][j + 1])
                ++j; // that held one is gone
            else
                ++i; // that incoming one is new
        }
    }
}

std::vector<int> pairWithHeldSections (const SectionMode::SectionList& held, int heldSelected,
                                       const SectionMode::SectionList& incoming, int incomingSelected)
{
    std::vector<int> pairs (incoming.size(), -1);
    juce::StringArray incomingNames, heldNames;
    for (const auto& section : incoming)
        incomingNames.add (section.name.trim());
    for (const auto& section : held)
        heldNames.add (section.name.trim());

    // A section of a name no held section has, at the place of a held one
    // of a name the incoming list has fewer of: that one renamed. It keeps
    // out of the pairing by name, which would otherwise take it for one of
    // the others of its old name.
    std::vector<bool> renamed (held.size(), false);
    std::map<juce::String, int> spare;
    for (size_t place = 0; place < incoming.size() && place < held.size(); ++place)
    {
        const auto& name = heldNames[(int) place];
        if (heldNames.contains (incomingNames[(int) place]))
            continue;
        if (spare.count (name) == 0)
        {
            int count = 0;
            for (const auto& other : heldNames)
                count += other == name ? 1 : 0;
            for (const auto& other : incomingNames)
                count -= other == name ? 1 : 0;
            spare[name] = count;
        }
        if (spare[name] > 0)
        {
            renamed[place] = true;
            --spare[name];
        }
    }

    std::vector<bool> grouped (incoming.size(), false);
    for (size_t first = 0; first < incoming.size(); ++first)
    {
        if (grouped[first])
            continue;
        const auto name = incomingNames[(int) first];
        std::vector<int> in, out;
        for (auto i = first; i < incoming.size(); ++i)
        {
            if (incomingNames[(int) i] == name)
            {
                in.push_back ((int) i);
                grouped[i] = true;
            }
        }
        for (size_t h = 0; h < held.size(); ++h)
            if (heldNames[(int) h] == name && ! renamed[h])
                out.push_back ((int) h);
        pairInOrder (in, out, incoming, held, incomingSelected, heldSelected, pairs);
    }

    std::vector<bool> taken (held.size(), false);
    for (const auto h : pairs)
        if (h >= 0)
            taken[(size_t) h] = true;
    for (size_t place = 0; place < incoming.size() && place < held.size(); ++place)
        if (pairs[place] < 0 && ! taken[place] && (renamed[place] || ! incomingNames.contains (heldNames[(int) place])))
            pairs[place] = (int) place;
    return pairs;
}

int portableTempoNumber (const juce::String& suggestedBpm)
{
    return PortableJson::leadingInteger (suggestedBpm.replace (" BPM", "").trim());
}

juce::var writePortableSection (const SectionData& section)
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);

    object->setProperty ("name", section.name);

    if (section.progression.isNotEmpty())
        object->setProperty ("progression", section.progression);

    if (const auto scale = portableScale (section); scale.isNotEmpty())
        object->setProperty ("scale", scale);

    if (const auto bpm = portableTempoNumber (section.suggestedBpm); bpm > 0)
        object->setProperty ("bpm", bpm);

    object->setProperty ("bass_voicing", section.bassVoicing);
    object->setProperty ("body_voicing", section.bodyVoicing);
    object->setProperty ("shimmer_voicing", section.shimmerVoicing);

    auto* arrangement = new juce::DynamicObject();
    const auto shimmerMode = SectionMode::shimmerFlagsToMode (section.arrangeShimmerTopNoteEnabled, section.arrangeShimmerColorNotesEnabled);

    arrangement->setProperty ("bass_octave", portableLayerOctave (section.bassOctave, section.baseOctave));
    arrangement->setProperty ("body_octave", portableLayerOctave (section.bodyOctave, section.baseOctave));
    if (shimmerMode != SectionMode::shimmerOff)
        arrangement->setProperty ("shimmer_octave", portableLayerOctave (section.shimmerOctave, section.baseOctave));
    arrangement->setProperty ("bass_legato", section.arrangeBassLegato);
    arrangement->setProperty ("body_legato", section.arrangeBodyLegato);
    arrangement->setProperty ("shimmer_legato", section.arrangeShimmerLegato);
    arrangement->setProperty ("bass_add_octave", section.arrangeBassAddOctave);
    arrangement->setProperty ("bass_add_fifth", section.arrangeBassAddFifth);
    arrangement->setProperty ("body_add_root", section.arrangeBodyAddRoot);
    arrangement->setProperty ("body_add_fifth", section.arrangeBodyAddFifth);
    arrangement->setProperty ("body_with_shimmer", section.arrangeBodyWithShimmer);
    arrangement->setProperty ("shimmer_mode", SectionMode::shimmerModeNames()[shimmerMode]);

    object->setProperty ("arrangement", juce::var (arrangement));
    return result;
}

bool readPortableSection (const juce::var& json, SectionData& section, juce::String& error)
{
    auto* object = PortableJson::getObject (json);
    if (object == nullptr)
    {
        error = "Section must be an object.";
        return false;
    }

    if (object->hasProperty ("name"))
        section.name = object->getProperty ("name").toString();

    if (object->hasProperty ("progression"))
        section.progression = object->getProperty ("progression").toString().trim();

    if (object->hasProperty ("scale"))
        readScale (object->getProperty ("scale").toString(), section);

    if (object->hasProperty ("bpm"))
        if (const auto bpm = PortableJson::toInteger (object->getProperty ("bpm")); bpm > 0)
            section.suggestedBpm = juce::String (bpm) + " BPM";

    if (! PortableJson::readVoicingKeys (json, section.voicing, section.bassVoicing, section.bodyVoicing, section.shimmerVoicing, error))
        return false;

    auto* arrangement = PortableJson::getObject (object->getProperty ("arrangement"));
    if (arrangement == nullptr)
        return true;

    readArrangement (*arrangement, section);

    if (arrangement->hasProperty ("shimmer_mode")
        && ! PortableJson::readShimmerMode (arrangement->getProperty ("shimmer_mode"),
                                            section.arrangeShimmerTopNoteEnabled,
                                            section.arrangeShimmerColorNotesEnabled, error))
        return false;

    // Clamped to what the compile handles: a written section never goes past
    // -4..4, but other writers may.
    for (const auto& [key, field] : octaveKeys)
        if (arrangement->hasProperty (key))
            section.*field = clampLayerOctave (PortableJson::toInteger (arrangement->getProperty (key)));

    return true;
}

bool readSectionsValue (const juce::var& document, SectionMode::SectionList& sections, juce::String& error,
                        const SectionData& base)
{
    if (document.isVoid() || document.isUndefined())
    {
        error = "Invalid JSON syntax.";
        return false;
    }

    if (! document.isObject() || document.isArray())
    {
        error = "Root JSON must be an object.";
        return false;
    }

    auto* root = document.getDynamicObject();
    if (root == nullptr)
    {
        error = "Failed to parse object.";
        return false;
    }

    const auto* entries = root->getProperty ("sections").getArray();
    if (entries == nullptr)
    {
        error = "Missing or invalid 'sections' array.";
        return false;
    }

    SectionMode::SectionList read;
    const auto count = juce::jmin (entries->size(), maxPortableSections);
    read.reserve ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = entries->getReference (i);
        if (PortableJson::getObject (entry) == nullptr)
        {
            error = "Section array must contain objects.";
            return false;
        }

        auto section = base;
        if (! readPortableSection (entry, section, error))
            return false;
        read.push_back (std::move (section));
    }

    sections = std::move (read);
    return true;
}

bool readSectionsDocument (const juce::String& json, SectionMode::SectionList& sections, juce::String& error,
                           const SectionData& base)
{
    juce::var value;
    if (PortableJson::parseDocument (json, value).failed())
    {
        error = "Invalid JSON syntax.";
        return false;
    }

    return readSectionsValue (value, sections, error, base);
}

} // namespace marovane
