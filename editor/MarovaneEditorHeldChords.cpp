// SPDX-License-Identifier: GPL-3.0-or-later
// Chords held for a section (typed text, a chord-edit draft, what the JSON
// overlay's text made of a section) and where they go: into their section
// when it is still there and holds the chords they were made from, else
// kept aside in a new section of their own, with a word on the hint line
// (or, as the window closes, the processor's notice) saying where.
#include "MarovaneEditor.h"

#include "processor/MarovaneProcessor.h"

#include <algorithm>

bool MarovaneEditor::storeHeldChords (SectionId section, const juce::String& text, const std::optional<juce::String>& takenFrom,
                                      SectionId* keptAside)
{
    const auto aside = [&] (const char* why) {
        const auto kept = keepChordsAside (section, text, why);
        if (keptAside != nullptr)
            *keptAside = kept;
        return false;
    };

    if (const auto why = whyChordsCannotGoInto (section, takenFrom))
        return aside (why);

    const auto setChords = [&text] (SectionData& s) { s.progression = text; };
    if (section.isValid() ? processor.editSection (section, setChords) : processor.editStateWithoutSection (setChords))
        return true;
    return aside (" is gone"); // gone in between: a restore on the host's thread
}

std::optional<juce::String> MarovaneEditor::chordsOf (SectionId section) const
{
    if (section.isValid())
    {
        if (const auto stored = processor.getSection (section))
            return stored->progression;
        return std::nullopt;
    }
    if (processor.getSelectedSectionViewIndex() < 0)
        return processor.getProgression();
    return std::nullopt;
}

const char* MarovaneEditor::whyChordsCannotGoInto (SectionId section, const std::optional<juce::String>& takenFrom) const
{
    const auto now = chordsOf (section);
    if (! now.has_value())
        return " is gone";
    if (takenFrom.has_value() && *now != *takenFrom)
        return " was changed elsewhere";
    return nullptr;
}

SectionId MarovaneEditor::keepChordsAside (SectionId section, const juce::String& text, const juce::String& why,
                                           const std::optional<SectionData>& madeOf)
{
    // A section of their own at the end, with the settings of the one they
    // were for when the window still knows them; the selection stays.
    const auto stored = processor.getSection (section);
    auto kept = madeOf.has_value() ? madeOf : stored;
    // A restored project gives every section a new identity: with none of
    // the sections the window showed left, the section is not gone, the
    // project was replaced (by the very same one, maybe, still on screen).
    const auto replaced = ! stored.has_value() && ! sectionRow.sections.empty()
                          && std::none_of (sectionRow.sections.begin(), sectionRow.sections.end(),
                                           [this] (const SectionData& s) { return processor.getSection (s.id).has_value(); });
    if (! kept.has_value())
        if (const auto place = SectionMode::indexOfSection (sectionRow.sections, section); place >= 0)
            kept = sectionRow.sections[(size_t) place];
    // Named as the section is now, where it still is (what held them may
    // have renamed it, or another party may have).
    const auto named = stored.has_value() ? stored : kept;
    const auto name = named.has_value() ? named->name.trim() : juce::String();
    const auto subject = replaced             ? juce::String ("The project was replaced")
                         : name.isNotEmpty() ? "Section " + name + why
                                             : "The section your chords were for" + why;
    const auto chords = juce::String (replaced && name.isNotEmpty() ? "your chords for section " + name : "your chords");

    auto aside = kept.value_or (SectionData());
    aside.progression = text;
    int place = -1;
    processor.changeSections ([&aside, &place] (SectionList& list, int&) {
        if ((int) list.size() >= marovane::maxSections)
            return;
        aside.id = {};
        aside.name = SectionMode::nextSectionName (list);
        list.push_back (aside);
        place = (int) list.size() - 1;
    });

    const auto list = processor.getSections();
    if (! juce::isPositiveAndBelow (place, (int) list.size()))
    {
        sayAboutHeldChords (subject + ", and the project has no room for another section: " + chords + " were " + text);
        return {};
    }
    sayAboutHeldChords (subject + ": " + chords + " were kept in new section " + aside.name + ".");
    return list[(size_t) place].id;
}

void MarovaneEditor::keepSectionsAside (const UnplacedSections& unplaced)
{
    for (const auto& [section, made] : unplaced.gone)
        keepChordsAside (section, made.progression, " is gone", made);
    for (const auto& [section, made] : unplaced.changedElsewhere)
        keepChordsAside (section, made.progression, " was changed elsewhere", made);
    for (const auto& made : unplaced.noRoom)
    {
        const auto name = made.name.trim();
        sayAboutHeldChords ("The project has no room for " + (name.isEmpty() ? juce::String ("another section") : "new section " + name)
                            + ": your chords were " + made.progression);
    }
}

void MarovaneEditor::sayAboutHeldChords (const juce::String& message)
{
    // A closing window's hint line is read by no one: the next window says it.
    if (windowClosing)
        processor.reportInputNotice ({ message });
    else
        showHintMessage (message);
}

void MarovaneEditor::keepUnappliedChords()
{
    // Typed text whose delay still runs goes into the section it was typed
    // for: typing applies, after a pause.
    SectionId typedInto;
    bool typedKept = false;
    if (isTimerRunning (typingTimer))
    {
        stopTimer (typingTimer);
        typedInto = typedFor;
        typedKept = applyTypedProgression (true);
    }

    if (windowClosing)
    {
        // The draft goes with the window: what it changed goes into its
        // section, or is kept aside when that is gone or was changed
        // elsewhere (the next window says so).
        if (chordDraft.active && ! isSyncFollower())
        {
            commitPopoverEdit();
            if (chordDraft.changed)
                writeDraftToProcessor (chordDraft.tokens);
        }
        discardChordEdit();
        return;
    }

    // Another section was chosen elsewhere. The text panel edits the section
    // shown, so it closes; a draft stays a draft of its own section until the
    // user applies or cancels it (written into the section here, it was past
    // the reach of Ctrl+Z).
    if (progressionPanel.isVisible())
    {
        progressionPanel.setVisible (false);
        updateLayout();
    }
    if (chordDraft.active && ! isSyncFollower())
    {
        const auto [list, selected] = processor.getSectionsAndSelection();
        const auto place = SectionMode::indexOfSection (list, chordDraft.section);
        if (place >= 0 && place != selected)
            showHintMessage ("Your chord edit stays open for section " + list[(size_t) place].name.trim() + ".");
        return;
    }

    // Kept aside instead, the hint line says so already.
    if (const auto section = processor.getSection (typedInto); typedKept && section.has_value())
        showHintMessage ("Your chords were kept in section " + section->name.trim() + ".");
}

void MarovaneEditor::followHeldSections()
{
    // Typed text waiting for its delay goes in now: the refresh that follows
    // shows other chords in its field.
    if (isTimerRunning (typingTimer))
    {
        stopTimer (typingTimer);
        applyTypedProgression();
    }

    if (chordDraft.active && ! isSyncFollower())
    {
        if (const auto why = whyChordsCannotGoInto (chordDraft.section, chordDraft.sectionChords))
        {
            // Applied later, the draft would go nowhere or over chords it
            // never saw: it ends, and what it changed is kept aside.
            commitPopoverEdit();
            if (chordDraft.changed)
                keepChordsAside (chordDraft.section, chordDraft.text(), why);
            discardChordEdit();
        }
    }
}
