// SPDX-License-Identifier: GPL-3.0-or-later
// Chords held for a section (typed text, a chord-edit draft, what the JSON
// overlay's text made of a section) and where they go: into their section
// when it is still there and holds the chords they were made from, else
// kept aside in a new section of their own, with a word on the hint line
// (or, as the window closes, the processor's notice) saying where.
#include "MarovaneEditor.h"

#include "processor/MarovaneProcessor.h"

#include <algorithm>

namespace
{
using Outcome = MarovaneEditor::HeldChordsOutcome;
using Kind = Outcome::Kind;

// "A", "A and B", "A, B and C".
juce::String listed (const juce::StringArray& items)
{
    if (items.size() < 2)
        return items.joinIntoString ({});
    return items.joinIntoString (", ", 0, items.size() - 1) + " and " + items[items.size() - 1];
}

// " is gone" of one section, " are gone" of several.
juce::String whyOfSeveral (const juce::String& why)
{
    if (why.startsWith (" is "))
        return " are " + why.substring (4);
    if (why.startsWith (" was "))
        return " were " + why.substring (5);
    return why;
}

juce::String capitalised (const juce::String& s)
{
    return s.substring (0, 1).toUpperCase() + s.substring (1);
}

// One section's outcome in its own words.
juce::String sentenceFor (const Outcome& o)
{
    if (o.kind == Kind::noRoomForNew)
        return "The project has no room for " + (o.section.isEmpty() ? juce::String ("another section") : "new section " + o.section)
               + ": your chords were " + o.chords;
    if (o.kind == Kind::sectionKept)
        return (o.section.isNotEmpty() ? "Section " + o.section : juce::String ("A section with no name")) + o.why + ": it was kept.";

    const auto subject = o.replaced             ? juce::String ("The project was replaced")
                         : o.section.isNotEmpty() ? "Section " + o.section + o.why
                                                  : "The section your chords were for" + o.why;
    const auto chords = juce::String (o.replaced && o.section.isNotEmpty() ? "your chords for section " + o.section : "your chords");
    if (o.kind == Kind::noRoomForAnother)
        return subject + ", and the project has no room for another section: " + chords + " were " + o.chords;
    return subject + ": " + chords + " were kept in new section " + o.keptIn + ".";
}

// "section Outro is gone and sections Intro and Break were changed
// elsewhere": the sections by why, in the order each why first came.
juce::String subjectsFor (const std::vector<const Outcome*>& group)
{
    juce::StringArray whys, clauses;
    for (const auto* o : group)
        whys.addIfNotAlreadyThere (o->why);
    for (const auto& why : whys)
    {
        juce::StringArray names;
        for (const auto* o : group)
            if (o->why == why)
                names.add (o->section);
        clauses.add ((names.size() == 1 ? "section " : "sections ") + listed (names) + (names.size() == 1 ? why : whyOfSeveral (why)));
    }
    return listed (clauses);
}

// The group's outcomes in the order subjectsFor names them.
std::vector<const Outcome*> inOrderOfWhy (const std::vector<const Outcome*>& group)
{
    juce::StringArray whys;
    for (const auto* o : group)
        whys.addIfNotAlreadyThere (o->why);
    std::vector<const Outcome*> ordered;
    for (const auto& why : whys)
        for (const auto* o : group)
            if (o->why == why)
                ordered.push_back (o);
    return ordered;
}
} // namespace

juce::String MarovaneEditor::describeHeldChords (const std::vector<HeldChordsOutcome>& outcomes)
{
    // Named sections whose chords went into new sections are said together,
    // so are named sections kept; what found no room, and a section with no
    // name, each in their own words after them.
    std::vector<const Outcome*> kept, keptReplaced, sectionsKept, others;
    for (const auto& o : outcomes)
    {
        const auto named = o.section.isNotEmpty();
        if (o.kind == Kind::keptInNewSection && named)
            (o.replaced ? keptReplaced : kept).push_back (&o);
        else if (o.kind == Kind::sectionKept && named)
            sectionsKept.push_back (&o);
        else
            others.push_back (&o);
    }

    juce::StringArray sentences;
    const auto namesOf = [] (const std::vector<const Outcome*>& group, juce::String Outcome::*field) {
        juce::StringArray names;
        for (const auto* o : group)
            names.add (o->*field);
        return names;
    };
    const auto sections = [] (const std::vector<const Outcome*>& group) {
        return juce::String (group.size() == 1 ? "section " : "sections ");
    };
    if (! kept.empty())
    {
        const auto ordered = inOrderOfWhy (kept);
        sentences.add (capitalised (subjectsFor (ordered)) + ": your chords were kept in new " + sections (ordered)
                       + listed (namesOf (ordered, &Outcome::keptIn)) + ".");
    }
    if (! keptReplaced.empty())
        sentences.add ("The project was replaced: your chords for " + sections (keptReplaced) + listed (namesOf (keptReplaced, &Outcome::section))
                       + " were kept in new " + sections (keptReplaced) + listed (namesOf (keptReplaced, &Outcome::keptIn)) + ".");
    if (! sectionsKept.empty())
        sentences.add (capitalised (subjectsFor (inOrderOfWhy (sectionsKept))) + (sectionsKept.size() == 1 ? ": it was kept." : ": they were kept."));
    for (const auto* o : others)
        sentences.add (sentenceFor (*o));

    // A sentence that ends in chords ends there when it is the last one.
    for (int i = 0; i < sentences.size() - 1; ++i)
        if (! sentences[i].endsWithChar ('.'))
            sentences.set (i, sentences[i] + ".");
    return sentences.joinIntoString (" ");
}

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
    HeldChordsOutcome said;
    said.section = named.has_value() ? named->name.trim() : juce::String();
    said.why = why;
    said.replaced = replaced;
    said.chords = text;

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
        said.kind = HeldChordsOutcome::Kind::noRoomForAnother;
        sayAboutHeldChords (said);
        return {};
    }
    said.keptIn = aside.name;
    sayAboutHeldChords (said);
    return list[(size_t) place].id;
}

void MarovaneEditor::keepSectionsAside (const UnplacedSections& unplaced)
{
    sayingHeldChordsOnce ([&] {
        for (const auto& [section, made] : unplaced.gone)
            keepChordsAside (section, made.progression, " is gone", made);
        for (const auto& [section, made] : unplaced.changedElsewhere)
            keepChordsAside (section, made.progression, " was changed elsewhere", made);
        for (const auto& now : unplaced.leftOutButChanged)
        {
            HeldChordsOutcome stays;
            stays.kind = HeldChordsOutcome::Kind::sectionKept;
            stays.section = now.name.trim();
            stays.why = " was changed elsewhere";
            sayAboutHeldChords (stays);
        }
        for (const auto& made : unplaced.noRoom)
        {
            HeldChordsOutcome noRoom;
            noRoom.kind = HeldChordsOutcome::Kind::noRoomForNew;
            noRoom.section = made.name.trim();
            noRoom.chords = made.progression;
            sayAboutHeldChords (noRoom);
        }
    });
}

void MarovaneEditor::sayAboutHeldChords (const HeldChordsOutcome& outcome)
{
    sayingHeldChordsOnce ([this, &outcome] { heldChordsSaid->push_back (outcome); });
}

void MarovaneEditor::sayingHeldChordsOnce (const std::function<void()>& action)
{
    // Inside another such action, that one says it all.
    if (heldChordsSaid.has_value())
    {
        action();
        return;
    }
    heldChordsSaid.emplace();
    action();
    const auto said = std::move (*heldChordsSaid);
    heldChordsSaid.reset();
    if (said.empty())
        return;
    // A closing window's hint line is read by no one: the next window says it.
    const auto message = describeHeldChords (said);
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
    sayingHeldChordsOnce ([&] {
        if (isTimerRunning (typingTimer))
        {
            stopTimer (typingTimer);
            typedInto = typedFor;
            typedKept = applyTypedProgression (true);
        }

        // The draft goes with the window: what it changed goes into its
        // section, or is kept aside when that is gone or was changed
        // elsewhere (the next window says so).
        if (windowClosing && chordDraft.active && ! isSyncFollower())
        {
            commitPopoverEdit();
            if (chordDraft.changed)
                writeDraftToProcessor (chordDraft.tokens);
        }
    });

    if (windowClosing)
    {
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
    sayingHeldChordsOnce ([this] {
        // Typed text waiting for its delay goes in now: the refresh that
        // follows shows other chords in its field.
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
    });
}
