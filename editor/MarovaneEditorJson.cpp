// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON preset overlay in the window: opened on the sections as portable
// JSON, and the presets it hands back made into the section list.
#include "MarovaneEditor.h"

#include "json/ChordPresetReading.h"
#include "kit/json/JsonWriter.h"
#include "processor/MarovaneProcessor.h"
#include "processor/exchange/PortableSections.h"

namespace
{
// What the overlay shows, section by section: with fewer than two sections
// one object (the stored section the row has selected, else the edited
// state), with more an array of them all. APPLY puts each preset in place of
// the one shown at its place.
struct ShownSections
{
    SectionList sections;
    bool alone = false;

    ShownSections (const MarovaneProcessor& processor, int activeIndex) : sections (processor.getSections())
    {
        if (sections.size() >= 2)
            return;

        alone = true;
        auto section = processor.getCurrentSection();
        if (activeIndex >= 0 && activeIndex < (int) sections.size())
            section = sections[(size_t) activeIndex];
        sections = { section };
    }

    // The section a preset at this place becomes: over the one shown there,
    // or as the preset alone past the end.
    SectionData made (const ChordPreset& preset, size_t place) const
    {
        if (place < sections.size())
            return ChordPresetReading::sectionFromPreset (preset, sections[place]);
        return ChordPresetReading::sectionFromPreset (preset);
    }
};
} // namespace

void MarovaneEditor::openSectionJsonOverlay()
{
    if (isSyncFollower())
        return;

    const ShownSections shown (processor, sectionRow.activeIndex);
    juce::var json;
    if (shown.alone)
    {
        json = writePortableSection (shown.sections.front());
    }
    else
    {
        juce::Array<juce::var> items;
        for (const auto& section : shown.sections)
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

    // One preset is the whole project: every earlier section goes, and the
    // first one shown lends it what the preset does not say.
    auto named = preset;
    if (named.name.isEmpty())
        named.name = "Custom";
    replaceSectionList ({ ShownSections (processor, sectionRow.activeIndex).made (named, 0) });
}

void MarovaneEditor::importSectionPalette (const std::vector<ChordPreset>& presets)
{
    if (isSyncFollower())
        return;

    // Presets beyond the most a project holds are left out.
    const ShownSections shown (processor, sectionRow.activeIndex);
    SectionList list;
    for (const auto& preset : presets)
    {
        if ((int) list.size() >= maxPortableSections)
            break;
        list.push_back (shown.made (preset, list.size()));
    }
    replaceSectionList (list);
}
