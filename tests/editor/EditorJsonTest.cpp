// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON preset overlay in the window: opened on the sections, APPLY of a
// preset or a palette as one undo step, the error line, Paste, the links.
#include "EditorFixture.h"
#include "MouseEvents.h"
#include "editor/json/JsonOverlayArt.h"
#include "kit/common/Platform.h"
#include "kit/json/JsonReader.h"

namespace
{
const juce::KeyPress undoKey ('z', juce::ModifierKeys::ctrlModifier, 0);

struct EditorJson : EditorFixture
{
    ChordJsonOverlay& overlay() { return editor->getJsonOverlay(); }
    juce::String text() { return overlay().textField.getText(); }
    juce::String error() { return overlay().errorLabel.getText(); }
    // Whether a poll tick follows the processor: it takes the flag of a
    // section change.
    bool following()
    {
        processor->getActiveSectionChangedFlag().store (true);
        poll();
        return ! processor->getActiveSectionChangedFlag().exchange (false);
    }
    juce::Colour outline() { return overlay().textField.findColour (juce::TextEditor::outlineColourId); }

    void applyText (const juce::String& json)
    {
        editor->openSectionJsonOverlay();
        overlay().textField.setText (json, false);
        overlay().applyJson();
    }

    // The window on these sections, opened or following them.
    void showSections (const SectionList& sections, int selected = 0)
    {
        useSections (sections, selected);
        if (editor == nullptr)
            open();
        else
            poll();
    }

    // The overlay opened on these sections, with nothing on the hint line.
    void openOn (const SectionList& sections, int selected)
    {
        showSections (sections, selected);
        EditorTestAccess::clearHint (*editor);
        editor->openSectionJsonOverlay();
    }

    // The window on these sections, and APPLY on the text the overlay opens
    // with.
    void applyAsOpened (const SectionList& sections)
    {
        showSections (sections);
        editor->openSectionJsonOverlay();
        overlay().applyJson();
    }

    static juce::var parse (const juce::String& json)
    {
        juce::var value;
        EXPECT_TRUE (tulvex::JsonReader::parse (json, value, { 1 << 20, 32 }).wasOk()) << json;
        return value;
    }

    // A section that the portable form and a preset both carry whole.
    static SectionData portable (const juce::String& name, const juce::String& progression, const juce::String& root,
                                 const juce::String& scale)
    {
        auto s = section (name, progression);
        s.rootKey = root;
        s.scale = scale;
        s.suggestedBpm = "96 BPM";
        s.bodyVoicing = s.voicing = "Pianist";
        s.arrangeShimmerColorNotesEnabled = true;
        s.bassOctave = -1;
        return s;
    }

    // Six sections, each of its own bass motion, base octave and tempo
    // range, which the portable form does not carry.
    static SectionList sixSections()
    {
        const auto shaped = [] (const juce::String& name, const juce::String& chords, const juce::String& motion, int base,
                                const juce::String& tempo) {
            auto s = portable (name, chords, "A", "Minor");
            s.bassMotion = motion;
            s.baseOctave = base;
            s.suggestedBpm = tempo;
            return s;
        };
        return { shaped ("Intro", "Am7 F", "Strict", 2, "70-80 BPM"), shaped ("Verse", "Am F C G", "Balanced", 3, "90-100 BPM"),
                 shaped ("Chorus", "F G Em7 Am", "Moving", 4, "120-128 BPM"), shaped ("Bridge", "Dm G C E7", "Strict", 5, "60-66 BPM"),
                 shaped ("Break", "Am:2 E:2", "Moving", 1, "140-150 BPM"), shaped ("Outro", "F E Am", "Balanced", 6, "100-110 BPM") };
    }

    // Runs the message loop until the outline leaves the given colour.
    bool waitWhileOutlineIs (juce::Colour colour)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 3000;
        while (outline() == colour)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
        }
        return true;
    }
};
} // namespace

TEST_F (EditorJson, OpensOnTheSectionsAndFollowsNothingUntilItCloses)
{
    // One section: that section as one object.
    useSections ({ portable ("Verse", "Am F C G", "A", "Minor") });
    open();
    editor->openSectionJsonOverlay();
    ASSERT_TRUE (overlay().isVisible());
    EXPECT_EQ (overlay().getBounds(), juce::Rectangle<int> (0, 0, 600, 860));
    EXPECT_FALSE (following());
    EXPECT_FALSE (text().contains ("\r"));
    const auto object = parse (text());
    ASSERT_TRUE (object.isObject());
    EXPECT_EQ (object["name"].toString(), "Verse");
    EXPECT_EQ (object["scale"].toString(), "A Minor");

    // Escape closes it and the window follows the processor again.
    overlay().textField.onEscapeKey();
    EXPECT_FALSE (overlay().isVisible());
    EXPECT_TRUE (following());

    // Two sections: an array of both, in order.
    useSections ({ portable ("Verse", "Am F", "A", "Minor"), portable ("Chorus", "C G", "C", "Major") });
    poll();
    editor->openSectionJsonOverlay();
    const auto array = parse (text());
    ASSERT_TRUE (array.isArray());
    ASSERT_EQ (array.size(), 2);
    EXPECT_EQ (array[1]["name"].toString(), "Chorus");
    overlay().closeButton.onClick();
    EXPECT_TRUE (following());

    // A follower gets nothing.
    ASSERT_TRUE (processor->setSyncMode (2));
    poll();
    editor->openSectionJsonOverlay();
    EXPECT_FALSE (overlay().isVisible());
    EXPECT_TRUE (following());
}

TEST_F (EditorJson, ApplyingAnObjectMakesTheOnlySectionAsOneUndoStep)
{
    useSections ({ section ("A", "C G"), section ("B", "F Am"), section ("C", "Dm G") }, 2);
    open();
    const auto before = processor->getSections();

    applyText ("{ \"name\": \"\", \"progression\": \"  Dm7   G7:2 \", \"scale\": \"D Dorian\", \"bpm\": 84, "
               "\"voicing\": \"jazz\", \"arrangement\": { \"bass_octave\": 7, \"shimmer_mode\": \"Halo\" } }");

    EXPECT_FALSE (overlay().isVisible());
    const auto sections = processor->getSections();
    ASSERT_EQ (sections.size(), 1u);
    EXPECT_EQ (sections[0].name, "Custom");
    EXPECT_EQ (sections[0].progression, "Dm7 G7:2");
    EXPECT_EQ (sections[0].rootKey, "D");
    EXPECT_EQ (sections[0].scale, "Dorian");
    EXPECT_EQ (sections[0].suggestedBpm, "84 BPM");
    EXPECT_EQ (sections[0].bodyVoicing, "jazz");
    EXPECT_EQ (sections[0].bassOctave, 4);
    EXPECT_TRUE (sections[0].arrangeShimmerTopNoteEnabled && sections[0].arrangeShimmerColorNotesEnabled);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
    EXPECT_EQ (processor->getProgression(), "Dm7 G7:2");
    EXPECT_PRED_FORMAT2 (sameContent, EditorTestAccess::sectionRow (*editor).sections, sections);

    EXPECT_TRUE (editor->keyPressed (undoKey));
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), before);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 2);
    EXPECT_EQ (processor->getProgression(), "Dm G");
    EXPECT_TRUE (following());
}

TEST_F (EditorJson, APaletteReplacesTheListWithAtMost32Sections)
{
    useSections ({ section ("A", "C G") });
    open();

    juce::StringArray items;
    for (int i = 0; i < 40; ++i)
        items.add ("{ \"name\": \"" + juce::String (i == 1 ? "" : "Idea " + juce::String (i)) + "\", \"progression\": \"Am F:" + juce::String (i + 1) + "\" }");
    applyText ("[" + items.joinIntoString (",\n") + "]");

    const auto sections = processor->getSections();
    ASSERT_EQ (sections.size(), 32u);
    EXPECT_EQ (sections[0].name, "Idea 0");
    EXPECT_EQ (sections[1].name, ""); // a palette keeps an empty name
    EXPECT_EQ (sections[31].progression, "Am F:32");
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
    EXPECT_EQ (processor->getProgression(), "Am F:1");
    EXPECT_EQ (EditorTestAccess::sectionRow (*editor).sections.size(), 32u);

    EXPECT_TRUE (editor->keyPressed (undoKey));
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("A"));

    // An empty palette leaves the window's guard one section "A" made of
    // the edited state, chords included.
    applyText ("[ { \"progression\": \"Em C\" }, { \"progression\": \"D\" } ]");
    applyText ("[]");
    const auto guarded = processor->getSections();
    ASSERT_EQ (guarded.size(), 1u);
    EXPECT_EQ (guarded[0].name, "A");
    EXPECT_EQ (guarded[0].progression, "Em C");
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
}

TEST_F (EditorJson, RefusedTextChangesNothingAndFlashesTheField)
{
    useSections ({ section ("A", "C G"), section ("B", "F Am") }, 1);
    open();
    const auto before = processor->getSections();
    const auto chunkBefore = chunk();

    const std::pair<const char*, const char*> cases[] = {
        { "[ { \"progression\": \"Am\" }, { \"progression\": \"F\" }, { \"name\": \"C\" } ]",
          "Error in array item 2: Missing required field: \"progression\"." },
        { "null", "Invalid JSON syntax." },
        { "42", "JSON must be an object or array." },
        { "{ \"progression\": \"Am\", ", "Invalid JSON syntax." },
        { "{ \"name\": \"Lost\" }", "Missing required field: \"progression\"." },
    };
    for (const auto& [json, message] : cases)
    {
        applyText (json);
        EXPECT_EQ (error(), message) << json;
        EXPECT_TRUE (overlay().isVisible()) << json;
        EXPECT_EQ (text(), json);
        EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), before) << json;
        EXPECT_FALSE (EditorTestAccess::history (*editor).canUndo()) << json;
    }
    EXPECT_EQ (chunk(), chunkBefore);

    // Red at once, a quiet outline half a second later.
    EXPECT_EQ (outline(), juce::Colour (0xffff4444));
    ASSERT_TRUE (waitWhileOutlineIs (juce::Colour (0xffff4444)));
    EXPECT_EQ (outline(), juce::Colour (0xff2a2a4e));

    // Opening again shows the sections with an empty error line.
    overlay().close();
    editor->openSectionJsonOverlay();
    EXPECT_EQ (error(), "");
    EXPECT_TRUE (parse (text()).isArray());
}

TEST_F (EditorJson, PasteTakesOnlyPresetsAndAppliesNothingYet)
{
    useSections ({ section ("A", "C G") });
    open();
    editor->openSectionJsonOverlay();
    const auto shown = text();

    for (const auto* clipboard : { "Am F C G", "[]", "null", "{ \"name\": \"x\" }", "[ { \"progression\": \"Am\" }, 3 ]" })
    {
        EXPECT_FALSE (overlay().pasteFromClipboard (clipboard)) << clipboard;
        EXPECT_EQ (error(), "Clipboard JSON is not recognized by Marovane.");
        EXPECT_EQ (text(), shown);
        EXPECT_EQ (outline(), juce::Colour (0xffff4444));
    }

    const juce::String preset ("[ { \"name\": \"Dusk\", \"progression\": \"Am F\" } ]");
    EXPECT_TRUE (overlay().pasteFromClipboard (preset));
    EXPECT_EQ (error(), "");
    EXPECT_EQ (text(), preset);
    EXPECT_EQ (outline(), juce::Colour (0xff494d64));
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("A"));

    overlay().applyJson();
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("Dusk"));
}

// A preset in a flat key gets the key the key list holds, so the key box
// shows it and the piano roll reads each chord, spelled with flats too,
// against the scale.
TEST_F (EditorJson, APresetInAFlatKeyKeepsTheScaleAnalysis)
{
    open();
    applyText ("{ \"progression\": \"Bb Ab Eb Gm\", \"scale\": \"Bb Mixolydian\" }");

    ASSERT_EQ (processor->getSections().size(), 1u);
    EXPECT_EQ (processor->getSections()[0].rootKey, juce::String ("A#"));
    EXPECT_EQ (processor->getCurrentRootKey(), juce::String ("A#"));
    poll();
    EXPECT_EQ (child<juce::ComboBox> ("keyBox").getText(), juce::String ("A#"));

    const auto& labels = child<PianoRollComponent> ("pianoRoll").labels;
    ASSERT_EQ (labels.size(), 4u);
    const char* const numerals[] = { "I", "VII", "IV", "vi" };
    for (size_t i = 0; i < labels.size(); ++i)
    {
        EXPECT_EQ (labels[i].fit, 1) << labels[i].label;
        EXPECT_EQ (labels[i].marker, juce::String (numerals[i])) << labels[i].label;
    }
}

TEST_F (EditorJson, ExportThenApplyRoundTripsEveryScale)
{
    const auto& scales = marovane::scaleNames();
    ASSERT_EQ (scales.size(), 20);

    // Every scale once with a key and once without, in palettes of 20.
    for (const auto* root : { "F#", "" })
    {
        SectionList list;
        for (int i = 0; i < scales.size(); ++i)
            list.push_back (portable (juce::String::charToString ((juce::juce_wchar) ('A' + i)) + " - Part", "Am7 D9:2 G/B", root, scales[i]));
        applyAsOpened (list);
        EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), list) << "root \"" << root << "\"";
    }
}

// The text as opened, applied: nothing changes, also what the JSON does not
// carry or carries only in part (bass motion, base octave, a tempo range, a
// shimmer octave while shimmer is off, a flat key, a progression not in the
// canonical spelling). A change of one section's chords changes only those.
TEST_F (EditorJson, ApplyOnTheTextAsOpenedChangesNothing)
{
    auto verse = portable ("Verse", "Am7  F CM7 G", "Bb", "Minor");
    verse.suggestedBpm = "90-100 BPM";
    verse.bassMotion = "Moving";
    verse.baseOctave = 4;
    verse.bodyOctave = -2;
    verse.arrangeShimmerColorNotesEnabled = false;
    verse.shimmerOctave = 3;
    auto chorus = portable ("Chorus", "F G C", "C", "Major");
    chorus.bassMotion = "Strict";
    chorus.baseOctave = 2;

    for (const auto& list : { SectionList { verse }, SectionList { verse, chorus } })
    {
        SCOPED_TRACE (list.size());
        applyAsOpened (list);
        EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), list);
        EXPECT_EQ (processor->getCurrentSection().bassMotion, "Moving");
        EXPECT_EQ (processor->getCurrentSuggestedBpm(), "90-100 BPM");

        editor->openSectionJsonOverlay();
        overlay().textField.setText (text().replace ("Am7  F CM7 G", "Dm G"), false);
        overlay().applyJson();
        auto expected = list;
        expected[0].progression = "Dm G";
        EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), expected);
    }
}

// APPLY changes only what the text changed against the sections as shown,
// in those sections as they are now, keeps the selection on its section and
// leaves what was changed elsewhere meanwhile; a project restored under the
// overlay ends it with a word. Before, APPLY of the text as shown selected
// the first section, put back the host's changes made meanwhile, gave every
// section its neighbour's bass motion, base octave and tempo after an
// outside tool inserted a section, and wrote the shown sections over a
// restored project.
TEST_F (EditorJson, ApplyChangesOnlyWhatTheTextChangedInTheSectionsItShowed)
{
    const auto six = sixSections();
    useSections (six, 2);
    open();
    const auto applyWith = [this] (const juce::String& from, const juce::String& to) {
        ASSERT_TRUE (text().contains (from));
        overlay().textField.setText (text().replace (from, to), false);
        overlay().applyJson();
        ASSERT_FALSE (overlay().isVisible());
    };

    editor->openSectionJsonOverlay();
    overlay().applyJson();
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), six);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 2);

    // The host changes the Chorus meanwhile: what it did stays, and so does
    // what the text changed in another section.
    editor->openSectionJsonOverlay();
    setHostParameter ("bodyVoicing", 1.0f); // Jazz
    setHostParameter ("bassLegato", 1.0f);
    auto expected = processor->getSections();
    ASSERT_FALSE (SectionMode::isSameContent (expected, six));
    overlay().applyJson();
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), expected);
    editor->openSectionJsonOverlay();
    setHostParameter ("shimmerVoicing", 4.0f / 6.0f); // Pianist
    applyWith ("Dm G C E7", "Dm G");
    expected[2].shimmerVoicing = "Pianist";
    expected[3].progression = "Dm G";
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), expected);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 2);
    EXPECT_TRUE (processor->isBassLegato());

    // An outside tool inserts a section in front meanwhile: each preset stays
    // with the section it showed.
    const auto insertInFront = [this] (const juce::String& name) {
        changeAsOutsideTool (*processor, [&name] (juce::Array<juce::var>& sections, juce::var& project) {
            auto added = sections.getReference (5).clone();
            added.getDynamicObject()->setProperty ("name", name);
            sections.insert (0, added);
            project.getDynamicObject()->setProperty ("activeSectionIndex", (int) project.getProperty ("activeSectionIndex", 0) + 1);
        });
    };
    editor->openSectionJsonOverlay();
    insertInFront ("Coda");
    expected = processor->getSections();
    overlay().applyJson();
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), expected);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 3);
    editor->openSectionJsonOverlay();
    insertInFront ("Tag");
    expected = processor->getSections();
    applyWith ("\"Am7 F\"", "\"Am7 Dm\"");
    ASSERT_EQ (expected[2].name, "Intro");
    expected[2].progression = "Am7 Dm";
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), expected);
    EXPECT_EQ (processor->getSections()[2].bassMotion, "Strict");
    EXPECT_EQ (processor->getSections()[2].suggestedBpm, "70-80 BPM");
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 4);

    // The host chooses another section meanwhile: the change keeps it.
    editor->openSectionJsonOverlay();
    chooseSectionAsHost (*processor, 6);
    applyWith ("\"Am:2 E:2\"", "\"Am:2 E7:2\"");
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 6);
    EXPECT_EQ (sectionNamedByParameter (*processor), 6);
    EXPECT_EQ (processor->getProgression(), "Am:2 E7:2");

    // Another project restored by the host: the overlay ends with a word.
    editor->openSectionJsonOverlay();
    restoreAsHost (*processor, R"(<MarovaneState><PersistentState progression="Am F" selectedSectionViewIndex="0"><Sections><SectionChain>
        <Section name="Verse" progression="Am F"/><Section name="Hook" progression="F G"/></SectionChain></Sections></PersistentState></MarovaneState>)");
    const auto restored = processor->getSections();
    poll();
    EXPECT_FALSE (overlay().isVisible());
    EXPECT_EQ (EditorTestAccess::hint (*editor), "The project was replaced while its JSON was open: nothing of the JSON was applied.");
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), restored);
}

// APPLY finds each section of the text by its name, as an outside tool's
// change does: a section removed, inserted, moved or renamed in the text
// leaves every other section its own bass motion, base octave and tempo
// range, and the selection on its section. Before, the text's sections were
// paired with the shown ones by place: every later section took its
// neighbour's settings, and after an insert the section now at the Chorus's
// old place was selected and played. A section the text changed and an
// outside tool deleted meanwhile is kept aside with the chord edit's word
// (before: at the end under its old name, without a word); of two sections
// of one name, the one the text drops is not the selected one.
TEST_F (EditorJson, ApplyFindsTheTextsSectionsByName)
{
    const auto six = sixSections();
    const auto byName = [] (const SectionList& list, const juce::String& name) {
        return *std::find_if (list.begin(), list.end(), [&name] (const SectionData& s) { return s.name == name; });
    };
    // APPLY of the text the overlay opened on, edited.
    const auto applyEdited = [this] (const std::function<void (juce::Array<juce::var>&)>& edit) {
        editor->openSectionJsonOverlay();
        auto items = parse (text());
        edit (*items.getArray());
        overlay().textField.setText (juce::JSON::toString (items), false);
        overlay().applyJson();
        ASSERT_FALSE (overlay().isVisible());
    };
    const auto at = [] (juce::Array<juce::var>& items, const char* name) {
        for (int i = 0; i < items.size(); ++i)
            if (items[i]["name"].toString() == name)
                return i;
        return -1;
    };

    struct Case
    {
        const char* what;
        std::function<void (juce::Array<juce::var>&)> edit;
        juce::StringArray names;
    };
    const Case cases[] = {
        { "the Verse removed", [&] (auto& items) { items.remove (at (items, "Verse")); },
          { "Intro", "Chorus", "Bridge", "Break", "Outro" } },
        { "a Tag inserted before the Chorus",
          [&] (auto& items) {
              auto tag = items[0].clone();
              tag.getDynamicObject()->setProperty ("name", "Tag");
              items.insert (at (items, "Chorus"), tag);
          },
          { "Intro", "Verse", "Tag", "Chorus", "Bridge", "Break", "Outro" } },
        { "the Bridge and the Break swapped", [&] (auto& items) { items.swap (at (items, "Bridge"), at (items, "Break")); },
          { "Intro", "Verse", "Chorus", "Break", "Bridge", "Outro" } },
        { "the Chorus moved to the end", [&] (auto& items) { items.move (at (items, "Chorus"), -1); },
          { "Intro", "Verse", "Bridge", "Break", "Outro", "Chorus" } },
        { "the Intro renamed", [&] (auto& items) { items.getReference (0).getDynamicObject()->setProperty ("name", "Opening"); },
          { "Opening", "Verse", "Chorus", "Bridge", "Break", "Outro" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        showSections (six, 2);
        const auto held = processor->getSections();
        applyEdited (c.edit);

        const auto now = processor->getSections();
        ASSERT_EQ (now.size(), (size_t) c.names.size());
        for (size_t i = 0; i < now.size(); ++i)
        {
            const auto name = c.names[(int) i];
            SCOPED_TRACE (name);
            EXPECT_EQ (now[i].name, name);
            if (name == "Tag")
            {
                EXPECT_EQ (SectionMode::indexOfSection (held, now[i].id), -1);
                const SectionData defaults;
                EXPECT_EQ (std::tie (now[i].bassMotion, now[i].baseOctave), std::tie (defaults.bassMotion, defaults.baseOctave));
                continue;
            }
            auto was = byName (held, name == "Opening" ? "Intro" : name);
            EXPECT_EQ (now[i].id, was.id);
            was.name = name;
            EXPECT_PRED_FORMAT2 (sameContent, now[i], was);
        }
        EXPECT_EQ (now[(size_t) processor->getSelectedSectionViewIndex()].name, "Chorus");
        EXPECT_EQ (processor->getProgression(), "F G Em7 Am");
    }

    // The text changes the Outro and the Break; a tool deletes the Outro
    // meanwhile: the Break takes the change, the Outro's text is kept aside.
    useSections (six, 2);
    poll();
    editor->openSectionJsonOverlay();
    auto items = parse (text());
    items[4].getDynamicObject()->setProperty ("progression", "Am:2 E7:2");
    items[5].getDynamicObject()->setProperty ("progression", "F E Am E7");
    overlay().textField.setText (juce::JSON::toString (items), false);
    changeAsOutsideTool (*processor, [] (juce::Array<juce::var>& sections, juce::var&) { sections.remove (5); });
    overlay().applyJson();
    auto now = processor->getSections();
    ASSERT_EQ (now.size(), 6u);
    EXPECT_EQ (now[4].progression, "Am:2 E7:2");
    auto kept = six[5];
    kept.name = "A";
    kept.progression = "F E Am E7";
    EXPECT_PRED_FORMAT2 (sameContent, now[5], kept);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 2);
    EXPECT_EQ (EditorTestAccess::hint (*editor), "Section Outro is gone: your chords were kept in new section A.");
    EXPECT_TRUE (editor->keyPressed (undoKey));
    now = processor->getSections();
    EXPECT_PRED_FORMAT2 (sameContent, now, SectionList (six.begin(), six.end() - 1)) << "one undo step takes back the change and what was kept aside";

    // Two Bridges, the second selected; the text drops one of them: the
    // selected one stays.
    auto twice = six;
    twice.push_back (six[3]);
    twice.back().bassMotion = "Moving";
    useSections (twice, 6);
    poll();
    applyEdited ([&] (auto& list) { list.remove (at (list, "Bridge")); });
    now = processor->getSections();
    ASSERT_EQ (now.size(), 6u);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 5);
    EXPECT_PRED_FORMAT2 (sameContent, now[5], twice[6]);
}

// Where the text and someone else (an outside tool, the host) changed the
// same field of a section while the overlay was open, APPLY keeps both, as
// a chord draft is kept: the section keeps what was made elsewhere, a new
// section at the end holds what the text made of it, and the hint line
// says so; one undo step takes back the APPLY and leaves the other change,
// also once the window has looked at the processor again. Fields only one
// side changed both go into the section. Before, the text's chords went
// over the tool's, which were then in no section, nothing was said, and the
// window's next look started a new undo history without the APPLY.
TEST_F (EditorJson, ApplyKeepsBothWhereTheTextAndAnotherChangedOneField)
{
    const auto six = sixSections();
    const auto setBridge = [this] (const char* key, const juce::var& value) {
        changeAsOutsideTool (*processor, [&] (juce::Array<juce::var>& sections, juce::var&) {
            sections.getReference (3).getDynamicObject()->setProperty (key, value);
        });
    };

    struct Case
    {
        const char* what;
        std::function<void()> elsewhere;
        juce::String bridgeChords, bridgeTempo; // the Bridge after APPLY
        juce::String keptAside;                 // the chords of a new section, if any
        bool textRenames = false;               // the text names the Bridge "Middle" too
    };
    const Case cases[] = {
        { "a tool set other chords", [&] { setBridge ("progression", "E7 Am"); }, "E7 Am", "60-66 BPM", "Am E7" },
        { "a tool set the same chords", [&] { setBridge ("progression", "Am E7"); }, "Am E7", "60-66 BPM", {} },
        { "a tool set another tempo", [&] { setBridge ("bpm", 72); }, "Am E7", "72 BPM", {} },
        { "a tool set other chords and another tempo", [&] { setBridge ("progression", "E7 Am"); setBridge ("bpm", 72); },
          "E7 Am", "72 BPM", "Am E7" },
        { "a tool set other chords, the text renames", [&] { setBridge ("progression", "E7 Am"); }, "E7 Am", "60-66 BPM", "Am E7", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        openOn (six, 2);
        c.elsewhere();
        const auto before = processor->getSections();
        const auto edited = text().replace ("Dm G C E7", "Am E7");
        overlay().textField.setText (c.textRenames ? edited.replace ("\"Bridge\"", "\"Middle\"") : edited, false);
        overlay().applyJson();
        ASSERT_FALSE (overlay().isVisible());
        poll();

        const auto now = processor->getSections();
        EXPECT_EQ (now[3].id, before[3].id);
        EXPECT_EQ (now[3].name, "Bridge");
        EXPECT_EQ (now[3].progression, c.bridgeChords);
        EXPECT_EQ (now[3].suggestedBpm, c.bridgeTempo);
        EXPECT_EQ (processor->getSelectedSectionViewIndex(), 2);
        if (c.keptAside.isEmpty())
        {
            EXPECT_EQ (now.size(), 6u);
            EXPECT_EQ (EditorTestAccess::hint (*editor), "");
        }
        else
        {
            ASSERT_EQ (now.size(), 7u);
            auto kept = six[3];
            kept.name = "A";
            kept.progression = c.keptAside;
            EXPECT_PRED_FORMAT2 (sameContent, now[6], kept) << "what the text made of the Bridge, with its settings";
            EXPECT_EQ (EditorTestAccess::hint (*editor), "Section Bridge was changed elsewhere: your chords were kept in new section A.");
        }

        EXPECT_TRUE (editor->keyPressed (undoKey));
        EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), before) << "one undo step takes back the APPLY only";
    }
}

// One APPLY that keeps several sections aside says them all in one message:
// the sections grouped by why, the new sections in the same order, what
// found no room after them. Before, each wrote the hint line over the one
// before it, and only the last was said.
TEST_F (EditorJson, ApplySaysEverySectionItKeepsAsideInOneMessage)
{
    const auto six = sixSections();
    SectionList full = six;
    while (full.size() < 31)
        full.push_back (section ("Part " + juce::String (full.size()), "C"));

    const auto setChords = [] (int place, const char* chords) {
        return [place, chords] (juce::Array<juce::var>& sections) {
            sections.getReference (place).getDynamicObject()->setProperty ("progression", chords);
        };
    };
    using Edit = std::function<void (juce::Array<juce::var>&)>;
    const auto all = [] (std::vector<Edit> edits) {
        return [edits] (juce::Array<juce::var>& sections) {
            for (const auto& edit : edits)
                edit (sections);
        };
    };
    const Edit addCoda = [] (juce::Array<juce::var>& sections) {
        auto coda = sections[1].clone();
        coda.getDynamicObject()->setProperty ("name", "Coda");
        sections.add (coda);
    };
    const Edit addTag = [] (juce::Array<juce::var>& items) {
        auto tag = items[0].clone();
        tag.getDynamicObject()->setProperty ("name", "Tag");
        tag.getDynamicObject()->setProperty ("progression", "Am G");
        items.add (tag);
    };

    struct Case
    {
        const char* what;
        const SectionList& sections;
        Edit text, tool;
        juce::String said;
        juce::StringArray keptAside; // the chords of the new sections at the end, in order
    };
    const Case cases[] = {
        { "two changed elsewhere", six, all ({ setChords (3, "Am E7"), setChords (5, "F E Am E7") }),
          all ({ setChords (3, "E7 Am"), setChords (5, "F E") }),
          "Sections Bridge and Outro were changed elsewhere: your chords were kept in new sections A and B.", { "Am E7", "F E Am E7" } },
        { "one gone, two changed elsewhere", six, all ({ setChords (0, "Am7 Dm"), setChords (4, "Am:2 E7:2"), setChords (5, "F E Am E7") }),
          all ({ setChords (0, "Am7 G"), setChords (4, "Am E"), [] (auto& sections) { sections.remove (5); } }),
          "Section Outro is gone and sections Intro and Break were changed elsewhere: your chords were kept in new sections A, B and C.",
          { "F E Am E7", "Am7 Dm", "Am:2 E7:2" } },
        { "one changed elsewhere, one left out and changed elsewhere", six,
          all ({ setChords (3, "Am E7"), [] (auto& items) { items.remove (1); } }), all ({ setChords (3, "E7 Am"), setChords (1, "Am F") }),
          "Section Bridge was changed elsewhere: your chords were kept in new section A. Section Verse was changed elsewhere: it was kept.",
          { "Am E7" } },
        { "a full list", full, all ({ setChords (3, "Am E7"), addTag }), all ({ setChords (3, "E7 Am"), addCoda }),
          "Section Bridge was changed elsewhere, and the project has no room for another section: your chords were Am E7. "
          "The project has no room for new section Tag: your chords were Am G",
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        openOn (c.sections, 2);
        auto items = parse (text());
        c.text (*items.getArray());
        overlay().textField.setText (juce::JSON::toString (items), false);
        changeAsOutsideTool (*processor, [&c] (juce::Array<juce::var>& sections, juce::var&) { c.tool (sections); });
        const auto before = processor->getSections();
        overlay().applyJson();
        ASSERT_FALSE (overlay().isVisible());
        poll();

        EXPECT_EQ (EditorTestAccess::hint (*editor), c.said);
        const auto now = processor->getSections();
        EXPECT_EQ (now.size(), before.size() + (size_t) c.keptAside.size());
        for (int i = 0; i < c.keptAside.size() && before.size() + (size_t) i < now.size(); ++i)
            EXPECT_EQ (now[before.size() + (size_t) i].progression, c.keptAside[i]);
        EXPECT_EQ (now[(size_t) processor->getSelectedSectionViewIndex()].name, "Chorus");

        EXPECT_TRUE (editor->keyPressed (undoKey));
        EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), before) << "one undo step takes back the APPLY whole";
    }
}

// The words of one message for what became of several sections' chords,
// where the window cannot easily get them all at once: a replaced project,
// sections with no name, more than one without room.
TEST (HeldChordsWords, SeveralAreGroupedWhereTheyShareTheirWords)
{
    using Outcome = MarovaneEditor::HeldChordsOutcome;
    using Kind = Outcome::Kind;
    const auto outcome = [] (Kind kind, const char* section, const char* why, bool replaced, const char* keptIn, const char* chords) {
        Outcome o;
        o.kind = kind;
        o.section = section;
        o.why = why;
        o.replaced = replaced;
        o.keptIn = keptIn;
        o.chords = chords;
        return o;
    };
    const auto gone = [&] (const char* section, const char* keptIn) {
        return outcome (Kind::keptInNewSection, section, " is gone", false, keptIn, "C");
    };
    const auto replaced = [&] (const char* section, const char* keptIn) {
        return outcome (Kind::keptInNewSection, section, " is gone", true, keptIn, "C");
    };
    const auto noRoom = [&] (const char* section, const char* chords) {
        return outcome (Kind::noRoomForAnother, section, " was changed elsewhere", false, "", chords);
    };

    const std::pair<std::vector<Outcome>, juce::String> cases[] = {
        { { gone ("", "A") }, "The section your chords were for is gone: your chords were kept in new section A." },
        { { gone ("Intro", "A"), gone ("Verse", "B"), gone ("Outro", "C") },
          "Sections Intro, Verse and Outro are gone: your chords were kept in new sections A, B and C." },
        { { gone ("Intro", "A"), gone ("", "B") },
          "Section Intro is gone: your chords were kept in new section A. The section your chords were for is gone: your chords were "
          "kept in new section B." },
        { { replaced ("Verse", "C"), replaced ("Bridge", "D") },
          "The project was replaced: your chords for sections Verse and Bridge were kept in new sections C and D." },
        { { noRoom ("Verse", "Am F:0.5"), noRoom ("Bridge", "E7") },
          "Section Verse was changed elsewhere, and the project has no room for another section: your chords were Am F:0.5. "
          "Section Bridge was changed elsewhere, and the project has no room for another section: your chords were E7" },
        { { outcome (Kind::sectionKept, "", " was changed elsewhere", false, "", "") },
          "A section with no name was changed elsewhere: it was kept." },
    };
    for (const auto& [outcomes, said] : cases)
        EXPECT_EQ (MarovaneEditor::describeHeldChords (outcomes), said);
}

// A section the text leaves out that another party (an outside tool, the
// host) changed while the overlay was open stays as they made it, at its
// place, and the hint line says so under its name as it stands; a section
// the text leaves out that nobody else changed goes. One undo step takes
// back the APPLY whole. Before, APPLY deleted the changed section, and what
// the other party made of it was lost without a word.
TEST_F (EditorJson, ApplyKeepsASectionTheTextLeftOutThatWasChangedElsewhere)
{
    const auto six = sixSections();
    const auto tool = [this] (std::function<void (juce::DynamicObject&)> change, int place) {
        return [this, change, place] {
            changeAsOutsideTool (*processor, [&] (juce::Array<juce::var>& sections, juce::var&) {
                change (*sections.getReference (place).getDynamicObject());
            });
        };
    };
    const auto setChords = [] (juce::DynamicObject& s) { s.setProperty ("progression", "E7 Am"); };
    const auto rename = [] (juce::DynamicObject& s) { s.setProperty ("name", "Middle"); };

    struct Case
    {
        const char* what;
        std::function<void()> elsewhere;
        juce::StringArray leftOut; // by the text
        juce::StringArray names;   // after APPLY
        juce::String said;
    };
    const Case cases[] = {
        { "a tool set the Bridge's chords", tool (setChords, 3), { "Verse", "Bridge" },
          { "Intro", "Chorus", "Bridge", "Break", "Outro" }, "Section Bridge was changed elsewhere: it was kept." },
        { "a tool renamed the Bridge", tool (rename, 3), { "Bridge" }, { "Intro", "Verse", "Chorus", "Middle", "Break", "Outro" },
          "Section Middle was changed elsewhere: it was kept." },
        { "the host changed the selected Chorus", [this] { setHostParameter ("bodyVoicing", 1.0f); }, { "Chorus", "Outro" },
          { "Intro", "Verse", "Chorus", "Bridge", "Break" }, "Section Chorus was changed elsewhere: it was kept." },
        { "a tool changed both sections left out",
          [&] {
              tool (setChords, 1)();
              tool (setChords, 3)();
          },
          { "Verse", "Bridge" }, { "Intro", "Verse", "Chorus", "Bridge", "Break", "Outro" },
          "Sections Verse and Bridge were changed elsewhere: they were kept." },
        { "a tool changed another section", tool (setChords, 5), { "Bridge" }, { "Intro", "Verse", "Chorus", "Break", "Outro" }, {} },
        { "a tool deleted the section left out", [this] {
              changeAsOutsideTool (*processor, [] (juce::Array<juce::var>& sections, juce::var&) { sections.remove (3); });
          },
          { "Bridge" }, { "Intro", "Verse", "Chorus", "Break", "Outro" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        openOn (six, 2);
        c.elsewhere();
        const auto before = processor->getSections();
        auto items = parse (text());
        items.getArray()->removeIf ([&c] (const juce::var& item) { return c.leftOut.contains (item["name"].toString()); });
        overlay().textField.setText (juce::JSON::toString (items), false);
        overlay().applyJson();
        ASSERT_FALSE (overlay().isVisible());
        poll();

        const auto now = processor->getSections();
        juce::StringArray names;
        for (const auto& s : now)
        {
            names.add (s.name);
            if (const auto was = SectionMode::indexOfSection (before, s.id); was >= 0)
            {
                EXPECT_PRED_FORMAT2 (sameContent, s, before[(size_t) was]) << "what stays is as it was made elsewhere";
            }
        }
        EXPECT_EQ (names.joinIntoString (", "), c.names.joinIntoString (", "));
        EXPECT_EQ (EditorTestAccess::hint (*editor), c.said);
        const auto selected = processor->getSelectedSectionViewIndex();
        ASSERT_GE (selected, 0);
        EXPECT_EQ (now[(size_t) selected].id, before[2].id) << "the Chorus stays selected";

        EXPECT_TRUE (editor->keyPressed (undoKey));
        EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), before) << "one undo step takes back the APPLY whole";
    }
}

// Of two sections of one name (a copied section), the one renamed in the
// text keeps its settings the JSON leaves out, and the selection stays on
// its section through a rename, a swap of the two and an APPLY. A section
// the text adds to a list filled to the last place elsewhere meanwhile is
// said on the hint line with its chords. Before, the renamed one came back
// with the defaults (bass motion Balanced, "60 BPM", base octave 3), the
// selection stayed at the place of a swapped one, and the added section was
// dropped without a word.
TEST_F (EditorJson, ApplyTellsSectionsOfOneNameApartAndSaysWhatFoundNoRoom)
{
    const auto six = sixSections();
    auto twice = six;
    twice.push_back (six[3]);
    twice.back().progression = "Am E7";

    struct Case
    {
        const char* what;
        int selected;
        std::function<void (juce::Array<juce::var>&)> edit;
        std::vector<int> held; // the held section at each place after APPLY
        juce::StringArray names;
    };
    const auto rename = [] (int place) {
        return [place] (juce::Array<juce::var>& items) { items.getReference (place).getDynamicObject()->setProperty ("name", "Bridge 2"); };
    };
    const Case cases[] = {
        { "the copy renamed", 6, rename (6), { 0, 1, 2, 3, 4, 5, 6 }, { "Intro", "Verse", "Chorus", "Bridge", "Break", "Outro", "Bridge 2" } },
        { "the first renamed", 6, rename (3), { 0, 1, 2, 3, 4, 5, 6 }, { "Intro", "Verse", "Chorus", "Bridge 2", "Break", "Outro", "Bridge" } },
        { "the two swapped", 6, [] (juce::Array<juce::var>& items) { items.swap (3, 6); }, { 0, 1, 2, 6, 4, 5, 3 },
          { "Intro", "Verse", "Chorus", "Bridge", "Break", "Outro", "Bridge" } },
        { "the two swapped, the first selected", 3, [] (juce::Array<juce::var>& items) { items.swap (3, 6); }, { 0, 1, 2, 6, 4, 5, 3 },
          { "Intro", "Verse", "Chorus", "Bridge", "Break", "Outro", "Bridge" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        showSections (twice, c.selected);
        const auto held = processor->getSections();

        editor->openSectionJsonOverlay();
        auto items = parse (text());
        c.edit (*items.getArray());
        overlay().textField.setText (juce::JSON::toString (items), false);
        overlay().applyJson();
        ASSERT_FALSE (overlay().isVisible());

        const auto now = processor->getSections();
        ASSERT_EQ (now.size(), held.size());
        for (size_t i = 0; i < now.size(); ++i)
        {
            SCOPED_TRACE (i);
            auto was = held[(size_t) c.held[i]];
            EXPECT_EQ (now[i].id, was.id);
            was.name = c.names[(int) i];
            EXPECT_PRED_FORMAT2 (sameContent, now[i], was);
        }
        const auto selected = processor->getSelectedSectionViewIndex();
        ASSERT_GE (selected, 0);
        EXPECT_EQ (now[(size_t) selected].id, held[(size_t) c.selected].id) << "the selection stays on its section";
        EXPECT_EQ (processor->getProgression(), held[(size_t) c.selected].progression);
        EXPECT_EQ (EditorTestAccess::sectionRow (*editor).activeIndex, selected);
    }

    // 31 sections; the text adds a Tag and changes the Intro; a tool adds a
    // Coda meanwhile (32): the Intro takes the change, the Coda stays, and
    // the Tag's chords are said.
    SectionList full = six;
    while (full.size() < 31)
        full.push_back (section ("Part " + juce::String (full.size()), "C"));
    useSections (full, 2);
    poll();
    EditorTestAccess::clearHint (*editor);
    editor->openSectionJsonOverlay();
    auto items = parse (text());
    auto tag = items[0].clone();
    tag.getDynamicObject()->setProperty ("name", "Tag");
    tag.getDynamicObject()->setProperty ("progression", "Am G");
    items.getArray()->add (tag);
    items.getArray()->getReference (0).getDynamicObject()->setProperty ("progression", "Am7 Dm");
    overlay().textField.setText (juce::JSON::toString (items), false);
    changeAsOutsideTool (*processor, [] (juce::Array<juce::var>& sections, juce::var&) {
        auto coda = sections[1].clone();
        coda.getDynamicObject()->setProperty ("name", "Coda");
        sections.add (coda);
    });
    overlay().applyJson();
    const auto now = processor->getSections();
    ASSERT_EQ (now.size(), 32u);
    EXPECT_EQ (now[0].progression, "Am7 Dm");
    EXPECT_EQ (now[31].name, "Coda");
    EXPECT_EQ (EditorTestAccess::hint (*editor), "The project has no room for new section Tag: your chords were Am G");
}

TEST_F (EditorJson, CharactersBeyondTheBasicPlaneComeBackOut)
{
    open();
    const auto note = juce::String::charToString ((juce::juce_wchar) 0x1f3b5);
    applyText ("{ \"name\": \"Night \\ud83c\\udfb5\", \"progression\": \"Am F\", \"scale\": \"A Minor\" }");
    ASSERT_EQ (processor->getSections().size(), 1u);
    EXPECT_EQ (processor->getSections()[0].name, "Night " + note);

    // Exported as the character itself, and applied back unchanged.
    editor->openSectionJsonOverlay();
    EXPECT_TRUE (text().contains ("Night " + note));
    overlay().applyJson();
    EXPECT_EQ (processor->getSections()[0].name, "Night " + note);
}

TEST_F (EditorJson, AssistantButtonsOpenTheirPagesAndHintsFollowThePointer)
{
    open();
    editor->openSectionJsonOverlay();

    const tulvex::Platform::ScopedOverride platform;
    overlay().chatGptButton.onClick();
    overlay().geminiButton.onClick();
    EXPECT_EQ (platform.getOpenedUrls(), juce::StringArray (JsonOverlayArt::chatGptAddress, JsonOverlayArt::geminiAddress));

    auto& o = overlay();
    o.mouseEnter (mouseEventAt (o.pasteButton, { 5, 5 }));
    EXPECT_TRUE (o.pasteHint.isVisible());
    EXPECT_EQ (o.pasteHint.getText(), "Paste from clipboard");
    EXPECT_EQ (o.pasteHint.getBounds(), juce::Rectangle<int> (407, 789, 112, 22));
    o.mouseExit (mouseEventAt (o.pasteButton, { 5, 5 }));
    EXPECT_FALSE (o.pasteHint.isVisible());

    o.mouseEnter (mouseEventAt (o.geminiButton, { 5, 5 }));
    EXPECT_TRUE (o.linkHint.isVisible());
    EXPECT_EQ (o.linkHint.getText(), "Chord ideas from Gemini");
    o.mouseExit (mouseEventAt (o.geminiButton, { 5, 5 }));
    EXPECT_FALSE (o.linkHint.isVisible());

    // The header buttons sit where the layout puts them.
    EXPECT_EQ (o.closeButton.getBounds(), juce::Rectangle<int> (480, 44, 70, 27));
    EXPECT_EQ (o.applyButton.getBounds(), juce::Rectangle<int> (380, 44, 90, 27));
    EXPECT_EQ (o.geminiButton.getBounds(), juce::Rectangle<int> (340, 44, 28, 27));
    EXPECT_EQ (o.chatGptButton.getBounds(), juce::Rectangle<int> (304, 44, 28, 27));
    EXPECT_EQ (o.textField.getBounds(), juce::Rectangle<int> (50, 99, 500, 677));
}

TEST_F (EditorJson, TheButtonAsksBeforeAbandoningAChordEdit)
{
    open();
    EditorTestAccess::chordDraft (*editor).active = true;
    click ("jsonButton");
    EXPECT_FALSE (overlay().isVisible());
    auto& dialog = EditorTestAccess::confirmation (*editor);
    ASSERT_TRUE (dialog.isVisible());

    dialog.buttonClicked (&dialog.confirmButton);
    EXPECT_TRUE (overlay().isVisible());
    EXPECT_FALSE (EditorTestAccess::chordDraft (*editor).active);
}
