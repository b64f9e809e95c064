// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON preset overlay in the window: opened on the sections as portable
// JSON, and the presets it hands back made into the section list.
#include "MarovaneEditor.h"

#include "json/ChordPresetReading.h"
#include "kit/json/JsonWriter.h"
#include "processor/MarovaneProcessor.h"
#include "processor/exchange/PortableSections.h"

void MarovaneEditor::openSectionJsonOverlay()
{
    if (isSyncFollower())
        return;

    // One section shows as one object (the edited state, or the stored
    // section the row has selected); more show as an array of them all.
    const auto sections = processor.getSections();
    juce::var json;
    if (sections.size() < 2)
    {
        auto section = processor.getCurrentSection();
        if (const auto index = sectionRow.activeIndex; index >= 0 && index < (int) sections.size())
            section = sections[(size_t) index];
        json = writePortableSection (section);
    }
    else
    {
        juce::Array<juce::var> items;
        for (const auto& section : sections)
            items.add (writePortableSection (section));
        json = items;
    }

    jsonOverlay->setBounds (0, 0, designWidth, designHeight);
    jsonOverlay->open (tulvex::JsonWriter::multiLine (json));
    updateLayout();
}

void MarovaneEditor::applyJsonPreset (const ChordPreset& preset)
{
    if (isSyncFollower())
        return;

    // One preset is the whole project: every earlier section goes.
    auto section = ChordPresetReading::sectionFromPreset (preset);
    if (section.name.isEmpty())
        section.name = "Custom";
    replaceSectionList ({ section });
}

void MarovaneEditor::importSectionPalette (const std::vector<ChordPreset>& presets)
{
    if (isSyncFollower())
        return;

    // Presets beyond the most a project holds are left out.
    SectionList list;
    for (const auto& preset : presets)
    {
        if ((int) list.size() >= maxPortableSections)
            break;
        list.push_back (ChordPresetReading::sectionFromPreset (preset));
    }
    replaceSectionList (list);
}
