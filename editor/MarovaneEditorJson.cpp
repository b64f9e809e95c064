// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON preset overlay in the window: opened on the sections as portable
// JSON, and the presets it hands back made into the section list.
#include "MarovaneEditor.h"

#include "engine/records/StateFields.h"
#include "json/ChordPresetReading.h"
#include "kit/json/JsonWriter.h"
#include "processor/MarovaneProcessor.h"
#include "processor/exchange/PortableSections.h"

#include <algorithm>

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

// Whether mine and theirs both changed a field of base, each in its own way.
bool bothChangedOneField (const SectionData& base, const SectionData& mine, const SectionData& theirs)
{
    bool both = false;
    marovane::forEachField (marovane::SectionFields::all, [&] (const auto& field) {
        const auto& was = base.*field.member;
        both = both || (mine.*field.member != was && theirs.*field.member != was && mine.*field.member != theirs.*field.member);
    });
    return both;
}

// APPLY of the text's presets over the list as it is now, where `shown` is
// what the text was opened on. Each preset is the section shown of its name
// (pairWithHeldSections: the text carries no identities, and its places move
// with every section removed, inserted or swapped in it), and changes in it
// only what the text changed against what was shown, over the section as it
// is now (the host's automation, an outside tool's change made meanwhile
// stay); a preset that is none of them is a new section, at its place among
// the text's. A section shown that the text left out goes, unless it was
// changed elsewhere meanwhile: then it stays, as changed. The text's order
// of the sections it shows is theirs where the text changed it; sections
// added elsewhere meanwhile stay beside the ones they stood beside, and the
// selection stays with its section. Returns, as the text made them, what it
// could not put in: sections it changed that are gone meanwhile, sections
// of which it changed a field that was changed elsewhere too (two parties'
// changes of one field are never merged), and new sections of its first 32
// that found the list full (sections added elsewhere meanwhile); new ones
// beyond its first 32 are the text's own excess and go. With them, the
// sections it left out that stay.
MarovaneEditor::UnplacedSections applyText (const SectionList& shown, const std::vector<ChordPreset>& presets, SectionList& list,
                                            int& selected)
{
    const auto selectedId = sectionIdAt (list, selected);

    SectionList incoming;
    for (const auto& preset : presets)
        incoming.push_back (ChordPresetReading::sectionFromPreset (preset));
    const auto pairs = marovane::pairWithHeldSections (shown, SectionMode::indexOfSection (shown, selectedId), incoming, -1);

    // The text's sections in its order: one held (with its identity) or a
    // new one (none yet); `from` holds the shown place of each held one.
    SectionList text;
    std::vector<int> from;
    MarovaneEditor::UnplacedSections unplaced;
    std::vector<bool> leftOut (shown.size(), true);
    for (size_t k = 0; k < presets.size(); ++k)
    {
        const auto paired = pairs[k];
        if (paired >= 0)
            leftOut[(size_t) paired] = false;
        // The edited state shown for a project without sections is no
        // section held: what the text makes of it is new.
        if (paired < 0 || ! shown[(size_t) paired].id.isValid())
        {
            text.push_back (paired < 0 ? incoming[k] : ChordPresetReading::sectionFromPreset (presets[k], shown[(size_t) paired]));
            text.back().id = {};
            from.push_back (-1);
            continue;
        }
        const auto& was = shown[(size_t) paired];
        const auto mine = ChordPresetReading::sectionFromPreset (presets[k], was);
        if (const auto now = SectionMode::indexOfSection (list, was.id); now >= 0)
        {
            const auto& theirs = list[(size_t) now];
            if (SectionMode::isSameContent (mine, was))
            {
                text.push_back (theirs);
            }
            else if (bothChangedOneField (was, mine, theirs))
            {
                // The section keeps what was made elsewhere; what the text
                // made of it is kept aside.
                text.push_back (theirs);
                unplaced.changedElsewhere.emplace_back (was.id, mine);
            }
            else
            {
                text.push_back (withChanges (was, mine, theirs));
            }
            from.push_back (paired);
        }
        else if (! SectionMode::isSameContent (mine, was))
        {
            unplaced.gone.emplace_back (was.id, mine);
        }
    }
    // A section the text left out goes, unless another party changed it
    // meanwhile: then it stays as they made it (the deletion and their
    // change are two parties' changes of one thing).
    for (size_t place = 0; place < shown.size(); ++place)
    {
        const auto now = SectionMode::indexOfSection (list, shown[place].id);
        if (! leftOut[place] || now < 0)
            continue;
        if (SectionMode::isSameContent (list[(size_t) now], shown[place]))
            list.erase (list.begin() + now);
        else
            unplaced.leftOutButChanged.push_back (list[(size_t) now]);
    }

    // The held ones take the places their sections hold in the list, in the
    // text's order where the text moved them.
    std::vector<int> order; // the shown places of the held ones, in the text's order
    for (const auto place : from)
        if (place >= 0)
            order.push_back (place);
    const auto moved = ! std::is_sorted (order.begin(), order.end());

    std::vector<int> textPlaceAt (list.size(), -1); // for each place of the list, the text's place of what goes there
    std::vector<int> slots;
    for (size_t place = 0; place < list.size(); ++place)
        if (SectionMode::indexOfSection (text, list[place].id) >= 0)
            slots.push_back ((int) place);
    size_t slot = 0;
    for (size_t k = 0; k < text.size(); ++k)
        if (text[k].id.isValid())
            textPlaceAt[(size_t) (moved ? slots[slot++] : SectionMode::indexOfSection (list, text[k].id))] = (int) k;
    for (size_t place = 0; place < list.size(); ++place)
        if (textPlaceAt[place] >= 0)
            list[place] = text[(size_t) textPlaceAt[place]];

    // A new one goes after the text's section before it, else before the
    // one after it.
    for (size_t k = 0; k < text.size(); ++k)
    {
        if (text[k].id.isValid())
            continue;
        if ((int) list.size() >= maxPortableSections)
        {
            if ((int) k < maxPortableSections)
                unplaced.noRoom.push_back (text[k]);
            continue;
        }
        const auto placeOf = [&textPlaceAt] (auto better) {
            int found = -1;
            for (size_t place = 0; place < textPlaceAt.size(); ++place)
                if (textPlaceAt[place] >= 0 && better (textPlaceAt[place], found < 0 ? -1 : textPlaceAt[(size_t) found]))
                    found = (int) place;
            return found;
        };
        const auto key = (int) k;
        auto at = placeOf ([key] (int t, int best) { return t < key && t > best; });
        if (at >= 0)
            ++at;
        else if (at = placeOf ([key] (int t, int best) { return t > key && (best < 0 || t < best); }); at < 0)
            at = (int) list.size();
        list.insert (list.begin() + at, text[k]);
        textPlaceAt.insert (textPlaceAt.begin() + at, key);
    }

    const auto kept = SectionMode::indexOfSection (list, selectedId);
    selected = kept >= 0 ? kept : 0;
    return unplaced;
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
    // One preset is the whole project: the section shown of its name takes
    // it (the first one shown when none has its name), and every other
    // section shown goes.
    auto named = preset;
    if (named.name.isEmpty())
        named.name = "Custom";
    applyPresets ({ named });
}

void MarovaneEditor::applyPresets (const std::vector<ChordPreset>& presets)
{
    if (isSyncFollower())
        return;

    // One step of the processor's, one undo step (with what is kept aside).
    // A section the host chose while the overlay was open (the window took
    // nothing in meanwhile) is the selection the change keeps.
    processor.syncSelectionFromSectionParameter();
    history.setBaseline (captureHistorySnapshot());
    const auto shown = jsonShown;
    UnplacedSections unplaced;
    processor.changeSections ([&shown, &presets, &unplaced] (SectionList& list, int& selected) {
        unplaced = applyText (shown, presets, list, selected);
    });

    // What the text could not put in is kept aside as a chord edit's is,
    // with the same words, said in one message with the sections it left
    // out that stay.
    keepSectionsAside (unplaced);

    refreshSectionRow();
    discardChordEdit();

    // The refresh must not start a new history: this change is one step of
    // it. An outside tool's import made while the overlay was open is in
    // what it shows: the poll must not follow it again, which would start a
    // new history and put this step out of Ctrl+Z's reach.
    acknowledgeOwnImport();
    const auto wasRestoring = restoringHistory;
    {
        const juce::ScopedValueSetter<bool> restoring (restoringHistory, true);
        refreshFromProcessor (true);
    }
    if (! wasRestoring)
        history.push (captureHistorySnapshot());
}
