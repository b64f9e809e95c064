// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON preset overlay in the window: opened on the sections as portable
// JSON, and the presets it hands back made into the section list.
#include "MarovaneEditor.h"

#include "engine/records/StateFields.h"
#include "json/ChordPresetReading.h"
#include "kit/json/JsonWriter.h"
#include "processor/MarovaneProcessor.h"
#include "processor/exchange/PortableSections.h"

namespace
{
// What the overlay shows, section by section: with fewer than two sections
// one object (the stored section the row has selected, else the edited
// state), with more an array of them all.
SectionList sectionsToShow (const MarovaneProcessor& processor, int activeIndex)
{
    auto sections = processor.getSections();
    if (sections.size() >= 2)
        return sections;

    auto section = processor.getCurrentSection();
    if (activeIndex >= 0 && activeIndex < (int) sections.size())
        section = sections[(size_t) activeIndex];
    return { section };
}

// theirs, with every field that mine changed against base: what the user's
// text changed, over what the section holds now (changed elsewhere since the
// text was shown, perhaps).
SectionData withChanges (const SectionData& base, const SectionData& mine, SectionData theirs)
{
    marovane::forEachField (marovane::SectionFields::all, [&] (const auto& field) {
        if (mine.*field.member != base.*field.member)
            theirs.*field.member = mine.*field.member;
    });
    return theirs;
}
} // namespace

void MarovaneEditor::openSectionJsonOverlay()
{
    if (isSyncFollower())
        return;

    jsonShown = sectionsToShow (processor, sectionRow.activeIndex);
    jsonSeenStateChanges = processor.getStateChangeCount();
    juce::var json;
    if (jsonShown.size() < 2)
    {
        json = writePortableSection (jsonShown.front());
    }
    else
    {
        juce::Array<juce::var> items;
        for (const auto& section : jsonShown)
            items.add (writePortableSection (section));
        json = items;
    }

    jsonOverlay->setBounds (0, 0, designWidth, designHeight);
    jsonOverlay->open (tulvex::JsonWriter::multiLine (json));
    updateLayout();
}

void MarovaneEditor::endJsonOverlayIfReplaced()
{
    // Read only when the state changed: an idle tick copies nothing.
    if (const auto changes = processor.getStateChangeCount(); changes == jsonSeenStateChanges)
        return;
    else
        jsonSeenStateChanges = changes;

    // Not one section shown is left (a restored project, sync): the text
    // belongs to another project, and nothing of it is applied.
    const auto sections = processor.getSections();
    const auto anyLeft = std::any_of (jsonShown.begin(), jsonShown.end(), [&sections] (const SectionData& shown) {
        return SectionMode::indexOfSection (sections, shown.id) >= 0;
    });
    if (anyLeft)
        return;

    jsonOverlay->close();
    showHintMessage ("The project was replaced while its JSON was open: nothing of the JSON was applied.");
    updateLayout();
}

void MarovaneEditor::applyJsonPreset (const ChordPreset& preset)
{
    // One preset is the whole project: the first section shown takes it, and
    // every other section shown goes.
    auto named = preset;
    if (named.name.isEmpty())
        named.name = "Custom";
    applyPresets ({ named });
}

void MarovaneEditor::applyPresets (const std::vector<ChordPreset>& presets)
{
    if (isSyncFollower())
        return;

    // Each preset takes the place of the section shown at its place and
    // changes in it only what the text changed against what was shown, in
    // the section as it is now (the host's automation, an outside tool's
    // change made meanwhile stay); a section shown that the text left out
    // goes; presets past the ones shown are new sections. Sections added
    // elsewhere meanwhile stay, and so does the selection where its section
    // stays. One step of the processor's, one undo step.
    // A section the host chose while the overlay was open (the window took
    // nothing in meanwhile) is the selection the change keeps.
    processor.syncSelectionFromSectionParameter();
    history.setBaseline (captureHistorySnapshot());
    const auto shown = jsonShown;
    processor.changeSections ([&shown, &presets] (SectionList& list, int& selected) {
        const auto selectedId = sectionIdAt (list, selected);

        SectionList added;
        for (size_t place = 0; place < shown.size(); ++place)
        {
            const auto& was = shown[place];
            const auto now = SectionMode::indexOfSection (list, was.id);
            if (place >= presets.size())
            {
                if (now >= 0)
                    list.erase (list.begin() + now);
                continue;
            }

            const auto mine = ChordPresetReading::sectionFromPreset (presets[place], was);
            if (SectionMode::isSameContent (mine, was))
                continue; // as shown: the section stays as it is now
            if (now >= 0)
                list[(size_t) now] = withChanges (was, mine, list[(size_t) now]);
            else
                added.push_back (mine); // changed by the text, gone meanwhile: kept as a new section
        }
        for (auto place = shown.size(); place < presets.size(); ++place)
            added.push_back (ChordPresetReading::sectionFromPreset (presets[place]));

        for (auto& section : added)
        {
            section.id = {};
            if ((int) list.size() < maxPortableSections)
                list.push_back (std::move (section));
        }

        const auto kept = SectionMode::indexOfSection (list, selectedId);
        selected = kept >= 0 ? kept : 0;
    });

    refreshSectionRow();
    discardChordEdit();

    // The refresh must not start a new history: this change is one step of it.
    const auto wasRestoring = restoringHistory;
    {
        const juce::ScopedValueSetter<bool> restoring (restoringHistory, true);
        refreshFromProcessor (true);
    }
    if (! wasRestoring)
        history.push (captureHistorySnapshot());
}
