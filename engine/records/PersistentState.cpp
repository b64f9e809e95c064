// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/records/PersistentState.h"
#include "engine/records/NameLists.h"

namespace marovane
{

juce::String makeSyncInstanceId()
{
    // juce::Uuid's default constructor makes a random id. Lowercasing it lets ids be compared as
    // exact strings.
    return juce::Uuid().toString().toLowerCase();
}

juce::StringArray limitProgression (juce::String& progression, const juce::String& sectionName)
{
    // When nothing was cut, the result is an empty list, so callers can addArray the result
    // without checking it first.
    if (! limitProgressionText (progression))
        return {};
    // The state-level progression passes no name. For a section, the message reads like "Cut the
    // progression of section B to 16384 characters."
    const auto of = sectionName.isEmpty() ? juce::String() : " of section " + sectionName;
    return { "Cut the progression" + of + " to " + juce::String (maxProgressionLength) + " characters." };
}

juce::StringArray limitSections (SectionMode::SectionList& sections)
{
    juce::StringArray dropped;
    // For example, 40 sections give "Kept the first 32 of 40 sections." resize then drops sections
    // 33 to 40 from the end.
    if (sections.size() > (size_t) maxSections)
    {
        dropped.add ("Kept the first " + juce::String (maxSections) + " of " + juce::String ((juce::int64) sections.size()) + " sections.");
        sections.resize ((size_t) maxSections);
    }
    // This runs after the cut, so the dropped sections produce no progression messages.
    for (auto& section : sections)
        dropped.addArray (limitProgression (section.progression, section.name));
    return dropped;
}

juce::StringArray limitState (PersistentState& state)
{
    // The messages come in a fixed order: the state's own progression first, then the section
    // lines.
    auto dropped = limitProgression (state.progression);
    dropped.addArray (limitSections (state.sections));
    // This pulls the selection back onto the last remaining section after truncation. An empty
    // list gives -1, and a selection already lower is left alone.
    state.selectedSectionViewIndex = juce::jmin (state.selectedSectionViewIndex, (int) state.sections.size() - 1);
    return dropped;
}

void applySectionToState (PersistentState& state, const SectionMode::SectionData& section)
{
    state.progression = section.progression;

    // Names become indices through a case-insensitive lookup. An unknown name becomes 2 ("Smooth")
    // rather than failing.
    state.bassVoicing = SectionMode::voicingIndex (section.bassVoicing);
    state.bodyVoicing = SectionMode::voicingIndex (section.bodyVoicing);
    state.shimmerVoicing = SectionMode::voicingIndex (section.shimmerVoicing);
    // This keeps the older single voicing index equal to the body voicing.
    state.inversionType = state.bodyVoicing;

    state.bassMotion = SectionMode::bassMotionIndexOf (section);
    // Clamped on the way in, so for example 12 becomes 8 and -2 becomes 0. The layer octaves below
    // are clamped to -5..5 in the same way.
    state.baseOctave = juce::jlimit (minBaseOctave, maxBaseOctave, section.baseOctave);

    state.bassLegato = section.arrangeBassLegato;
    state.bodyLegato = section.arrangeBodyLegato;
    state.shimmerLegato = section.arrangeShimmerLegato;

    state.arrangeBassAddOctave = section.arrangeBassAddOctave;
    state.arrangeBassAddFifth = section.arrangeBassAddFifth;
    state.arrangeBodyAddRoot = section.arrangeBodyAddRoot;
    state.arrangeBodyAddFifth = section.arrangeBodyAddFifth;
    state.arrangeBodyWithShimmer = section.arrangeBodyWithShimmer;
    state.arrangeShimmerTopNoteEnabled = section.arrangeShimmerTopNoteEnabled;
    state.arrangeShimmerColorNotesEnabled = section.arrangeShimmerColorNotesEnabled;

    state.bassOctave = juce::jlimit (minLayerOctave, maxLayerOctave, section.bassOctave);
    state.bodyOctave = juce::jlimit (minLayerOctave, maxLayerOctave, section.bodyOctave);
    state.shimmerOctave = juce::jlimit (minLayerOctave, maxLayerOctave, section.shimmerOctave);

    state.currentScaleName = section.scale;
    state.currentRootKey = section.rootKey;
    state.currentSuggestedBpm = section.suggestedBpm;
}

SectionMode::SectionData makeSectionFromState (const PersistentState& state)
{
    // A default-constructed section carries id 0 (none), so the stored copy still needs an
    // identity.
    SectionMode::SectionData section;
    // The name is chosen from the sections already in the state. The new section is not among them
    // until the caller stores it.
    section.name = SectionMode::nextSectionName (state.sections);
    section.progression = state.progression;

    // The older voicing name mirrors the body voicing. An out-of-range index gives "Smooth".
    section.voicing = SectionMode::voicingName (state.bodyVoicing);
    section.bassVoicing = SectionMode::voicingName (state.bassVoicing);
    section.bodyVoicing = SectionMode::voicingName (state.bodyVoicing);
    section.shimmerVoicing = SectionMode::voicingName (state.shimmerVoicing);
    section.bassMotion = SectionMode::bassMotionName (state.bassMotion);
    // Octaves are copied without clamping here; applySectionToState clamps them when a section is
    // applied back.
    section.baseOctave = state.baseOctave;

    section.arrangeBassLegato = state.bassLegato;
    section.arrangeBodyLegato = state.bodyLegato;
    section.arrangeShimmerLegato = state.shimmerLegato;

    section.arrangeBassAddOctave = state.arrangeBassAddOctave;
    section.arrangeBassAddFifth = state.arrangeBassAddFifth;
    section.arrangeBodyAddRoot = state.arrangeBodyAddRoot;
    section.arrangeBodyAddFifth = state.arrangeBodyAddFifth;
    section.arrangeBodyWithShimmer = state.arrangeBodyWithShimmer;
    section.arrangeShimmerTopNoteEnabled = state.arrangeShimmerTopNoteEnabled;
    section.arrangeShimmerColorNotesEnabled = state.arrangeShimmerColorNotesEnabled;

    section.bassOctave = state.bassOctave;
    section.bodyOctave = state.bodyOctave;
    section.shimmerOctave = state.shimmerOctave;

    section.scale = state.currentScaleName;
    section.rootKey = state.currentRootKey;
    section.suggestedBpm = state.currentSuggestedBpm;
    return section;
}

} // namespace marovane
