// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/ProgressionText.h"
#include "engine/records/SectionData.h"

#include <juce_data_structures/juce_data_structures.h>

namespace marovane
{

// A fresh sync instance id: a UUID as 32 lower-case hexadecimal digits.
juce::String makeSyncInstanceId();

// The processor's whole edited state. Voicings, bass motion and the output
// layer are stored as indices; sections carry names. The record checks no
// ranges itself: the processor's setters and the conversions below do.
struct PersistentState
{
    juce::String progression;
    int inversionType = 2; // older single voicing index; always equals bodyVoicing
    int bassVoicing = 2;
    int bodyVoicing = 2;
    int shimmerVoicing = 2;
    int bassMotion = 1;
    int baseOctave = 3;
    juce::String defaultDuration { "1" };
    bool locked = false;
    bool arrangeBassAddOctave = false;
    bool arrangeBassAddFifth = false;
    bool arrangeBodyAddRoot = true;
    bool arrangeBodyAddFifth = true;
    bool arrangeBodyWithShimmer = false;
    bool arrangeShimmerTopNoteEnabled = false;
    bool arrangeShimmerColorNotesEnabled = false;
    int bassOctave = 0;
    int bodyOctave = 0;
    int shimmerOctave = 1;
    int outputLayerMode = 0;
    int selectedArrangementVoiceTab = 1;
    bool bassLegato = false;
    bool bodyLegato = true;
    bool shimmerLegato = true;
    bool moodVisible = false;
    int moodId = 1;
    int moodKeyId = 1;
    bool moodFifthOfFifth = false;
    bool moodTritone = false;
    bool moodChromaticMediant = false;
    bool moodSlashChords = true;
    int moodBars = 0;
    juce::String currentScaleName;
    juce::String currentRootKey;
    juce::String currentSuggestedBpm;
    int selectedSectionViewIndex = -1;
    int syncMode = 0;
    juce::String syncInstanceId { makeSyncInstanceId() };
    juce::ValueTree preFollowerState; // shared handle: copies refer to one tree
    SectionMode::SectionList sections;
};

// Ranges that the state keeps once a value is applied.
constexpr int minBaseOctave = 0, maxBaseOctave = 8;
constexpr int minLayerOctave = -5, maxLayerOctave = 5;

// The most sections a state holds.
constexpr int maxSections = 32;

// Keep a record, a section list or one progression within what every path
// that stores them keeps: at most maxSections sections (the first ones) and
// progressions of at most maxProgressionLength characters (cut after their
// last whole token). Each returns one line per thing it dropped, for the
// user to read; nothing when all was kept.
juce::StringArray limitState (PersistentState& state);
juce::StringArray limitSections (SectionMode::SectionList& sections);
juce::StringArray limitProgression (juce::String& progression, const juce::String& sectionName = {});

// Writes a section into the state's compile fields. Every other field (default
// duration, lock, output layer, tab, mood, selection, sync, sections) stays.
void applySectionToState (PersistentState& state, const SectionMode::SectionData& section);

// A new section from the state's compile fields, named by nextSectionName of
// the state's sections.
SectionMode::SectionData makeSectionFromState (const PersistentState& state);

} // namespace marovane
