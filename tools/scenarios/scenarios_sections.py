# SPDX-License-Identifier: GPL-3.0-or-later
"""The section row: picking, the more menu, adding, reordering by drag, and
the section menu's rename, copy and delete, with undo from the keyboard."""

import harness
from harness import scenario

SEVEN = "tests/editor/shots/sections-7.xml"
LONG_NAMES = "tests/editor/shots/sections-long-names.xml"
HOST_CHOSEN = "tests/host/projects/chorus-chosen-by-host.xml"   # A: C G, Chorus: F G, Bridge, Outro


def tabs(ui):
    return [(t.index, t.text) for t in ui.targets("sectionTab")]


def open_section_menu(s, index, item):
    s.right_click(s.ui().target("sectionTab", index=index))
    return s.wait_menu_item(item)


@scenario("sections", "Section tabs: more menu, add, drag-reorder, rename, copy, delete and undo", state=SEVEN)
def sections(s):
    s.open()
    ui = s.ui()
    s.expect_equal(len(tabs(ui)), 5, "seven sections show five tabs")
    s.expect_equal(ui.target("moreTab").text, "+2", "the more tab counts the two hidden sections")
    s.shot("seven sections: five tabs and +2")

    # The more menu lists the hidden sections; picking one selects it and
    # gives it a tab.
    s.expect_equal([i for i, _ in tabs(ui)], [0, 1, 2, 3, 5], "the selected section F has a tab")
    s.click(ui.target("moreTab"))
    item = s.wait_menu_item("G - Outro")
    s.check(s.ui().menu_item("E - Verse 2") is not None, "the more menu lists the hidden sections E and G")
    s.shot("the more menu")
    s.choose(item)
    st = s.wait_state(lambda st: st.selected == 6, "section G selected", show=lambda st: st.selected)
    s.expect_equal(st.progression, st.sections[6]["progression"], "section G's chords are the edited progression")
    ui = s.wait_ui(lambda ui: [i for i, _ in tabs(ui)] == [0, 1, 2, 3, 6], "the tabs to show sections 1-4 and 7",
                   show=tabs)
    s.expect_equal(ui.text_of("activeSectionLabel"), "G - Outro", "the caption under the tabs names the section")

    # The add tab appends an empty section named by the next free letter.
    s.click(ui.target("addTab"))
    st = s.wait_state(lambda st: len(st.sections) == 8, "an eighth section")
    # No name is the letter A (Intro, Verse, Pre - Lift, ...), so A it is.
    s.expect_equal(st.sections[7]["name"], "A", "the new section takes the first letter no name uses")
    s.expect_equal(st.sections[7]["progression"], "", "the new section is empty")
    s.expect_equal(st.selected, 7, "the new section is selected")

    # Dragging the first tab onto the second swaps the two sections.
    ui = s.ui()
    first, second = ui.target("sectionTab", index=0), ui.target("sectionTab", index=1)
    s.drag(first, second)
    st = s.wait_state(lambda st: st.section_names[:2] == ["Verse", "Intro"], "Intro and Verse swapped",
                      show=lambda st: st.section_names)
    s.check(True, "dragging tab A onto tab B swaps the two sections")

    # Rename through the section menu and the rename dialog.
    item = open_section_menu(s, 1, "Rename section...")
    s.shot("the section menu")
    s.choose(item)
    ui = s.wait_shown("sectionRenameDialog.nameEditor")
    s.expect_equal(ui.text_of("sectionRenameDialog.nameEditor"), "Intro", "the rename field starts with the name")
    s.check(ui["sectionRenameDialog.nameEditor"].focused, "the rename field has the keyboard focus")
    s.type("  Opening  ")   # replaces the selected name
    s.shot("renaming a section")
    s.key("Return")
    st = s.wait_state(lambda st: st.sections[1]["name"] == "Opening", "section 2 renamed to Opening",
                      show=lambda st: st.section_names)
    s.check(True, "the new name is stored trimmed")
    s.wait_hidden("sectionRenameDialog")

    # Copy appends a second section of the same name and selects it.
    s.choose(open_section_menu(s, 1, "Copy section"))
    st = s.wait_state(lambda st: len(st.sections) == 9, "a ninth section")
    s.expect_equal(st.sections[8]["name"], "Opening", "the copy keeps the name")
    s.expect_equal(st.sections[8]["progression"], st.sections[1]["progression"], "the copy keeps the chords")
    s.expect_equal(st.selected, 8, "the copy is selected")

    # Delete asks first; Ctrl+Z brings the section back, Ctrl+Shift+Z deletes it again.
    s.choose(open_section_menu(s, 0, "Delete section..."))
    ui = s.wait_shown("confirmationDialog.confirmButton")
    s.expect_equal(ui.text_of("confirmationDialog.confirmButton"), "Delete", "the question's button says Delete")
    s.shot("the delete question")
    s.click(ui["confirmationDialog.confirmButton"])
    st = s.wait_state(lambda st: len(st.sections) == 8, "eight sections after the delete")
    s.expect_equal(st.section_names[0], "Opening", "the first section (Verse) is gone")
    s.key("ctrl+z")
    st = s.wait_state(lambda st: len(st.sections) == 9, "Ctrl+Z to bring the section back")
    s.expect_equal(st.section_names[0], "Verse", "Ctrl+Z restores the deleted section in its place")
    s.key("ctrl+shift+z")
    s.wait_state(lambda st: len(st.sections) == 8, "Ctrl+Shift+Z to delete it again")
    s.check(True, "Ctrl+Shift+Z deletes it again")
    s.shot("after the delete, undo and redo")


@scenario("only-section", "Deleting the only section resets it to an empty A, and Ctrl+Z brings it back",
          state="tests/editor/shots/four-chords.xml")
def only_section(s):
    s.open()
    # Two sections: delete the second so one is left.
    s.choose(open_section_menu(s, 1, "Delete section..."))
    s.click(s.wait_shown("confirmationDialog.confirmButton")["confirmationDialog.confirmButton"])
    st = s.wait_state(lambda st: len(st.sections) == 1, "one section left")
    kept = st.sections[0]

    s.choose(open_section_menu(s, 0, "Delete section..."))
    ui = s.wait_shown("confirmationDialog")
    s.shot("deleting the only section")
    s.click(ui["confirmationDialog.confirmButton"])
    st = s.wait_state(lambda st: st.sections and st.sections[0]["name"] == "A" and st.sections[0]["progression"] == "",
                      "one empty section A", show=lambda st: st.sections)
    s.expect_equal(len(st.sections), 1, "the list holds one section")
    s.expect_equal(st.sections[0].get("bodyVoicing"), kept.get("bodyVoicing"), "the reset section keeps the voicing")
    s.expect_equal(st.sections[0].get("rootKey"), kept.get("rootKey"), "the reset section keeps the key")
    s.wait_ui(lambda ui: not ui.targets("chord"), "the roll to empty")
    s.shot("reset to an empty section A")

    s.key("ctrl+z")
    st = s.wait_state(lambda st: st.sections and st.sections[0]["progression"] == kept["progression"],
                      "Ctrl+Z to bring the section back", show=lambda st: st.sections)
    s.expect_equal(st.sections[0]["name"], kept["name"], "the section comes back under its name")
    s.wait_ui(lambda ui: len(ui.targets("chord")) == 4, "the roll to show the four chords again")


@scenario("more-menu-long-names", "The more menu shortens long section names to fit inside the window", state=LONG_NAMES)
def more_menu_long_names(s):
    s.open()
    ui = s.ui()
    editor = ui["editor"].bounds
    s.click(ui.target("moreTab"))
    ui = s.wait_ui(lambda u: len(u.menu_items()) == 2, "the more menu with the two hidden sections",
                   show=lambda u: [m.get("title") for m in u.menu_items()])
    titles = [m.get("title") for m in ui.menu_items()]
    s.check(all(t.endswith("\u2026") for t in titles), "both long names end with an ellipsis: %s" % titles)
    s.check(titles[0].startswith("F - Second verse") and titles[1].startswith("O - Fade out"),
            "each keeps its start: %s" % titles)
    menu = [w for w in ui.windows if w["type"].endswith("MenuWindow")][0]["bounds"]
    s.check(menu[2] <= editor[2] // 2, "the menu is %d pixels wide, at most half the %d-pixel window" % (menu[2], editor[2]))
    s.check(menu[0] >= editor[0] and menu[0] + menu[2] <= editor[0] + editor[2], "the menu lies inside the window")
    s.shot("the more menu with long names shortened")

    # The section picked from it is named in full under the tabs.
    s.choose(ui.menu_item(titles[1]))
    st = s.wait_state(lambda st: st.selected == 6, "the outro selected", show=lambda st: st.selected)
    ui = s.wait_ui(lambda u: u.text_of("activeSectionLabel") == "O - " + st.sections[6]["name"].split(" - ", 1)[1],
                   "the caption to name the section in full", show=lambda u: u.text_of("activeSectionLabel"))
    s.shot("the picked section named in full under the tabs")



@scenario("host-chosen-section", "A section the host chose, then saved, is the one a chord edit starts from; an unchanged "
          "Apply & Close changes nothing, and Ctrl+Z brings back nothing else", state=HOST_CHOSEN)
def host_chosen_section(s):
    from scenarios_chords import chord_texts, open_chord

    def apply_first_chord_unchanged(root):
        ui = open_chord(s, 0)
        s.expect_equal(ui.text_of("chordEditPopover.rootBox"), root, "the popover opens on the shown first chord")
        s.shot("the popover on %s, the first chord shown" % root)
        before = s.ui()
        s.click(before["chordEditPopover.applyButton"])
        s.wait_hidden("chordEditPopover")
        return chord_texts(before)

    # With the window closed, the host automates "Section" to the Chorus and
    # saves (an autosave); then the window opens on it.
    s.session.command("set Section=0.2")
    saved = s.state()
    s.expect_equal((saved.selected, saved.progression), (1, "F G"), "the save pairs the Chorus with its own chords")
    s.open()
    s.wait_ui(lambda ui: chord_texts(ui) == ["F", "G"], "the roll to show the Chorus", show=chord_texts)
    s.shot("the Chorus the host chose")
    s.expect_equal(apply_first_chord_unchanged("F"), ["F", "G"], "the draft shows the Chorus")
    st = s.state()
    s.expect_equal([x["progression"] for x in st.sections], ["C G", "F G", "Am Em", "Dm E"],
                   "an unchanged Apply & Close leaves every section as it was")
    s.key("ctrl+z")
    s.click(s.ui()["productLabel"])   # handled after the key
    s.expect_equal([x["progression"] for x in s.state().sections], ["C G", "F G", "Am Em", "Dm E"],
                   "Ctrl+Z brings back nothing else")
    s.shot("after an unchanged Apply & Close and Ctrl+Z")

    # A project whose edited chords differ from its selected section opens on
    # that section, and the same unchanged edit keeps it.
    s.session.command("close")
    s.load(harness.DEMO)
    demo = s.state()
    s.open()
    apply_first_chord_unchanged("A")
    s.expect_equal([x["progression"] for x in s.state().sections], [x["progression"] for x in demo.sections],
                   "the demo's sections stay as they were")


@scenario("typed-for-a-section", "Chords typed for section A while the host moves \"Section\" to the Chorus within the "
          "typing delay are kept in A; the window follows the host and says where the chords went", state=HOST_CHOSEN)
def typed_for_a_section(s):
    from scenarios_chords import chord, chord_texts

    s.open()
    s.right_click(chord(s, 0))
    s.choose(s.wait_menu_item("Edit progression"))
    s.wait_shown("progressionEditor")
    s.key("ctrl+a")
    s.type("Am Dm E7 Am")
    s.session.command("set Section=0.2")   # the Chorus, before the typed text is applied
    st = s.wait_state(lambda st: st.selected == 1 and st.sections[0].get("progression") == "Am Dm E7 Am",
                      "the host's Chorus selected and the typed chords kept in A",
                      show=lambda st: (st.selected, [x["progression"] for x in st.sections]))
    s.expect_equal([x["progression"] for x in st.sections], ["Am Dm E7 Am", "F G", "Am Em", "Dm E"],
                   "no other section took the typed chords")
    s.expect_equal(st.progression, "F G", "the Chorus plays its own chords")
    s.wait_hidden("progressionPanel")
    s.wait_ui(lambda ui: chord_texts(ui) == ["F", "G"], "the roll to show the Chorus", show=chord_texts)
    s.shot("the Chorus the host chose; A keeps what was typed for it")


@scenario("host-voicing-window-closed", "The host's Body Voicing set while the window is closed is kept in the selected "
          "section: the window opens on it, an unchanged Apply & Close and Ctrl+Z change nothing", state=HOST_CHOSEN)
def host_voicing_window_closed(s):
    from scenarios_chords import open_chord

    s.session.command("set Body Voicing=Jazz")
    st = s.wait_state(lambda st: st.int("bodyVoicing") == 6, "the host's Jazz in the edited state")
    s.expect_equal((st.selected, st.sections[0].get("bodyVoicing")), (0, "Jazz"), "section A, selected, holds Jazz")
    sections = st.sections

    s.open()
    ui = s.wait_ui(lambda ui: ui.text_of("bodyVoicingKnob") == "Jazz", "the Body voicing knob to read Jazz",
                   show=lambda ui: ui.text_of("bodyVoicingKnob"))
    s.shot("the window opened after the host chose Jazz")

    ui = open_chord(s, 0)
    s.expect_equal(ui.text_of("chordEditPopover.rootBox"), "C", "the popover opens on the first chord, C")
    s.click(ui["chordEditPopover.applyButton"])
    s.wait_hidden("chordEditPopover")
    s.expect_equal(s.state().sections, sections, "an unchanged Apply & Close leaves every section as it was")

    s.key("ctrl+z")
    s.click(s.ui()["productLabel"])   # handled after the key
    st = s.state()
    s.expect_equal((st.sections, st.int("bodyVoicing")), (sections, 6), "Ctrl+Z brings back no other voicing")
    s.wait_ui(lambda ui: ui.text_of("bodyVoicingKnob") == "Jazz", "the knob to still read Jazz")
    s.shot("after an unchanged Apply & Close and Ctrl+Z")
