// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/state/StateTree.h"
#include "processor/state/StateStore.h"
#include "engine/theory/NumberText.h"
#include "engine/records/NameLists.h"

#include <algorithm>

namespace marovane::StateTree
{

using SectionMode::SectionData;

// The type names that mark the saved trees.
const juce::Identifier rootType { "MarovaneState" };
const juce::Identifier persistentStateType { "PersistentState" };

namespace
{
    // A saved state nests as PersistentState > Sections > SectionChain > Section. PreFollowerState
    // holds one copied tree.
    const juce::Identifier sectionsType { "Sections" };
    const juce::Identifier sectionChainType { "SectionChain" };
    const juce::Identifier sectionType { "Section" };
    const juce::Identifier preFollowerType { "PreFollowerState" };

    // Keys that only older versions wrote.
    namespace oldKey
    {
        // None of these keys is ever written back; only the readers below look at them, as
        // fallbacks for records without today's keys.
        const juce::Identifier arrangeBassNoFifth { "arrangeBassNoFifth" };
        const juce::Identifier arrangeBodyNoRootFifth { "arrangeBodyNoRootFifth" };
        const juce::Identifier arrangeShimmerColorEnabled { "arrangeShimmerColorEnabled" };
        const juce::Identifier arrangeShimmerColorExtensionsOnly { "arrangeShimmerColorExtensionsOnly" };
        const juce::Identifier bassMotionMode { "bassMotionMode" };
        const juce::Identifier jsonPayload { "jsonPayload" };
        const juce::Identifier subOctave { "subOctave" };         // a section's bass octave switch
        const juce::Identifier subOctaveBass { "subOctaveBass" }; // the state's
    }

    // Uniform read access to tree properties and XML attributes.
    struct TreeSource
    {
        // The source holds a reference, so it must not outlive the tree it reads.
        const juce::ValueTree& tree;
        bool has (const juce::Identifier& key) const { return tree.hasProperty (key); }
        juce::var get (const juce::Identifier& key) const { return tree.getProperty (key); }
    };

    // Attributes come back as text, so fromVar turns each value from a string into the field's
    // type.
    struct XmlSource
    {
        const juce::XmlElement& xml;
        bool has (const juce::Identifier& key) const { return xml.hasAttribute (key); }
        juce::var get (const juce::Identifier& key) const { return xml.getStringAttribute (key); }
    };

    // Integers go through toInteger, bools through the var's conversion, and every other type
    // through the value's text.
    template <typename T>
    T fromVar (const juce::var& value)
    {
        if constexpr (std::is_same_v<T, int>)
            return toInteger (value); // any size of number text reads without overflow
        else if constexpr (std::is_same_v<T, bool>)
            return (bool) value;
        else
            return value.toString();
    }

    template <typename Source, typename T>
    bool has (const Source& source, const T& field)
    {
        // A field is present when the source holds its key.
        return source.has (juce::Identifier (field.key));
    }

    // A present key replaces the record's value (within the field's range);
    // an absent one leaves it.
    template <typename Source, typename Record, typename T>
    void readField (const Source& source, const Field<Record, T>& field, Record& record)
    {
        // The value is normalised into the field's range before it is stored.
        const juce::Identifier key (field.key);
        if (source.has (key))
            record.*field.member = field.normalise (fromVar<T> (source.get (key)));
    }

    template <typename Source, typename Record, typename Table>
    void readFields (const Source& source, const Table& table, Record& record)
    {
        // Each field of the table is read in turn; keys the source lacks keep the record's current
        // value.
        forEachField (table, [&] (const auto& field) { readField (source, field, record); });
    }

    template <typename Record, typename Table>
    void writeFields (juce::ValueTree& tree, const Table& table, const Record& record)
    {
        // Every field is written, defaults included. A null undo manager means the writes cannot
        // be undone.
        forEachField (table, [&] (const auto& field) { tree.setProperty (field.key, juce::var (field.valueToWrite (record)), nullptr); });
    }

    template <typename Source>
    bool readBool (const Source& source, const juce::Identifier& key, bool fallback)
    {
        return source.has (key) ? (bool) source.get (key) : fallback;
    }

    // The arrangement switches of records written before they had their
    // present keys: a key of today's always wins.
    template <typename Source, typename Record, typename Fields>
    void readOldArrangementKeys (const Source& source, const juce::Identifier& oldBassOctaveKey, const Fields& fields, Record& record)
    {
        // The binding needs the arrangement table to hold exactly these seven fields in this
        // order. Only bodyWithShimmer has no old key.
        const auto& [bassAddOctave, bassAddFifth, bodyAddRoot, bodyAddFifth, bodyWithShimmer, topNote, colourNotes] = fields;
        juce::ignoreUnused (bodyWithShimmer);

        // The old bass octave key differs by record: subOctave for a section, subOctaveBass for
        // the whole state.
        if (! has (source, bassAddOctave) && source.has (oldBassOctaveKey))
            record.*bassAddOctave.member = readBool (source, oldBassOctaveKey, false);

        // The old key has the opposite meaning, so "no fifth" true becomes "add fifth" false.
        if (! has (source, bassAddFifth) && source.has (oldKey::arrangeBassNoFifth))
            record.*bassAddFifth.member = ! readBool (source, oldKey::arrangeBassNoFifth, false);

        // One old switch stands for two of today's, and each is set only where its own key is
        // absent.
        if (source.has (oldKey::arrangeBodyNoRootFifth))
        {
            const auto noRootFifth = readBool (source, oldKey::arrangeBodyNoRootFifth, false);
            if (! has (source, bodyAddRoot))
                record.*bodyAddRoot.member = ! noRootFifth;
            if (! has (source, bodyAddFifth))
                record.*bodyAddFifth.member = ! noRootFifth;
        }

        // The two old colour switches map onto two new ones. Enabled without "extensions only"
        // gives topNote, enabled with it gives colourNotes, and disabled gives neither. This runs
        // only when neither new key is present.
        if (! has (source, topNote) && ! has (source, colourNotes) && source.has (oldKey::arrangeShimmerColorEnabled))
        {
            const auto colour = readBool (source, oldKey::arrangeShimmerColorEnabled, false);
            const auto extensionsOnly = readBool (source, oldKey::arrangeShimmerColorExtensionsOnly, false);
            record.*topNote.member = colour && ! extensionsOnly;
            record.*colourNotes.member = colour && extensionsOnly;
        }
    }

    // The layer voicings fall back to the older single voicing, which then
    // follows the body voicing.
    template <typename Source, typename Record, typename T>
    void readLayerVoicings (const Source& source, const Field<Record, T>& single, const Field<Record, T>& bass,
                            const Field<Record, T>& body, const Field<Record, T>& shimmer, Record& record)
    {
        // The layers must copy the single voicing before it is overwritten. A record holding only
        // a single voicing of 2 ends with all three layers and the single at 2. A record holding a
        // body of 3 and a single of 1 ends with the single at 3.
        for (const auto* layer : { &bass, &body, &shimmer })
            if (! has (source, *layer))
                record.*layer->member = record.*single.member;
        record.*single.member = record.*body.member;
    }
}

juce::ValueTree writeSectionTree (const SectionData& section)
{
    juce::ValueTree tree (sectionType);
    writeFields (tree, SectionFields::all, section);
    return tree;
}

// readFields runs first, so the fallbacks see which of today's keys are present and take the
// single voicing as read.
SectionData readSectionTree (const juce::ValueTree& tree)
{
    namespace F = SectionFields;
    SectionData section;
    const TreeSource source { tree };
    readFields (source, F::all, section);
    readLayerVoicings (source, F::voicing, F::bassVoicing, F::bodyVoicing, F::shimmerVoicing, section);
    readOldArrangementKeys (source, oldKey::subOctave, F::arrangement, section);
    return section;
}

juce::ValueTree makePersistentStateTree (const PersistentState& state)
{
    // Sections are wrapped twice, in a Sections tree holding one SectionChain, and
    // readPersistentState reads that layout back. The pre-follower backup is a deep copy, so later
    // edits to the state's tree do not show in the saved one.
    juce::ValueTree tree (persistentStateType);
    writeFields (tree, StateFields::all, state);

    juce::ValueTree chain (sectionChainType);
    for (const auto& section : state.sections)
        chain.appendChild (writeSectionTree (section), nullptr);
    juce::ValueTree sections (sectionsType);
    sections.appendChild (chain, nullptr);
    tree.appendChild (sections, nullptr);

    if (state.preFollowerState.isValid())
    {
        juce::ValueTree backup (preFollowerType);
        backup.appendChild (state.preFollowerState.createCopy(), nullptr);
        tree.appendChild (backup, nullptr);
    }
    return tree;
}

void removePersistentStates (juce::ValueTree& root)
{
    // Counting down keeps the indices still to visit in place as children are removed. Every
    // matching child goes, not just the first.
    for (int i = root.getNumChildren(); --i >= 0;)
        if (root.getChild (i).hasType (persistentStateType))
            root.removeChild (i, nullptr);
}

void replacePersistentState (juce::ValueTree& root, const PersistentState& state)
{
    // Afterwards the root holds exactly one PersistentState child: the one appended here.
    removePersistentStates (root);
    root.appendChild (makePersistentStateTree (state), nullptr);
}

juce::ValueTree findPersistentState (const juce::ValueTree& root)
{
    // The search runs from the end, so the last matching child wins: the one
    // replacePersistentState appends. With none, an invalid tree is returned.
    for (int i = root.getNumChildren(); --i >= 0;)
        if (root.getChild (i).hasType (persistentStateType))
            return root.getChild (i);
    return {};
}

namespace
{
    // A saved selection within the list names a section; one past it names
    // its last section, whose chords the edited state takes: chords that no
    // section holds are lost then, and the user is told which. True when the
    // selection named a section as saved.
    bool settleSavedSelection (PersistentState& state, juce::StringArray* dropped)
    {
        // With 3 sections: index 1 names a section, so it returns true and keeps 1. Index 3
        // returns false, becomes 2, and reports the progression if no section holds it. Index -1
        // or -5 returns false and becomes -1.
        const auto count = (int) state.sections.size();
        const auto named = juce::isPositiveAndBelow (state.selectedSectionViewIndex, count);

        if (state.selectedSectionViewIndex >= count && count > 0 && dropped != nullptr
            && std::none_of (state.sections.begin(), state.sections.end(),
                             [&] (const SectionMode::SectionData& s) { return s.progression == state.progression; }))
        {
            // Longer progressions are cut to 48 characters, trimmed at the end, and followed by
            // "..." in the message.
            constexpr int shownLength = 48;
            const auto lost = state.progression.length() > shownLength ? state.progression.substring (0, shownLength).trimEnd() + "..."
                                                                       : state.progression;
            dropped->add ("The saved selection names no section: the last one, " + state.sections.back().name.trim()
                          + ", was selected, and its chords replace \"" + lost + "\".");
        }
        state.selectedSectionViewIndex = clampSelection (state.selectedSectionViewIndex, count);
        return named;
    }
} // namespace

PersistentState readPersistentState (const juce::ValueTree& tree, juce::StringArray* dropped)
{
    namespace F = StateFields;
    PersistentState state;
    // An invalid tree gives the default record with no sections.
    if (! tree.isValid())
        return state;

    const TreeSource source { tree };
    readFields (source, F::all, state);
    readLayerVoicings (source, F::inversionType, F::bassVoicing, F::bodyVoicing, F::shimmerVoicing, state);
    readOldArrangementKeys (source, oldKey::subOctaveBass, F::arrangement, state);

    const auto sections = tree.getChildWithName (sectionsType);
    if (sections.isValid() && sections.getNumChildren() > 0)
    {
        // Only the first child of Sections is read as the chain. Past maxSections, the rest are
        // dropped, and the count is reported when a list is given.
        const auto chain = sections.getChild (0);
        for (int i = 0; i < chain.getNumChildren() && i < maxSections; ++i)
            state.sections.push_back (readSectionTree (chain.getChild (i)));
        if (chain.getNumChildren() > maxSections && dropped != nullptr)
            dropped->add ("Kept the first " + juce::String (maxSections) + " of " + juce::String (chain.getNumChildren()) + " sections.");
    }

    // Here the result is not needed, because the current format keeps each section's chords as
    // saved.
    settleSavedSelection (state, dropped);

    const auto backup = tree.getChildWithName (preFollowerType);
    // The backup's first child is copied, so the state owns its own tree.
    if (backup.isValid() && backup.getNumChildren() > 0)
        state.preFollowerState = backup.getChild (0).createCopy();

    return state;
}

PersistentState readLegacyXmlState (const juce::XmlElement& xml, const SectionsDocumentReader& sectionsReader,
                                    juce::StringArray* dropped)
{
    namespace F = StateFields;
    PersistentState state;
    const XmlSource source { xml };

    // The flat format had one voicing for every layer and the bass motion as
    // a number or a name.
    readFields (source, std::tie (F::progression, F::inversionType, F::baseOctave, F::defaultDuration, F::locked, F::moodVisible, F::moodId, F::moodKeyId, F::bassOctave, F::bodyOctave, F::shimmerOctave, F::outputLayerMode, F::moodFifthOfFifth, F::moodTritone, F::moodChromaticMediant, F::moodSlashChords, F::currentScaleName, F::currentRootKey, F::currentSuggestedBpm, F::selectedSectionViewIndex),
                state);
    readFields (source, F::arrangement, state);
    readOldArrangementKeys (source, oldKey::subOctaveBass, F::arrangement, state);
    // Every layer takes the flat format's one voicing.
    state.bassVoicing = state.bodyVoicing = state.shimmerVoicing = state.inversionType;

    // The old numeric key is read first. A bassMotion name then overrides it only when it matches
    // a known name, ignoring case; an unknown name leaves the earlier value.
    if (source.has (oldKey::bassMotionMode))
        state.bassMotion = toInteger (source.get (oldKey::bassMotionMode));
    if (has (source, F::bassMotion))
    {
        const auto index = SectionMode::bassMotionNames().indexOf (source.get (F::bassMotion.key).toString(), true);
        if (index >= 0)
            state.bassMotion = index;
    }

    // Sections are read only when a reader is given. The base gives each entry the element's
    // values for the fields it lacks.
    if (auto* chain = xml.getChildByName (sectionChainType); chain != nullptr && sectionsReader != nullptr)
    {
        // What an entry leaves out is the element's; a name and chords are
        // each entry's own.
        auto base = makeSectionFromState (state);
        base.name = SectionMode::SectionData().name;
        base.progression = {};

        SectionMode::SectionList sections;
        juce::String error;
        if (sectionsReader (chain->getStringAttribute (oldKey::jsonPayload), sections, error, base))
        {
            // Sections replace the state's only when the reader succeeds; on failure the state
            // keeps no sections. The lines from limitSections go to the caller's list.
            auto lines = limitSections (sections);
            if (dropped != nullptr)
                dropped->addArray (lines);
            state.sections = std::move (sections);
        }
    }

    // The edited progression is the selected section's last edit, but only
    // when the selection names one of the sections: past the list it names
    // none, and the last section keeps its own chords, as in the current
    // format.
    if (settleSavedSelection (state, dropped))
        state.sections[(size_t) state.selectedSectionViewIndex].progression = state.progression;
    return state;
}

} // namespace marovane::StateTree
