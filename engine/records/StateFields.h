// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/PersistentState.h"

#include <tuple>

namespace marovane
{

// What a stored value may be. Values outside are either clamped into the
// range or replaced by a fallback, as the field says; "any" keeps every value.
struct FieldRange
{
    // Kind selects what apply does with an int outside the inclusive range [low, high].
    enum class Kind
    {
        any,
        clamp,
        orFallback
    };

    Kind kind = Kind::any;
    // low and high are both inclusive. fallback is read only by Kind::orFallback.
    int low = 0, high = 0, fallback = 0;

    // For example, clampTo (0, 8) turns 12 into 8 and -3 into 0.
    static constexpr FieldRange clampTo (int lo, int hi) { return { Kind::clamp, lo, hi, 0 }; }
    // For example, within (0, 6, 0) turns 9 into 0, not 6. Values inside the range pass unchanged.
    static constexpr FieldRange within (int lo, int hi, int fallbackValue) { return { Kind::orFallback, lo, hi, fallbackValue }; }

    constexpr int apply (int value) const
    {
        switch (kind)
        {
            case Kind::clamp: return value < low ? low : (value > high ? high : value);
            case Kind::orFallback: return value < low || value > high ? fallback : value;
            case Kind::any: break;
        }
        // Kind::any, and any kind without a case above, returns the value untouched.
        return value;
    }
};

// One field of a record: its key (the property name in the state tree and in
// the older flat format), the member, and the range its stored value keeps.
// The member's type and its default are the record's own. A field whose tree
// value is an older copy of another field names that field as the one it is
// written from.
template <typename Record, typename T>
struct Field
{
    using RecordType = Record;
    using ValueType = T;

    // The key must match the property name already present in stored trees. Renaming it would stop
    // existing data from being read.
    const char* key;
    // A pointer to member lets one table entry both read and write any record of this type.
    T Record::*member;
    FieldRange range {};
    // Null means the field is written from its own member.
    T Record::*writtenFrom = nullptr;

    // Only int fields consult range. bool and String values pass through even if a range were
    // given.
    constexpr T normalise (T value) const
    {
        if constexpr (std::is_same_v<T, int>)
            return range.apply (value);
        else
            return value;
    }

    // This returns a reference into the record, which must outlive its use. For inversionType it
    // yields bodyVoicing's value, so the written copy always equals bodyVoicing.
    const T& valueToWrite (const Record& record) const { return record.*(writtenFrom != nullptr ? writtenFrom : member); }
};

// Calls fn (field) for every field of a table, in order.
template <typename Table, typename Fn>
void forEachField (const Table& table, Fn&& fn)
{
    // std::apply unpacks the tuple, and the comma fold calls fn from left to right in tuple order.
    // Because the fields differ in type, fn must accept any Field, for example a lambda taking
    // auto.
    std::apply ([&] (const auto&... field) { (fn (field), ...); }, table);
}

// Shared ranges make the state and section fields clamp octaves identically.
constexpr auto baseOctaveRange = FieldRange::clampTo (minBaseOctave, maxBaseOctave);
constexpr auto layerOctaveRange = FieldRange::clampTo (minLayerOctave, maxLayerOctave);

// The fields of PersistentState, in the order of the state tree. The section
// list, the selection's bound by it and the pre-follower backup are not
// plain values and are read and written by the tree code itself.
namespace StateFields
{
    using S = PersistentState;
    template <typename T>
    using F = Field<S, T>;

    inline constexpr F<juce::String> progression { "progression", &S::progression };
    // {} is the Kind::any range, so the stored value is never read back from this member when
    // writing.
    inline constexpr F<int> inversionType { "inversionType", &S::inversionType, {}, &S::bodyVoicing };
    // The voicing indices carry no range. An out-of-range index is kept as stored, and voicingName
    // maps it to "Smooth" when a section is made.
    inline constexpr F<int> bassVoicing { "bassVoicing", &S::bassVoicing };
    inline constexpr F<int> bodyVoicing { "bodyVoicing", &S::bodyVoicing };
    inline constexpr F<int> shimmerVoicing { "shimmerVoicing", &S::shimmerVoicing };
    inline constexpr F<int> bassMotion { "bassMotion", &S::bassMotion };
    // This uses the same 0..8 clamp that applySectionToState uses.
    inline constexpr F<int> baseOctave { "baseOctave", &S::baseOctave, baseOctaveRange };
    inline constexpr F<juce::String> defaultDuration { "defaultDuration", &S::defaultDuration };
    inline constexpr F<bool> locked { "locked", &S::locked };
    inline constexpr F<bool> arrangeBassAddOctave { "arrangeBassAddOctave", &S::arrangeBassAddOctave };
    inline constexpr F<bool> arrangeBassAddFifth { "arrangeBassAddFifth", &S::arrangeBassAddFifth };
    inline constexpr F<bool> arrangeBodyAddRoot { "arrangeBodyAddRoot", &S::arrangeBodyAddRoot };
    inline constexpr F<bool> arrangeBodyAddFifth { "arrangeBodyAddFifth", &S::arrangeBodyAddFifth };
    inline constexpr F<bool> arrangeBodyWithShimmer { "arrangeBodyWithShimmer", &S::arrangeBodyWithShimmer };
    inline constexpr F<bool> arrangeShimmerTopNoteEnabled { "arrangeShimmerTopNoteEnabled", &S::arrangeShimmerTopNoteEnabled };
    inline constexpr F<bool> arrangeShimmerColorNotesEnabled { "arrangeShimmerColorNotesEnabled", &S::arrangeShimmerColorNotesEnabled };
    inline constexpr F<int> bassOctave { "bassOctave", &S::bassOctave, layerOctaveRange };
    inline constexpr F<int> bodyOctave { "bodyOctave", &S::bodyOctave, layerOctaveRange };
    inline constexpr F<int> shimmerOctave { "shimmerOctave", &S::shimmerOctave, layerOctaveRange };
    // 0..6 matches the seven output layer names. Anything else becomes 0 ("All"), as
    // outputLayerModeAt does.
    inline constexpr F<int> outputLayerMode { "outputLayerMode", &S::outputLayerMode, FieldRange::within (0, 6, 0) };
    // Values outside 0..2 become 1, which is the record's default tab.
    inline constexpr F<int> selectedArrangementVoiceTab { "selectedArrangementVoiceTab", &S::selectedArrangementVoiceTab, FieldRange::within (0, 2, 1) };
    inline constexpr F<bool> bassLegato { "bassLegato", &S::bassLegato };
    inline constexpr F<bool> bodyLegato { "bodyLegato", &S::bodyLegato };
    inline constexpr F<bool> shimmerLegato { "shimmerLegato", &S::shimmerLegato };
    inline constexpr F<bool> moodVisible { "moodVisible", &S::moodVisible };
    // The mood ids and bar count keep any value.
    inline constexpr F<int> moodId { "moodId", &S::moodId };
    inline constexpr F<int> moodKeyId { "moodKeyId", &S::moodKeyId };
    inline constexpr F<bool> moodFifthOfFifth { "moodFifthOfFifth", &S::moodFifthOfFifth };
    inline constexpr F<bool> moodTritone { "moodTritone", &S::moodTritone };
    inline constexpr F<bool> moodChromaticMediant { "moodChromaticMediant", &S::moodChromaticMediant };
    inline constexpr F<bool> moodSlashChords { "moodSlashChords", &S::moodSlashChords };
    inline constexpr F<int> moodBars { "moodBars", &S::moodBars };
    inline constexpr F<juce::String> currentScaleName { "currentScaleName", &S::currentScaleName };
    inline constexpr F<juce::String> currentRootKey { "currentRootKey", &S::currentRootKey };
    inline constexpr F<juce::String> currentSuggestedBpm { "currentSuggestedBpm", &S::currentSuggestedBpm };
    inline constexpr F<int> selectedSectionViewIndex { "selectedSectionViewIndex", &S::selectedSectionViewIndex };
    // Values outside 0..2 become 0, which is the record's default.
    inline constexpr F<int> syncMode { "syncMode", &S::syncMode, FieldRange::within (0, 2, 0) };
    // A default-constructed state already carries a fresh random id from makeSyncInstanceId.
    inline constexpr F<juce::String> syncInstanceId { "syncInstanceId", &S::syncInstanceId };

    // forEachField visits only what this tuple lists, in this order. A new PersistentState member
    // must be added here or it is never stored or read.
    inline constexpr auto all = std::make_tuple (
        progression, inversionType, bassVoicing, bodyVoicing, shimmerVoicing, bassMotion, baseOctave, defaultDuration,
        locked, arrangeBassAddOctave, arrangeBassAddFifth, arrangeBodyAddRoot, arrangeBodyAddFifth,
        arrangeBodyWithShimmer, arrangeShimmerTopNoteEnabled, arrangeShimmerColorNotesEnabled, bassOctave,
        bodyOctave, shimmerOctave, outputLayerMode, selectedArrangementVoiceTab, bassLegato, bodyLegato,
        shimmerLegato, moodVisible, moodId, moodKeyId, moodFifthOfFifth, moodTritone, moodChromaticMediant,
        moodSlashChords, moodBars, currentScaleName, currentRootKey, currentSuggestedBpm,
        selectedSectionViewIndex, syncMode, syncInstanceId);

    // The arrangement switches, which older versions stored under other keys.
    inline constexpr auto arrangement = std::make_tuple (
        arrangeBassAddOctave, arrangeBassAddFifth, arrangeBodyAddRoot, arrangeBodyAddFifth, arrangeBodyWithShimmer,
        arrangeShimmerTopNoteEnabled, arrangeShimmerColorNotesEnabled);
} // namespace StateFields

// The fields of SectionData, in the order of a section's tree.
namespace SectionFields
{
    using D = SectionMode::SectionData;
    template <typename T>
    using F = Field<D, T>;

    inline constexpr F<juce::String> name { "name", &D::name };
    inline constexpr F<juce::String> progression { "progression", &D::progression };
    // Written from bodyVoicing, so the stored older name always mirrors the body voicing.
    inline constexpr F<juce::String> voicing { "voicing", &D::voicing, {}, &D::bodyVoicing };
    inline constexpr F<juce::String> bassVoicing { "bassVoicing", &D::bassVoicing };
    inline constexpr F<juce::String> bodyVoicing { "bodyVoicing", &D::bodyVoicing };
    inline constexpr F<juce::String> shimmerVoicing { "shimmerVoicing", &D::shimmerVoicing };
    inline constexpr F<juce::String> bassMotion { "bassMotion", &D::bassMotion };
    // Section octaves use the same ranges as the state's, so applying a section and saving it
    // agree.
    inline constexpr F<int> baseOctave { "baseOctave", &D::baseOctave, baseOctaveRange };
    // These keys differ from the state's own (bassLegato and the others); applySectionToState maps
    // one set onto the other.
    inline constexpr F<bool> arrangeBassLegato { "arrangeBassLegato", &D::arrangeBassLegato };
    inline constexpr F<bool> arrangeBodyLegato { "arrangeBodyLegato", &D::arrangeBodyLegato };
    inline constexpr F<bool> arrangeShimmerLegato { "arrangeShimmerLegato", &D::arrangeShimmerLegato };
    inline constexpr F<bool> arrangeBassAddOctave { "arrangeBassAddOctave", &D::arrangeBassAddOctave };
    inline constexpr F<bool> arrangeBassAddFifth { "arrangeBassAddFifth", &D::arrangeBassAddFifth };
    inline constexpr F<bool> arrangeBodyAddRoot { "arrangeBodyAddRoot", &D::arrangeBodyAddRoot };
    inline constexpr F<bool> arrangeBodyAddFifth { "arrangeBodyAddFifth", &D::arrangeBodyAddFifth };
    inline constexpr F<bool> arrangeBodyWithShimmer { "arrangeBodyWithShimmer", &D::arrangeBodyWithShimmer };
    inline constexpr F<bool> arrangeShimmerTopNoteEnabled { "arrangeShimmerTopNoteEnabled", &D::arrangeShimmerTopNoteEnabled };
    inline constexpr F<bool> arrangeShimmerColorNotesEnabled { "arrangeShimmerColorNotesEnabled", &D::arrangeShimmerColorNotesEnabled };
    inline constexpr F<int> bassOctave { "bassOctave", &D::bassOctave, layerOctaveRange };
    inline constexpr F<int> bodyOctave { "bodyOctave", &D::bodyOctave, layerOctaveRange };
    inline constexpr F<int> shimmerOctave { "shimmerOctave", &D::shimmerOctave, layerOctaveRange };
    // The state stores these three as currentScaleName, currentRootKey and currentSuggestedBpm.
    inline constexpr F<juce::String> scale { "scale", &D::scale };
    inline constexpr F<juce::String> rootKey { "rootKey", &D::rootKey };
    inline constexpr F<juce::String> suggestedBpm { "suggestedBpm", &D::suggestedBpm };

    // No id field is listed, so a section read back comes without an identity.
    inline constexpr auto all = std::make_tuple (
        name, progression, voicing, bassVoicing, bodyVoicing, shimmerVoicing, bassMotion, baseOctave,
        arrangeBassLegato, arrangeBodyLegato, arrangeShimmerLegato, arrangeBassAddOctave, arrangeBassAddFifth,
        arrangeBodyAddRoot, arrangeBodyAddFifth, arrangeBodyWithShimmer, arrangeShimmerTopNoteEnabled,
        arrangeShimmerColorNotesEnabled, bassOctave, bodyOctave, shimmerOctave, scale, rootKey, suggestedBpm);

    // These are the same seven switches, in the same order, as StateFields::arrangement. The
    // legato switches are in neither tuple.
    inline constexpr auto arrangement = std::make_tuple (
        arrangeBassAddOctave, arrangeBassAddFifth, arrangeBodyAddRoot, arrangeBodyAddFifth, arrangeBodyWithShimmer,
        arrangeShimmerTopNoteEnabled, arrangeShimmerColorNotesEnabled);
} // namespace SectionFields

} // namespace marovane
