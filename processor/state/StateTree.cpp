// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/state/StateTree.h"
#include "processor/sync/InstanceSyncMode.h"
#include "engine/records/NameLists.h"
#include "processor/exchange/PortableJson.h"
#include "kit/text/Utf8.h"

#include <algorithm>
#include <cstring>

using marovane::PersistentState;
using SectionMode::SectionData;

namespace marovane::StateTree
{

const juce::Identifier rootType { "MarovaneState" };
const juce::Identifier persistentStateType { "PersistentState" };

namespace
{
    const juce::Identifier sectionsType { "Sections" };
    const juce::Identifier sectionChainType { "SectionChain" };
    const juce::Identifier sectionType { "Section" };
    const juce::Identifier preFollowerType { "PreFollowerState" };

    // Property keys of the trees, made once: an identifier made from text
    // looks the text up in a shared pool each time.
    namespace key
    {
        const juce::Identifier arrangeBassAddFifth { "arrangeBassAddFifth" };
        const juce::Identifier arrangeBassAddOctave { "arrangeBassAddOctave" };
        const juce::Identifier arrangeBassLegato { "arrangeBassLegato" };
        const juce::Identifier arrangeBassNoFifth { "arrangeBassNoFifth" };
        const juce::Identifier arrangeBodyAddFifth { "arrangeBodyAddFifth" };
        const juce::Identifier arrangeBodyAddRoot { "arrangeBodyAddRoot" };
        const juce::Identifier arrangeBodyLegato { "arrangeBodyLegato" };
        const juce::Identifier arrangeBodyNoRootFifth { "arrangeBodyNoRootFifth" };
        const juce::Identifier arrangeBodyWithShimmer { "arrangeBodyWithShimmer" };
        const juce::Identifier arrangeShimmerColorEnabled { "arrangeShimmerColorEnabled" };
        const juce::Identifier arrangeShimmerColorExtensionsOnly { "arrangeShimmerColorExtensionsOnly" };
        const juce::Identifier arrangeShimmerColorNotesEnabled { "arrangeShimmerColorNotesEnabled" };
        const juce::Identifier arrangeShimmerLegato { "arrangeShimmerLegato" };
        const juce::Identifier arrangeShimmerTopNoteEnabled { "arrangeShimmerTopNoteEnabled" };
        const juce::Identifier baseOctave { "baseOctave" };
        const juce::Identifier bassLegato { "bassLegato" };
        const juce::Identifier bassMotion { "bassMotion" };
        const juce::Identifier bassMotionMode { "bassMotionMode" };
        const juce::Identifier bassOctave { "bassOctave" };
        const juce::Identifier bassVoicing { "bassVoicing" };
        const juce::Identifier bodyLegato { "bodyLegato" };
        const juce::Identifier bodyOctave { "bodyOctave" };
        const juce::Identifier bodyVoicing { "bodyVoicing" };
        const juce::Identifier currentRootKey { "currentRootKey" };
        const juce::Identifier currentScaleName { "currentScaleName" };
        const juce::Identifier currentSuggestedBpm { "currentSuggestedBpm" };
        const juce::Identifier defaultDuration { "defaultDuration" };
        const juce::Identifier inversionType { "inversionType" };
        const juce::Identifier jsonPayload { "jsonPayload" };
        const juce::Identifier locked { "locked" };
        const juce::Identifier moodBars { "moodBars" };
        const juce::Identifier moodChromaticMediant { "moodChromaticMediant" };
        const juce::Identifier moodFifthOfFifth { "moodFifthOfFifth" };
        const juce::Identifier moodId { "moodId" };
        const juce::Identifier moodKeyId { "moodKeyId" };
        const juce::Identifier moodSlashChords { "moodSlashChords" };
        const juce::Identifier moodTritone { "moodTritone" };
        const juce::Identifier moodVisible { "moodVisible" };
        const juce::Identifier name { "name" };
        const juce::Identifier outputLayerMode { "outputLayerMode" };
        const juce::Identifier progression { "progression" };
        const juce::Identifier rootKey { "rootKey" };
        const juce::Identifier scale { "scale" };
        const juce::Identifier selectedArrangementVoiceTab { "selectedArrangementVoiceTab" };
        const juce::Identifier selectedSectionViewIndex { "selectedSectionViewIndex" };
        const juce::Identifier shimmerLegato { "shimmerLegato" };
        const juce::Identifier shimmerOctave { "shimmerOctave" };
        const juce::Identifier shimmerVoicing { "shimmerVoicing" };
        const juce::Identifier subOctave { "subOctave" };
        const juce::Identifier subOctaveBass { "subOctaveBass" };
        const juce::Identifier suggestedBpm { "suggestedBpm" };
        const juce::Identifier syncInstanceId { "syncInstanceId" };
        const juce::Identifier syncMode { "syncMode" };
        const juce::Identifier voicing { "voicing" };
    }

    // Uniform read access to tree properties and XML attributes.
    struct TreeSource
    {
        const juce::ValueTree& tree;
        bool has (const juce::Identifier& key) const { return tree.hasProperty (key); }
        juce::var get (const juce::Identifier& key) const { return tree.getProperty (key); }
    };

    struct XmlSource
    {
        const juce::XmlElement& xml;
        bool has (const juce::Identifier& key) const { return xml.hasAttribute (key); }
        juce::var get (const juce::Identifier& key) const { return xml.getStringAttribute (key); }
    };

    template <typename Source>
    juce::String readText (const Source& source, const juce::Identifier& key, const juce::String& fallback)
    {
        return source.has (key) ? source.get (key).toString() : fallback;
    }

    // Integer text of any size reads without overflow: values saturate at
    // the int range (JUCE's own reader negates past the 64-bit range).
    int toInt (const juce::var& value)
    {
        if (value.isString())
            return PortableJson::leadingInteger (value.toString());
        if (value.isDouble())
        {
            const auto d = (double) value;
            if (! std::isfinite (d))
                return 0;
            return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
        }
        return (int) value;
    }

    template <typename Source>
    int readInt (const Source& source, const juce::Identifier& key, int fallback)
    {
        return source.has (key) ? toInt (source.get (key)) : fallback;
    }

    template <typename Source>
    bool readBool (const Source& source, const juce::Identifier& key, bool fallback)
    {
        return source.has (key) ? (bool) source.get (key) : fallback;
    }

    // The arrangement switches with the keys that older versions wrote.
    struct ArrangementFlags
    {
        bool bassAddOctave, bassAddFifth, bodyAddRoot, bodyAddFifth, shimmerTopNote, shimmerColourNotes;
    };

    template <typename Source>
    void readOldArrangementKeys (const Source& source, ArrangementFlags& flags)
    {
        if (! source.has (key::arrangeBassAddFifth) && source.has (key::arrangeBassNoFifth))
            flags.bassAddFifth = ! readBool (source, key::arrangeBassNoFifth, false);

        if (source.has (key::arrangeBodyNoRootFifth))
        {
            const auto noRootFifth = readBool (source, key::arrangeBodyNoRootFifth, false);
            if (! source.has (key::arrangeBodyAddRoot))
                flags.bodyAddRoot = ! noRootFifth;
            if (! source.has (key::arrangeBodyAddFifth))
                flags.bodyAddFifth = ! noRootFifth;
        }

        if (! source.has (key::arrangeShimmerTopNoteEnabled) && ! source.has (key::arrangeShimmerColorNotesEnabled)
            && source.has (key::arrangeShimmerColorEnabled))
        {
            const auto colour = readBool (source, key::arrangeShimmerColorEnabled, false);
            const auto extensionsOnly = readBool (source, key::arrangeShimmerColorExtensionsOnly, false);
            flags.shimmerTopNote = colour && ! extensionsOnly;
            flags.shimmerColourNotes = colour && extensionsOnly;
        }
    }

    template <typename Source, typename Record>
    void readArrangement (const Source& source, const juce::Identifier& oldSubOctaveKey, Record& record)
    {
        ArrangementFlags flags;
        flags.bassAddOctave = readBool (source, key::arrangeBassAddOctave, readBool (source, oldSubOctaveKey, false));
        flags.bassAddFifth = readBool (source, key::arrangeBassAddFifth, false);
        flags.bodyAddRoot = readBool (source, key::arrangeBodyAddRoot, true);
        flags.bodyAddFifth = readBool (source, key::arrangeBodyAddFifth, true);
        flags.shimmerTopNote = readBool (source, key::arrangeShimmerTopNoteEnabled, false);
        flags.shimmerColourNotes = readBool (source, key::arrangeShimmerColorNotesEnabled, false);
        readOldArrangementKeys (source, flags);

        record.arrangeBassAddOctave = flags.bassAddOctave;
        record.arrangeBassAddFifth = flags.bassAddFifth;
        record.arrangeBodyAddRoot = flags.bodyAddRoot;
        record.arrangeBodyAddFifth = flags.bodyAddFifth;
        record.arrangeBodyWithShimmer = readBool (source, key::arrangeBodyWithShimmer, false);
        record.arrangeShimmerTopNoteEnabled = flags.shimmerTopNote;
        record.arrangeShimmerColorNotesEnabled = flags.shimmerColourNotes;
    }

    int clampLayerOctave (int value) { return juce::jlimit (marovane::minLayerOctave, marovane::maxLayerOctave, value); }
    int clampBaseOctave (int value)  { return juce::jlimit (marovane::minBaseOctave, marovane::maxBaseOctave, value); }
    int mapOutputLayerMode (int value) { return juce::isPositiveAndNotGreaterThan (value, 6) ? value : 0; }
    int mapArrangementTab (int value)  { return juce::isPositiveAndNotGreaterThan (value, 2) ? value : 1; }

    int clampSelection (int value, size_t sectionCount)
    {
        if (value < -1)
            return -1;
        return juce::jmin (value, (int) sectionCount - 1);
    }

    template <typename Record>
    void writeArrangement (juce::ValueTree& tree, const Record& record)
    {
        tree.setProperty (key::arrangeBassAddOctave, record.arrangeBassAddOctave, nullptr);
        tree.setProperty (key::arrangeBassAddFifth, record.arrangeBassAddFifth, nullptr);
        tree.setProperty (key::arrangeBodyAddRoot, record.arrangeBodyAddRoot, nullptr);
        tree.setProperty (key::arrangeBodyAddFifth, record.arrangeBodyAddFifth, nullptr);
        tree.setProperty (key::arrangeBodyWithShimmer, record.arrangeBodyWithShimmer, nullptr);
        tree.setProperty (key::arrangeShimmerTopNoteEnabled, record.arrangeShimmerTopNoteEnabled, nullptr);
        tree.setProperty (key::arrangeShimmerColorNotesEnabled, record.arrangeShimmerColorNotesEnabled, nullptr);
    }
}

juce::ValueTree writeSectionTree (const SectionData& section)
{
    juce::ValueTree tree (sectionType);
    tree.setProperty (key::name, section.name, nullptr);
    tree.setProperty (key::progression, section.progression, nullptr);
    tree.setProperty (key::voicing, section.bodyVoicing, nullptr);
    tree.setProperty (key::bassVoicing, section.bassVoicing, nullptr);
    tree.setProperty (key::bodyVoicing, section.bodyVoicing, nullptr);
    tree.setProperty (key::shimmerVoicing, section.shimmerVoicing, nullptr);
    tree.setProperty (key::bassMotion, section.bassMotion, nullptr);
    tree.setProperty (key::baseOctave, section.baseOctave, nullptr);
    tree.setProperty (key::arrangeBassLegato, section.arrangeBassLegato, nullptr);
    tree.setProperty (key::arrangeBodyLegato, section.arrangeBodyLegato, nullptr);
    tree.setProperty (key::arrangeShimmerLegato, section.arrangeShimmerLegato, nullptr);
    writeArrangement (tree, section);
    tree.setProperty (key::bassOctave, section.bassOctave, nullptr);
    tree.setProperty (key::bodyOctave, section.bodyOctave, nullptr);
    tree.setProperty (key::shimmerOctave, section.shimmerOctave, nullptr);
    tree.setProperty (key::scale, section.scale, nullptr);
    tree.setProperty (key::rootKey, section.rootKey, nullptr);
    tree.setProperty (key::suggestedBpm, section.suggestedBpm, nullptr);
    return tree;
}

SectionData readSectionTree (const juce::ValueTree& tree)
{
    SectionData section;
    const TreeSource source { tree };

    section.name = readText (source, key::name, section.name);
    section.progression = readText (source, key::progression, {});
    const auto voicing = readText (source, key::voicing, section.voicing);
    section.bassVoicing = readText (source, key::bassVoicing, voicing);
    section.bodyVoicing = readText (source, key::bodyVoicing, voicing);
    section.shimmerVoicing = readText (source, key::shimmerVoicing, voicing);
    section.voicing = section.bodyVoicing;
    section.bassMotion = readText (source, key::bassMotion, section.bassMotion);
    section.baseOctave = clampBaseOctave (readInt (source, key::baseOctave, section.baseOctave));
    section.arrangeBassLegato = readBool (source, key::arrangeBassLegato, false);
    section.arrangeBodyLegato = readBool (source, key::arrangeBodyLegato, true);
    section.arrangeShimmerLegato = readBool (source, key::arrangeShimmerLegato, true);
    readArrangement (source, key::subOctave, section);
    section.bassOctave = clampLayerOctave (readInt (source, key::bassOctave, 0));
    section.bodyOctave = clampLayerOctave (readInt (source, key::bodyOctave, 0));
    section.shimmerOctave = clampLayerOctave (readInt (source, key::shimmerOctave, 1));
    section.scale = readText (source, key::scale, {});
    section.rootKey = readText (source, key::rootKey, {});
    section.suggestedBpm = readText (source, key::suggestedBpm, {});
    return section;
}

juce::ValueTree makePersistentStateTree (const PersistentState& state)
{
    juce::ValueTree tree (persistentStateType);
    tree.setProperty (key::progression, state.progression, nullptr);
    tree.setProperty (key::inversionType, state.bodyVoicing, nullptr);
    tree.setProperty (key::bassVoicing, state.bassVoicing, nullptr);
    tree.setProperty (key::bodyVoicing, state.bodyVoicing, nullptr);
    tree.setProperty (key::shimmerVoicing, state.shimmerVoicing, nullptr);
    tree.setProperty (key::bassMotion, state.bassMotion, nullptr);
    tree.setProperty (key::baseOctave, state.baseOctave, nullptr);
    tree.setProperty (key::defaultDuration, state.defaultDuration, nullptr);
    tree.setProperty (key::locked, state.locked, nullptr);
    writeArrangement (tree, state);
    tree.setProperty (key::bassOctave, state.bassOctave, nullptr);
    tree.setProperty (key::bodyOctave, state.bodyOctave, nullptr);
    tree.setProperty (key::shimmerOctave, state.shimmerOctave, nullptr);
    tree.setProperty (key::outputLayerMode, state.outputLayerMode, nullptr);
    tree.setProperty (key::selectedArrangementVoiceTab, state.selectedArrangementVoiceTab, nullptr);
    tree.setProperty (key::bassLegato, state.bassLegato, nullptr);
    tree.setProperty (key::bodyLegato, state.bodyLegato, nullptr);
    tree.setProperty (key::shimmerLegato, state.shimmerLegato, nullptr);
    tree.setProperty (key::moodVisible, state.moodVisible, nullptr);
    tree.setProperty (key::moodId, state.moodId, nullptr);
    tree.setProperty (key::moodKeyId, state.moodKeyId, nullptr);
    tree.setProperty (key::moodFifthOfFifth, state.moodFifthOfFifth, nullptr);
    tree.setProperty (key::moodTritone, state.moodTritone, nullptr);
    tree.setProperty (key::moodChromaticMediant, state.moodChromaticMediant, nullptr);
    tree.setProperty (key::moodSlashChords, state.moodSlashChords, nullptr);
    tree.setProperty (key::moodBars, state.moodBars, nullptr);
    tree.setProperty (key::currentScaleName, state.currentScaleName, nullptr);
    tree.setProperty (key::currentRootKey, state.currentRootKey, nullptr);
    tree.setProperty (key::currentSuggestedBpm, state.currentSuggestedBpm, nullptr);
    tree.setProperty (key::selectedSectionViewIndex, state.selectedSectionViewIndex, nullptr);
    tree.setProperty (key::syncMode, state.syncMode, nullptr);
    tree.setProperty (key::syncInstanceId, state.syncInstanceId, nullptr);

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
    for (int i = root.getNumChildren(); --i >= 0;)
        if (root.getChild (i).hasType (persistentStateType))
            root.removeChild (i, nullptr);
}

void replacePersistentState (juce::ValueTree& root, const PersistentState& state)
{
    removePersistentStates (root);
    root.appendChild (makePersistentStateTree (state), nullptr);
}

juce::ValueTree findPersistentState (const juce::ValueTree& root)
{
    for (int i = root.getNumChildren(); --i >= 0;)
        if (root.getChild (i).hasType (persistentStateType))
            return root.getChild (i);
    return {};
}

PersistentState readPersistentState (const juce::ValueTree& tree, juce::StringArray* dropped)
{
    PersistentState state;
    if (! tree.isValid())
        return state;

    const TreeSource source { tree };
    state.progression = readText (source, key::progression, {});
    const auto inversion = readInt (source, key::inversionType, 2);
    state.bassVoicing = readInt (source, key::bassVoicing, inversion);
    state.bodyVoicing = readInt (source, key::bodyVoicing, inversion);
    state.shimmerVoicing = readInt (source, key::shimmerVoicing, inversion);
    state.inversionType = state.bodyVoicing;
    state.bassMotion = readInt (source, key::bassMotion, 1);
    state.baseOctave = clampBaseOctave (readInt (source, key::baseOctave, 3));
    state.defaultDuration = readText (source, key::defaultDuration, "1");
    state.locked = readBool (source, key::locked, false);
    readArrangement (source, key::subOctaveBass, state);
    state.bassOctave = clampLayerOctave (readInt (source, key::bassOctave, 0));
    state.bodyOctave = clampLayerOctave (readInt (source, key::bodyOctave, 0));
    state.shimmerOctave = clampLayerOctave (readInt (source, key::shimmerOctave, 1));
    state.outputLayerMode = mapOutputLayerMode (readInt (source, key::outputLayerMode, 0));
    state.selectedArrangementVoiceTab = mapArrangementTab (readInt (source, key::selectedArrangementVoiceTab, 1));
    state.bassLegato = readBool (source, key::bassLegato, false);
    state.bodyLegato = readBool (source, key::bodyLegato, true);
    state.shimmerLegato = readBool (source, key::shimmerLegato, true);
    state.moodVisible = readBool (source, key::moodVisible, false);
    state.moodId = readInt (source, key::moodId, 1);
    state.moodKeyId = readInt (source, key::moodKeyId, 1);
    state.moodFifthOfFifth = readBool (source, key::moodFifthOfFifth, false);
    state.moodTritone = readBool (source, key::moodTritone, false);
    state.moodChromaticMediant = readBool (source, key::moodChromaticMediant, false);
    state.moodSlashChords = readBool (source, key::moodSlashChords, true);
    state.moodBars = readInt (source, key::moodBars, 0);
    state.currentScaleName = readText (source, key::currentScaleName, {});
    state.currentRootKey = readText (source, key::currentRootKey, {});
    state.currentSuggestedBpm = readText (source, key::currentSuggestedBpm, {});
    state.syncMode = InstanceSync::toMode (readInt (source, key::syncMode, 0));
    state.syncInstanceId = readText (source, key::syncInstanceId, state.syncInstanceId);

    const auto sections = tree.getChildWithName (sectionsType);
    if (sections.isValid() && sections.getNumChildren() > 0)
    {
        const auto chain = sections.getChild (0);
        for (int i = 0; i < chain.getNumChildren() && i < maxSections; ++i)
            state.sections.push_back (readSectionTree (chain.getChild (i)));
        if (chain.getNumChildren() > maxSections && dropped != nullptr)
            dropped->add ("Kept the first " + juce::String (maxSections) + " of " + juce::String (chain.getNumChildren()) + " sections.");
    }

    state.selectedSectionViewIndex = clampSelection (readInt (source, key::selectedSectionViewIndex, -1), state.sections.size());

    const auto backup = tree.getChildWithName (preFollowerType);
    if (backup.isValid() && backup.getNumChildren() > 0)
        state.preFollowerState = backup.getChild (0).createCopy();

    return state;
}

PersistentState readLegacyXmlState (const juce::XmlElement& xml, const SectionsDocumentReader& sectionsReader,
                                    juce::StringArray* dropped)
{
    PersistentState state;
    const XmlSource source { xml };

    state.progression = readText (source, key::progression, {});
    const auto voicing = readInt (source, key::inversionType, 2);
    state.inversionType = state.bassVoicing = state.bodyVoicing = state.shimmerVoicing = voicing;

    state.bassMotion = readInt (source, key::bassMotionMode, state.bassMotion);
    if (source.has (key::bassMotion))
    {
        const auto index = SectionMode::bassMotionNames().indexOf (readText (source, key::bassMotion, {}), true);
        if (index >= 0)
            state.bassMotion = index;
    }

    state.baseOctave = clampBaseOctave (readInt (source, key::baseOctave, 3));
    state.defaultDuration = readText (source, key::defaultDuration, "1");
    state.locked = readBool (source, key::locked, false);
    state.moodVisible = readBool (source, key::moodVisible, false);
    state.moodId = readInt (source, key::moodId, 1);
    state.moodKeyId = readInt (source, key::moodKeyId, 1);
    readArrangement (source, key::subOctaveBass, state);
    state.bassOctave = clampLayerOctave (readInt (source, key::bassOctave, 0));
    state.bodyOctave = clampLayerOctave (readInt (source, key::bodyOctave, 0));
    state.shimmerOctave = clampLayerOctave (readInt (source, key::shimmerOctave, 1));
    state.outputLayerMode = mapOutputLayerMode (readInt (source, key::outputLayerMode, 0));
    state.moodFifthOfFifth = readBool (source, key::moodFifthOfFifth, false);
    state.moodTritone = readBool (source, key::moodTritone, false);
    state.moodChromaticMediant = readBool (source, key::moodChromaticMediant, false);
    state.moodSlashChords = readBool (source, key::moodSlashChords, true);
    state.currentScaleName = readText (source, key::currentScaleName, {});
    state.currentRootKey = readText (source, key::currentRootKey, {});
    state.currentSuggestedBpm = readText (source, key::currentSuggestedBpm, {});

    if (auto* chain = xml.getChildByName (sectionChainType); chain != nullptr && sectionsReader != nullptr)
    {
        SectionMode::SectionList sections;
        juce::String error;
        if (sectionsReader (chain->getStringAttribute (key::jsonPayload), sections, error))
        {
            auto lines = marovane::limitSections (sections);
            if (dropped != nullptr)
                dropped->addArray (lines);
            state.sections = std::move (sections);
        }
    }

    state.selectedSectionViewIndex = clampSelection (readInt (source, key::selectedSectionViewIndex, -1), state.sections.size());
    return state;
}

//==============================================================================
namespace
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;   // the framework's binary XML block

    bool startsWith (const std::string& text, size_t at, const char* prefix)
    {
        return text.compare (at, std::strlen (prefix), prefix) == 0;
    }

    // Whether every "&" starts a whole character reference: a named one of
    // XML's five or a number. The framework's reader steps past the end of
    // the text after a numeric reference that is cut short.
    bool referencesAreWhole (const std::string& text)
    {
        for (auto at = text.find ('&'); at != std::string::npos; at = text.find ('&', at + 1))
        {
            const auto end = text.find (';', at);
            if (end == std::string::npos || end - at > 12)
                return false;
            const auto name = juce::String (text.substr (at + 1, end - at - 1));
            const auto isNamed = name == "amp" || name == "quot" || name == "apos" || name == "lt" || name == "gt";
            const auto isDecimal = name.length() >= 2 && name[0] == '#' && name.substring (1).containsOnly ("0123456789");
            const auto isHex = name.length() >= 3 && name.startsWith ("#x") && name.substring (2).containsOnly ("0123456789abcdefABCDEF");
            if (! (isNamed || isDecimal || isHex))
                return false;
        }
        return true;
    }

    // Walks the markup of the text without parsing it: refuses a document
    // type declaration, a processing instruction after the XML declaration
    // (the framework's reader loops forever on one that stands before text
    // inside an element), element nesting deeper than the bound and broken
    // character references. Quoted attribute values, comments and CDATA are
    // stepped over; text that ends inside one is left to the parser, which
    // fails on it.
    juce::String checkMarkup (const std::string& text, int maxDepth)
    {
        // First wherever they stand (a "<" cannot be part of a well-formed
        // attribute value or text, and the framework's reader finds them in
        // broken markup too): processing instructions after the declaration,
        // and "<!" that opens neither a comment nor CDATA.
        const auto start = text.find_first_not_of (" \t\r\n");
        const auto declarationEnd = start != std::string::npos && startsWith (text, start, "<?xml ") ? text.find ("?>") : std::string::npos;
        for (auto at = text.find ("<?"); at != std::string::npos; at = text.find ("<?", at + 2))
            if (declarationEnd == std::string::npos || at > declarationEnd)
                return "it holds a processing instruction";
        for (auto at = text.find ("<!"); at != std::string::npos; at = text.find ("<!", at + 2))
            if (! startsWith (text, at, "<!--") && ! startsWith (text, at, "<![CDATA["))
                return "it declares a document type";

        int depth = 0;
        for (size_t i = text.find ('<'); i != std::string::npos; i = text.find ('<', i))
        {
            const auto skipTo = [&] (const char* end)
            {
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
                // An element's start tag: find its end outside quotes.
                char quote = 0;
                size_t j = i + 1;
                for (; j < text.size(); ++j)
                {
                    const auto c = text[j];
                    if (quote != 0)
                        quote = c == quote ? 0 : quote;
                    else if (c == '"' || c == '\'')
                        quote = c;
                    else if (c == '>')
                        break;
                }
                if (j >= text.size())
                    break;
                if (text[j - 1] != '/' && ++depth > maxDepth)
                    return "its elements nest deeper than " + juce::String (maxDepth) + " levels";
                i = j + 1;
            }
        }
        // Broken markup may nest deeper for the framework's reader than this
        // walk can tell; every element it reads starts with a "<", so their
        // number bounds its recursion whatever it makes of the text.
        if (std::count (text.begin(), text.end(), '<') > maxChunkElements)
            return "it holds more than " + juce::String (maxChunkElements) + " elements";
        if (! referencesAreWhole (text))
            return "it holds a broken character reference";
        return {};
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
    length = (std::size_t) (std::find (text, text + length, '\0') - text);   // a string ends at its first zero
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
    problem = checkMarkup (wellFormed, maxChunkDepth);
    if (problem.isNotEmpty())
        return {};

    auto xml = juce::parseXML (juce::String::fromUTF8 (wellFormed.data(), (int) wellFormed.size()));
    if (xml == nullptr)
        problem = "it is not well-formed XML";
    return xml;
}

} // namespace marovane::StateTree
