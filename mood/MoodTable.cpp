// SPDX-License-Identifier: GPL-3.0-or-later
#include "mood/MoodTable.h"
#include "mood/MoodData.h"

#include "engine/records/NameLists.h"
#include "engine/theory/Scales.h"

#include <cmath>

namespace marovane
{

namespace
{
    juce::StringArray toStringArray (const std::vector<const char*>& texts)
    {
        juce::StringArray array;
        for (const auto* text : texts)
            array.add (text);
        return array;
    }

    // Copies a table row into a MoodDefinition: the scale's intervals are looked up by the row's
    // scale name, and each text list becomes a StringArray.
    MoodDefinition makeDefinition (const tables::MoodRow& row)
    {
        MoodDefinition mood;
        mood.name = row.name;
        mood.description = row.description;
        mood.scaleName = row.scaleName;
        mood.scaleIntervals = findScale (row.scaleName).intervals;
        mood.chordLengths = toStringArray (row.chordLengths);
        mood.voicingIndex = row.voicingIndex;
        mood.octaveRegister = row.octaveRegister;
        mood.bpmMin = row.bpmMin;
        mood.bpmMax = row.bpmMax;
        mood.keys = toStringArray (row.keys);
        mood.progressionTemplates = row.templates;

        for (const auto& degree : row.degrees)
        {
            // A degree with an empty pool or no slash rules gets no entry in that map. If a degree
            // is listed twice, emplace keeps the first one's values.
            if (! degree.pool.empty())
                mood.chordPools.emplace (degree.degree, toStringArray (degree.pool));
            if (! degree.slashRules.empty())
                mood.slashRules.emplace (degree.degree, degree.slashRules);
        }
        return mood;
    }

    // Linear search by exact name, and the first match wins. moodSlashChordText needs the row
    // itself because makeDefinition does not copy slashChordText.
    const tables::MoodRow* findRow (const juce::String& name)
    {
        for (const auto& row : tables::moodRows())
            if (name == row.name)
                return &row;
        return nullptr;
    }
}

const std::map<juce::String, MoodDefinition>& moodTable()
{
    // A function-local static, so the map is built once on the first call and later calls return
    // the same object. A name repeated among the rows keeps its first row.
    static const auto table = [] {
        std::map<juce::String, MoodDefinition> moods;
        for (const auto& row : tables::moodRows())
            moods.emplace (row.name, makeDefinition (row));
        return moods;
    }();
    return table;
}

const MoodDefinition* findMood (const juce::String& name)
{
    const auto& moods = moodTable();
    const auto found = moods.find (name);
    return found != moods.end() ? &found->second : nullptr;
}

const juce::StringArray& moodNames()
{
    static const auto names = [] {
        juce::StringArray list;
        // group starts at 0, so no separator comes before the first row. After that each change of
        // group adds one, so rows of groups 1, 1, 2 give A, B, "---", C.
        int group = 0;
        for (const auto& row : tables::moodRows())
        {
            if (group != 0 && row.group != group)
                list.add ("---");
            group = row.group;
            list.add (row.name);
        }
        return list;
    }();
    return names;
}

juce::String moodDescription (const juce::String& name)
{
    const auto* mood = findMood (name);
    return mood != nullptr ? mood->description : juce::String();
}

juce::String moodSlashChordText (const juce::String& name)
{
    const auto* row = findRow (name);
    return row != nullptr ? row->slashChordText : tables::generalSlashChordText;
}

int nearestDefaultBars (float target)
{
    // Starting from 16 makes 16 win a tie with any other value, and the strict comparison keeps
    // the earlier, smaller value on other ties: 10 gives 8 (8 and 12 are both 2 away), 20 gives
    // 16, 28 gives 24.
    int answer = 16;
    auto distance = std::abs (target - 16.0f);
    for (const int value : { 4, 8, 12, 16, 24, 32, 48, 64 })
    {
        const auto d = std::abs (target - (float) value);
        if (d < distance)
        {
            answer = value;
            distance = d;
        }
    }
    return answer;
}

int moodDefaultBars (const juce::String& name)
{
    const auto* mood = findMood (name);
    if (mood == nullptr || mood->chordLengths.isEmpty())
        return 16;

    // Single precision, as the lengths are drawn and added when generating.
    float sum = 0.0f;
    for (const auto& length : mood->chordLengths)
        sum += length.getFloatValue();
    const auto mean = sum / (float) mood->chordLengths.size();
    // Eight chords of the mean length: lengths "1" and "2" average 1.5, times 8 is 12, which gives
    // 12. "0.5" and "1" give 6, equally near 4 and 8, so the answer is 4.
    return nearestDefaultBars (mean * 8.0f);
}

void applyArrangementPreset (const juce::String& moodName, SectionMode::SectionData& section)
{
    // The base every mood starts from: a default section's arrangement with
    // the shimmer colour notes on.
    section.bassMotion = "Balanced";
    section.arrangeBassLegato = false;
    section.arrangeBodyLegato = true;
    section.arrangeShimmerLegato = true;
    section.arrangeBassAddOctave = false;
    section.arrangeBassAddFifth = false;
    section.arrangeBodyAddRoot = true;
    section.arrangeBodyAddFifth = true;
    section.arrangeBodyWithShimmer = false;
    section.arrangeShimmerTopNoteEnabled = false;
    section.arrangeShimmerColorNotesEnabled = true;
    section.bassOctave = 0;
    section.bodyOctave = 0;
    section.shimmerOctave = 1;

    // Only the first preset row with this mood's name applies. Its flag bits only move switches
    // away from the base, so unset bits keep the base values, and bodyOctave and shimmerOctave
    // keep theirs.
    for (const auto& preset : tables::arrangementPresetRows())
    {
        if (moodName != preset.mood)
            continue;

        section.bassMotion = preset.bassMotion;
        if ((preset.changes & tables::bodyLegatoOff) != 0)
            section.arrangeBodyLegato = false;
        if ((preset.changes & tables::shimmerLegatoOff) != 0)
            section.arrangeShimmerLegato = false;
        if ((preset.changes & tables::bassAddOctaveOn) != 0)
            section.arrangeBassAddOctave = true;
        if ((preset.changes & tables::bassAddFifthOn) != 0)
            section.arrangeBassAddFifth = true;

        // mode starts at shimmerColor before parseShimmerMode reads the preset's text, and
        // shimmerModeToFlags then writes both shimmer switches from it.
        int mode = SectionMode::shimmerColor;
        SectionMode::parseShimmerMode (preset.shimmerMode, mode);
        SectionMode::shimmerModeToFlags (mode, section.arrangeShimmerTopNoteEnabled,
                                         section.arrangeShimmerColorNotesEnabled);
        section.bassOctave = preset.bassOctave;
        return;
    }
}

} // namespace marovane
