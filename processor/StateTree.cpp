// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateTree.h"
#include "InstanceSyncMode.h"
#include "NameLists.h"

using marovane::PersistentState;
using SectionMode::SectionData;

namespace StateTree
{

// Type names of the root and the stored record, used outside this namespace.
const juce::Identifier rootType { "MarovaneState" };
const juce::Identifier persistentStateType { "PersistentState" };

namespace
{
    // The section list is stored as Sections, then one SectionChain, then one Section per entry.
    const juce::Identifier sectionsType { "Sections" };
    const juce::Identifier sectionChainType { "SectionChain" };
    const juce::Identifier sectionType { "Section" };
    const juce::Identifier preFollowerType { "PreFollowerState" };

    // Uniform read access to tree properties and XML attributes.
    struct TreeSource
    {
        // Reads typed values straight from the ValueTree.
        const juce::ValueTree& tree;
        bool has (const char* key) const { return tree.hasProperty (key); }
        juce::var get (const char* key) const { return tree.getProperty (key); }
    };

    struct XmlSource
    {
        // XML attributes always arrive as strings, so toInt and the var conversions parse them.
        const juce::XmlElement& xml;
        bool has (const char* key) const { return xml.hasAttribute (key); }
        juce::var get (const char* key) const { return xml.getStringAttribute (key); }
    };

    template <typename Source>
    juce::String readText (const Source& source, const char* key, const juce::String& fallback)
    {
        // A key that is present but empty gives an empty string, not the fallback.
        return source.has (key) ? source.get (key).toString() : fallback;
    }

    // Integer text of any size reads without overflow: values are clamped to
    // the int range first.
    int toInt (const juce::var& value)
    {
        if (value.isString())
        {
            // Text is parsed as a 64-bit number and then clamped, so "9999999999" reads as the int
            // maximum instead of wrapping.
            const auto number = value.toString().trim().getLargeIntValue();
            return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), number);
        }
        if (value.isDouble())
        {
            const auto d = (double) value;
            // NaN and infinity read as 0. Other doubles are clamped and then truncated: 3.9 reads
            // as 3.
            if (! std::isfinite (d))
                return 0;
            return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
        }
        // Ints, bools and other var types use var's own int conversion.
        return (int) value;
    }

    template <typename Source>
    int readInt (const Source& source, const char* key, int fallback)
    {
        return source.has (key) ? toInt (source.get (key)) : fallback;
    }

    template <typename Source>
    bool readBool (const Source& source, const char* key, bool fallback)
    {
        // A missing key gives the fallback. A present key goes through var's bool conversion,
        // which includes text from XML.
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
        // The old key held the inverse. arrangeBassNoFifth true, with no new key, gives
        // bassAddFifth false.
        if (! source.has ("arrangeBassAddFifth") && source.has ("arrangeBassNoFifth"))
            flags.bassAddFifth = ! readBool (source, "arrangeBassNoFifth", false);

        if (source.has ("arrangeBodyNoRootFifth"))
        {
            // One old switch covered both root and fifth. Each is inverted from it unless its own
            // new key is present.
            const auto noRootFifth = readBool (source, "arrangeBodyNoRootFifth", false);
            if (! source.has ("arrangeBodyAddRoot"))
                flags.bodyAddRoot = ! noRootFifth;
            if (! source.has ("arrangeBodyAddFifth"))
                flags.bodyAddFifth = ! noRootFifth;
        }

        // The old pair is read only when neither new key exists. Colour on with extensions off
        // gives the top note. Colour on with extensions on gives colour notes. Colour off gives
        // neither.
        if (! source.has ("arrangeShimmerTopNoteEnabled") && ! source.has ("arrangeShimmerColorNotesEnabled")
            && source.has ("arrangeShimmerColorEnabled"))
        {
            const auto colour = readBool (source, "arrangeShimmerColorEnabled", false);
            const auto extensionsOnly = readBool (source, "arrangeShimmerColorExtensionsOnly", false);
            flags.shimmerTopNote = colour && ! extensionsOnly;
            flags.shimmerColourNotes = colour && extensionsOnly;
        }
    }

    // New keys are read first, each with its default; the old keys can only override values whose
    // new key is absent.
    template <typename Source, typename Record>
    void readArrangement (const Source& source, const char* oldSubOctaveKey, Record& record)
    {
        ArrangementFlags flags;
        // The old sub-octave key is the fallback, and its name differs: "subOctave" in sections
        // and "subOctaveBass" in the state record.
        flags.bassAddOctave = readBool (source, "arrangeBassAddOctave", readBool (source, oldSubOctaveKey, false));
        flags.bassAddFifth = readBool (source, "arrangeBassAddFifth", false);
        flags.bodyAddRoot = readBool (source, "arrangeBodyAddRoot", true);
        flags.bodyAddFifth = readBool (source, "arrangeBodyAddFifth", true);
        flags.shimmerTopNote = readBool (source, "arrangeShimmerTopNoteEnabled", false);
        flags.shimmerColourNotes = readBool (source, "arrangeShimmerColorNotesEnabled", false);
        readOldArrangementKeys (source, flags);

        record.arrangeBassAddOctave = flags.bassAddOctave;
        record.arrangeBassAddFifth = flags.bassAddFifth;
        record.arrangeBodyAddRoot = flags.bodyAddRoot;
        record.arrangeBodyAddFifth = flags.bodyAddFifth;
        record.arrangeBodyWithShimmer = readBool (source, "arrangeBodyWithShimmer", false);
        record.arrangeShimmerTopNoteEnabled = flags.shimmerTopNote;
        record.arrangeShimmerColorNotesEnabled = flags.shimmerColourNotes;
    }

    // Loads clamp octaves, so an out-of-range stored value never reaches the record.
    int clampLayerOctave (int value) { return juce::jlimit (marovane::minLayerOctave, marovane::maxLayerOctave, value); }
    int clampBaseOctave (int value)  { return juce::jlimit (marovane::minBaseOctave, marovane::maxBaseOctave, value); }
    // Out-of-range modes become 0 and out-of-range tabs become 1, the same mapping the setters
    // use.
    int mapOutputLayerMode (int value) { return juce::isPositiveAndNotGreaterThan (value, 6) ? value : 0; }
    int mapArrangementTab (int value)  { return juce::isPositiveAndNotGreaterThan (value, 2) ? value : 1; }

    int clampSelection (int value, size_t sectionCount)
    {
        if (value < -1)
            return -1;
        // With no sections, the cast count minus one is -1, so every index becomes -1.
        return juce::jmin (value, (int) sectionCount - 1);
    }

    template <typename Record>
    void writeArrangement (juce::ValueTree& tree, const Record& record)
    {
        tree.setProperty ("arrangeBassAddOctave", record.arrangeBassAddOctave, nullptr);
        tree.setProperty ("arrangeBassAddFifth", record.arrangeBassAddFifth, nullptr);
        tree.setProperty ("arrangeBodyAddRoot", record.arrangeBodyAddRoot, nullptr);
        tree.setProperty ("arrangeBodyAddFifth", record.arrangeBodyAddFifth, nullptr);
        tree.setProperty ("arrangeBodyWithShimmer", record.arrangeBodyWithShimmer, nullptr);
        tree.setProperty ("arrangeShimmerTopNoteEnabled", record.arrangeShimmerTopNoteEnabled, nullptr);
        tree.setProperty ("arrangeShimmerColorNotesEnabled", record.arrangeShimmerColorNotesEnabled, nullptr);
    }
}

juce::ValueTree writeSectionTree (const SectionData& section)
{
    juce::ValueTree tree (sectionType);
    tree.setProperty ("name", section.name, nullptr);
    tree.setProperty ("progression", section.progression, nullptr);
    // "voicing" repeats bodyVoicing. readSectionTree uses it only as the fallback for per-layer
    // keys that are missing.
    tree.setProperty ("voicing", section.bodyVoicing, nullptr);
    tree.setProperty ("bassVoicing", section.bassVoicing, nullptr);
    tree.setProperty ("bodyVoicing", section.bodyVoicing, nullptr);
    tree.setProperty ("shimmerVoicing", section.shimmerVoicing, nullptr);
    tree.setProperty ("bassMotion", section.bassMotion, nullptr);
    tree.setProperty ("baseOctave", section.baseOctave, nullptr);
    tree.setProperty ("arrangeBassLegato", section.arrangeBassLegato, nullptr);
    tree.setProperty ("arrangeBodyLegato", section.arrangeBodyLegato, nullptr);
    tree.setProperty ("arrangeShimmerLegato", section.arrangeShimmerLegato, nullptr);
    writeArrangement (tree, section);
    tree.setProperty ("bassOctave", section.bassOctave, nullptr);
    tree.setProperty ("bodyOctave", section.bodyOctave, nullptr);
    tree.setProperty ("shimmerOctave", section.shimmerOctave, nullptr);
    tree.setProperty ("scale", section.scale, nullptr);
    tree.setProperty ("rootKey", section.rootKey, nullptr);
    tree.setProperty ("suggestedBpm", section.suggestedBpm, nullptr);
    return tree;
}

SectionData readSectionTree (const juce::ValueTree& tree)
{
    SectionData section;
    const TreeSource source { tree };

    section.name = readText (source, "name", section.name);
    section.progression = readText (source, "progression", {});
    // A section's voicings are text here, unlike the int voicings of the state record.
    const auto voicing = readText (source, "voicing", section.voicing);
    section.bassVoicing = readText (source, "bassVoicing", voicing);
    section.bodyVoicing = readText (source, "bodyVoicing", voicing);
    section.shimmerVoicing = readText (source, "shimmerVoicing", voicing);
    section.voicing = section.bodyVoicing;
    section.bassMotion = readText (source, "bassMotion", section.bassMotion);
    // Clamped on read, so a stored out-of-range octave cannot reach the record.
    section.baseOctave = clampBaseOctave (readInt (source, "baseOctave", section.baseOctave));
    section.arrangeBassLegato = readBool (source, "arrangeBassLegato", false);
    section.arrangeBodyLegato = readBool (source, "arrangeBodyLegato", true);
    section.arrangeShimmerLegato = readBool (source, "arrangeShimmerLegato", true);
    readArrangement (source, "subOctave", section);
    section.bassOctave = clampLayerOctave (readInt (source, "bassOctave", 0));
    section.bodyOctave = clampLayerOctave (readInt (source, "bodyOctave", 0));
    // A missing shimmer octave defaults to 1 and the others to 0, the same defaults
    // readPersistentState uses.
    section.shimmerOctave = clampLayerOctave (readInt (source, "shimmerOctave", 1));
    section.scale = readText (source, "scale", {});
    section.rootKey = readText (source, "rootKey", {});
    section.suggestedBpm = readText (source, "suggestedBpm", {});
    return section;
}

juce::ValueTree makePersistentStateTree (const PersistentState& state)
{
    juce::ValueTree tree (persistentStateType);
    tree.setProperty ("progression", state.progression, nullptr);
    // inversionType is written from bodyVoicing, so the two keys always agree in trees made here.
    tree.setProperty ("inversionType", state.bodyVoicing, nullptr);
    tree.setProperty ("bassVoicing", state.bassVoicing, nullptr);
    tree.setProperty ("bodyVoicing", state.bodyVoicing, nullptr);
    tree.setProperty ("shimmerVoicing", state.shimmerVoicing, nullptr);
    tree.setProperty ("bassMotion", state.bassMotion, nullptr);
    tree.setProperty ("baseOctave", state.baseOctave, nullptr);
    tree.setProperty ("defaultDuration", state.defaultDuration, nullptr);
    tree.setProperty ("locked", state.locked, nullptr);
    writeArrangement (tree, state);
    tree.setProperty ("bassOctave", state.bassOctave, nullptr);
    tree.setProperty ("bodyOctave", state.bodyOctave, nullptr);
    tree.setProperty ("shimmerOctave", state.shimmerOctave, nullptr);
    tree.setProperty ("outputLayerMode", state.outputLayerMode, nullptr);
    tree.setProperty ("selectedArrangementVoiceTab", state.selectedArrangementVoiceTab, nullptr);
    tree.setProperty ("bassLegato", state.bassLegato, nullptr);
    tree.setProperty ("bodyLegato", state.bodyLegato, nullptr);
    tree.setProperty ("shimmerLegato", state.shimmerLegato, nullptr);
    tree.setProperty ("moodVisible", state.moodVisible, nullptr);
    tree.setProperty ("moodId", state.moodId, nullptr);
    tree.setProperty ("moodKeyId", state.moodKeyId, nullptr);
    tree.setProperty ("moodFifthOfFifth", state.moodFifthOfFifth, nullptr);
    tree.setProperty ("moodTritone", state.moodTritone, nullptr);
    tree.setProperty ("moodChromaticMediant", state.moodChromaticMediant, nullptr);
    tree.setProperty ("moodSlashChords", state.moodSlashChords, nullptr);
    tree.setProperty ("moodBars", state.moodBars, nullptr);
    tree.setProperty ("currentScaleName", state.currentScaleName, nullptr);
    tree.setProperty ("currentRootKey", state.currentRootKey, nullptr);
    tree.setProperty ("currentSuggestedBpm", state.currentSuggestedBpm, nullptr);
    tree.setProperty ("selectedSectionViewIndex", state.selectedSectionViewIndex, nullptr);
    tree.setProperty ("syncMode", state.syncMode, nullptr);
    tree.setProperty ("syncInstanceId", state.syncInstanceId, nullptr);

    // Every section is written, in list order, into one chain under Sections, which is the shape
    // readPersistentState expects.
    juce::ValueTree chain (sectionChainType);
    for (const auto& section : state.sections)
        chain.appendChild (writeSectionTree (section), nullptr);
    juce::ValueTree sections (sectionsType);
    sections.appendChild (chain, nullptr);
    tree.appendChild (sections, nullptr);

    // The backup is written only when valid, as a deep copy nested in a PreFollowerState child.
    if (state.preFollowerState.isValid())
    {
        juce::ValueTree backup (preFollowerType);
        backup.appendChild (state.preFollowerState.createCopy(), nullptr);
        tree.appendChild (backup, nullptr);
    }
    return tree;
}

PersistentState readPersistentState (const juce::ValueTree& tree)
{
    PersistentState state;
    // An invalid tree gives a default-constructed record.
    if (! tree.isValid())
        return state;

    const TreeSource source { tree };
    state.progression = readText (source, "progression", {});
    // inversionType defaults to 2 and is the fallback for each layer's voicing. A tree holding
    // only inversionType 1 gives 1 for all three layers.
    const auto inversion = readInt (source, "inversionType", 2);
    state.bassVoicing = readInt (source, "bassVoicing", inversion);
    state.bodyVoicing = readInt (source, "bodyVoicing", inversion);
    state.shimmerVoicing = readInt (source, "shimmerVoicing", inversion);
    state.inversionType = state.bodyVoicing;
    state.bassMotion = readInt (source, "bassMotion", 1);
    state.baseOctave = clampBaseOctave (readInt (source, "baseOctave", 3));
    state.defaultDuration = readText (source, "defaultDuration", "1");
    state.locked = readBool (source, "locked", false);
    readArrangement (source, "subOctaveBass", state);
    state.bassOctave = clampLayerOctave (readInt (source, "bassOctave", 0));
    state.bodyOctave = clampLayerOctave (readInt (source, "bodyOctave", 0));
    state.shimmerOctave = clampLayerOctave (readInt (source, "shimmerOctave", 1));
    state.outputLayerMode = mapOutputLayerMode (readInt (source, "outputLayerMode", 0));
    state.selectedArrangementVoiceTab = mapArrangementTab (readInt (source, "selectedArrangementVoiceTab", 1));
    state.bassLegato = readBool (source, "bassLegato", false);
    state.bodyLegato = readBool (source, "bodyLegato", true);
    state.shimmerLegato = readBool (source, "shimmerLegato", true);
    state.moodVisible = readBool (source, "moodVisible", false);
    state.moodId = readInt (source, "moodId", 1);
    state.moodKeyId = readInt (source, "moodKeyId", 1);
    state.moodFifthOfFifth = readBool (source, "moodFifthOfFifth", false);
    state.moodTritone = readBool (source, "moodTritone", false);
    state.moodChromaticMediant = readBool (source, "moodChromaticMediant", false);
    state.moodSlashChords = readBool (source, "moodSlashChords", true);
    state.moodBars = readInt (source, "moodBars", 0);
    state.currentScaleName = readText (source, "currentScaleName", {});
    state.currentRootKey = readText (source, "currentRootKey", {});
    state.currentSuggestedBpm = readText (source, "currentSuggestedBpm", {});
    // toMode maps any stored number to a valid mode value.
    state.syncMode = InstanceSync::toMode (readInt (source, "syncMode", 0));
    // A missing id keeps the id of the default-constructed record.
    state.syncInstanceId = readText (source, "syncInstanceId", state.syncInstanceId);

    const auto sections = tree.getChildWithName (sectionsType);
    if (sections.isValid() && sections.getNumChildren() > 0)
    {
        const auto chain = sections.getChild (0);
        // Only the first child of Sections is read as the chain. Entries past maxSections are
        // ignored.
        for (int i = 0; i < chain.getNumChildren() && i < maxSections; ++i)
            state.sections.push_back (readSectionTree (chain.getChild (i)));
    }

    // Read after the sections, since the clamp needs their count.
    state.selectedSectionViewIndex = clampSelection (readInt (source, "selectedSectionViewIndex", -1), state.sections.size());

    const auto backup = tree.getChildWithName (preFollowerType);
    // Deep-copied, so the record does not share the backup with the host's tree.
    if (backup.isValid() && backup.getNumChildren() > 0)
        state.preFollowerState = backup.getChild (0).createCopy();

    return state;
}

// Fields not read here, such as the legato switches, moodBars, the voice tab and the sync fields,
// keep PersistentState's defaults.
PersistentState readLegacyXmlState (const juce::XmlElement& xml, const SectionsDocumentReader& sectionsReader)
{
    PersistentState state;
    const XmlSource source { xml };

    state.progression = readText (source, "progression", {});
    const auto voicing = readInt (source, "inversionType", 2);
    // The legacy format has one voicing, so it fills all four voicing fields.
    state.inversionType = state.bassVoicing = state.bodyVoicing = state.shimmerVoicing = voicing;

    state.bassMotion = readInt (source, "bassMotionMode", state.bassMotion);
    // A bass motion name overrides the number when it is found in bassMotionNames, ignoring case.
    // An unknown name keeps the earlier value.
    if (source.has ("bassMotion"))
    {
        const auto index = SectionMode::bassMotionNames().indexOf (readText (source, "bassMotion", {}), true);
        if (index >= 0)
            state.bassMotion = index;
    }

    state.baseOctave = clampBaseOctave (readInt (source, "baseOctave", 3));
    state.defaultDuration = readText (source, "defaultDuration", "1");
    state.locked = readBool (source, "locked", false);
    state.moodVisible = readBool (source, "moodVisible", false);
    state.moodId = readInt (source, "moodId", 1);
    state.moodKeyId = readInt (source, "moodKeyId", 1);
    readArrangement (source, "subOctaveBass", state);
    state.bassOctave = clampLayerOctave (readInt (source, "bassOctave", 0));
    state.bodyOctave = clampLayerOctave (readInt (source, "bodyOctave", 0));
    state.shimmerOctave = clampLayerOctave (readInt (source, "shimmerOctave", 1));
    state.outputLayerMode = mapOutputLayerMode (readInt (source, "outputLayerMode", 0));
    state.moodFifthOfFifth = readBool (source, "moodFifthOfFifth", false);
    state.moodTritone = readBool (source, "moodTritone", false);
    state.moodChromaticMediant = readBool (source, "moodChromaticMediant", false);
    state.moodSlashChords = readBool (source, "moodSlashChords", true);
    state.currentScaleName = readText (source, "currentScaleName", {});
    state.currentRootKey = readText (source, "currentRootKey", {});
    state.currentSuggestedBpm = readText (source, "currentSuggestedBpm", {});

    // Sections are read only when a SectionChain exists and a reader is supplied.
    if (auto* chain = xml.getChildByName ("SectionChain"); chain != nullptr && sectionsReader != nullptr)
    {
        SectionMode::SectionList sections;
        juce::String error;
        // The sections come from the jsonPayload attribute. If the reader fails, the list stays
        // empty and the error is discarded.
        if (sectionsReader (chain->getStringAttribute ("jsonPayload"), sections, error))
        {
            // More than maxSections entries are cut to the limit.
            if (sections.size() > (size_t) maxSections)
                sections.resize ((size_t) maxSections);
            state.sections = std::move (sections);
        }
    }

    // Clamped after the sections are read, as in readPersistentState.
    state.selectedSectionViewIndex = clampSelection (readInt (source, "selectedSectionViewIndex", -1), state.sections.size());
    return state;
}

} // namespace StateTree
