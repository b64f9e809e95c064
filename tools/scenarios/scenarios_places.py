# SPDX-License-Identifier: GPL-3.0-or-later
"""What the window holds for a section while an outside MCP tool moves the
list under it: a tab held for a drag and the more menu's entries, a drag
that goes on while the tool moves the dragged section, the chord menu held
open while the host or a tool changes what is shown, the JSON overlay's
text (its sections found by name, not by place), and a copied section whose
name repeats."""

import copy
import json
import subprocess

import harness
from harness import scenario
from scenarios_chords import chord, chord_texts, diatonic, open_chord
from scenarios_elsewhere import read_project

SEVEN = "tests/editor/shots/sections-7.xml"   # Intro, Verse, Pre - Lift, Chorus, Verse 2, Bridge (selected), Outro
SIX = "tests/host/projects/six.xml"           # six sections of their own bass motion, base octave and tempo; the Chorus selected


def tool_changes(s, tool, change):
    """The tool reads the project, changes it and sets it."""
    got = read_project(s, tool)
    project = copy.deepcopy(got["project"])
    change(project)
    answer = tool.change("set_json", got["revision"], project=project)
    if answer.get("ok") is not True:
        raise harness.ScenarioFailure("the tool's change failed: %s %s" % (answer.get("errorCode"), answer.get("errorMessage")))


def insert_in_front(name, chords):
    """A change that inserts a section in front; the selection stays on its section."""
    def change(project):
        added = copy.deepcopy(project["sections"][0])
        added["name"] = name
        added["progression"] = chords
        project["sections"].insert(0, added)
        project["activeSectionIndex"] += 1
    return change


def delete_at(place):
    def change(project):
        del project["sections"][place]
        if project["activeSectionIndex"] > place:
            project["activeSectionIndex"] -= 1
    return change


def kept_fields(st):
    return [(x.get("name"), x.get("progression"), x.get("bassMotion"), x.get("baseOctave"), x.get("suggestedBpm"))
            for x in st.sections]


def drag_on(s, target, steps=8, release=True):
    """Moves the pressed pointer onto a target in steps, then lets go (unless
    the drag goes on)."""
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True).stdout
    here = dict(line.split("=", 1) for line in out.split() if "=" in line)
    x0, y0 = int(here["X"]), int(here["Y"])
    x1, y1 = target.center
    for i in range(1, steps + 1):
        harness.xdotool(*harness.move_to(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps) or ["sleep", "0"])
    if release:
        s.release()


@scenario("row-after-tool-insert", "A tab held for a drag and the more menu's entries stay with their sections while an "
          "MCP tool inserts a section in front", state=SEVEN)
def row_after_tool_insert(s):
    tool = harness.McpTool(s.home)
    s.open()

    # The Verse is pressed; the tool's insert moves it one place on under the
    # pointer; the drag onto the fourth tab takes the Verse there.
    s.press(s.ui().target("sectionTab", index=1))
    s.wait_state(lambda st: st.selected == 1, "the press to select the Verse")
    tool_changes(s, tool, insert_in_front("Count-in", "Em"))
    ui = s.wait_ui(lambda ui: ui.text_of("activeSectionLabel") == "C - Verse", "the row to show the tool's Count-in",
                   show=lambda ui: ui.text_of("activeSectionLabel"))
    s.shot("the Verse held while the tool inserts Count-in")
    drag_on(s, ui.target("sectionTab", index=3))
    st = s.wait_state(lambda st: st.section_names[3] == "Verse", "the Verse dragged onto the fourth tab",
                      show=lambda st: st.section_names)
    s.expect_equal(st.section_names, ["Count-in", "Intro", "Pre - Lift", "Verse", "Chorus", "Verse 2", "Bridge", "Outro"],
                   "only the dragged Verse moved")
    s.expect_equal(st.selected, 3, "the Verse stays selected")
    s.reloaded(st, "after the drag")

    # The more menu lists the Verse 2, the Bridge and the Outro; the tool
    # inserts a section while it is open; the Outro picked is the Outro.
    s.click(s.ui().target("moreTab"))
    s.wait_menu_item("H - Outro")
    tool_changes(s, tool, insert_in_front("Tag", "Am"))
    s.wait_ui(lambda ui: ui.target("moreTab").text == "+4", "the row to show the tool's Tag",
              show=lambda ui: ui.target("moreTab").text)
    s.shot("the more menu open while the tool inserts Tag")
    s.choose(s.wait_menu_item("H - Outro"))
    st = s.wait_state(lambda st: st.selected != 4, "the pick", show=lambda st: st.selected)
    s.expect_equal((st.selected, st.section_names[st.selected]), (8, "Outro"), "the Outro is selected")
    s.expect_equal(st.progression, "Em", "the Outro's chords are the edited progression")
    s.wait_text("activeSectionLabel", "I - Outro")
    s.shot("the Outro picked after the tool's insert")
    s.reloaded(st, "after the more menu's pick")


def open_json(s):
    s.click(s.ui()["jsonButton"])
    ui = s.wait_shown("jsonOverlay.textField")
    return json.loads(ui.text_of("jsonOverlay.textField"))


def paste_json(s, sections):
    """The edited text comes in through the overlay's Paste, as from an assistant."""
    text = json.dumps(sections, indent=2)
    harness.set_clipboard_text(text)
    s.click(s.ui()["jsonOverlay.pasteButton"])
    s.wait_ui(lambda ui: json.loads(ui.text_of("jsonOverlay.textField") or "null") == sections, "the pasted text")


def apply_json(s):
    s.click(s.ui()["jsonOverlay.applyButton"])
    s.wait_hidden("jsonOverlay")


@scenario("json-apply-by-name", "The JSON overlay's APPLY finds each section of the text by name: a section removed, one "
          "inserted and two swapped keep every other section's own settings and the selection; a section the text "
          "changed and a tool deleted meanwhile is kept aside with a word", state=SIX)
def json_apply_by_name(s):
    tool = harness.McpTool(s.home)
    s.open()
    loaded = s.state()
    held = {x[0]: x for x in kept_fields(loaded)}

    shown = open_json(s)
    s.expect_equal([x["name"] for x in shown], loaded.section_names, "the overlay shows the six sections")
    named = {x["name"]: x for x in shown}
    tag = copy.deepcopy(named["Intro"])
    tag.update(name="Tag", progression="Am G", bpm=84)
    edited = [named["Intro"], tag, named["Chorus"], named["Break"], named["Bridge"], named["Outro"]]
    paste_json(s, edited)
    s.shot("the text without the Verse, with a Tag, the Bridge and Break swapped")
    apply_json(s)
    st = s.state()
    s.expect_equal(kept_fields(st), [held["Intro"], ("Tag", "Am G", "Balanced", "3", "84 BPM"), held["Chorus"],
                                     held["Break"], held["Bridge"], held["Outro"]],
                   "each section keeps its own bass motion, base octave and tempo")
    s.expect_equal((st.selected, st.progression), (2, "F G Em7 Am"), "the Chorus stays selected and plays")
    s.wait_text("activeSectionLabel", "C - Chorus")
    s.shot("after APPLY")
    s.reloaded(st, "after APPLY of the edited text")

    # The text changes the Outro; a tool deletes it meanwhile: what the text
    # made of it is kept aside, and the hint line says so.
    shown = open_json(s)
    shown[-1]["progression"] = "F E Am E7"
    paste_json(s, shown)
    tool_changes(s, tool, delete_at(5))
    s.wait_state(lambda st: "Outro" not in st.section_names, "the tool's delete of the Outro")
    apply_json(s)
    ui = s.wait_ui(lambda ui: ui.text_of("hintLabel") != "", "a word on the hint line")
    s.expect_equal(ui.text_of("hintLabel"), "Section Outro is gone: your chords were kept in new section A.",
                   "the hint line says where the Outro's text went")
    st = s.state()
    s.expect_equal(kept_fields(st)[:5], [held["Intro"], ("Tag", "Am G", "Balanced", "3", "84 BPM"), held["Chorus"],
                                         held["Break"], held["Bridge"]], "the other sections stay")
    s.expect_equal(kept_fields(st)[5:], [("A", "F E Am E7") + held["Outro"][2:]],
                   "the Outro's text kept in a new section with the Outro's settings")
    s.expect_equal(st.selected, 2, "the Chorus stays selected")
    s.shot("the Outro's text kept aside")
    s.reloaded(st, "after APPLY over the tool's delete")


def copy_the_bridge(s):
    """Copy section on the Bridge of six.xml: the copy, named Bridge too, at
    the end and selected."""
    s.right_click(s.ui().target("sectionTab", index=3))
    s.choose(s.wait_menu_item("Copy section"))
    st = s.wait_state(lambda st: len(st.sections) == 7, "the Bridge's copy")
    s.expect_equal((st.section_names[6], st.selected), ("Bridge", 6), "the copy is named Bridge and selected")


@scenario("copy-then-tool-delete", "A copied section whose name repeats keeps its settings and a chord draft open on it "
          "when a tool deletes the first of the two", state=SIX)
def copy_then_tool_delete(s):
    tool = harness.McpTool(s.home)
    s.open()
    held = {x[0]: x for x in kept_fields(s.state())}
    copy_the_bridge(s)

    ui = open_chord(s, 0)
    s.click(diatonic(ui, "Am"))
    s.wait_ui(lambda ui: chord_texts(ui) == ["Am", "G", "C", "E7"], "the draft Am G C E7 on the roll", show=chord_texts)

    tool_changes(s, tool, delete_at(3))
    st = s.wait_state(lambda st: st.section_names[3] == "Break", "the tool's delete of the first Bridge",
                      show=lambda st: st.section_names)
    s.expect_equal(kept_fields(st), [held["Intro"], held["Verse"], held["Chorus"], held["Break"], held["Outro"],
                                     held["Bridge"]], "the copy keeps the Bridge's bass motion, base octave and tempo")
    s.expect_equal(st.selected, 5, "the copy stays selected")
    ui = s.wait_ui(lambda ui: ui.has("chordEditPopover.applyButton") and chord_texts(ui) == ["Am", "G", "C", "E7"],
                   "the draft to stay open on the copy", show=chord_texts)
    s.check("gone" not in ui.text_of("hintLabel"), "nothing is said gone: %r" % ui.text_of("hintLabel"))
    s.shot("the draft on the copy after the tool's delete")

    s.click(ui["chordEditPopover.applyButton"])
    s.wait_hidden("chordEditPopover")
    st = s.wait_state(lambda st: st.sections[5].get("progression") == "Am G C E7", "the draft stored in the copy",
                      show=lambda st: [x.get("progression") for x in st.sections])
    s.expect_equal(len(st.sections), 6, "no section was added")
    s.expect_equal(kept_fields(st)[5], ("Bridge", "Am G C E7") + held["Bridge"][2:], "the copy holds the draft")
    s.reloaded(st, "after Apply & Close on the copy")


def move_section(name, place, selection_follows=True):
    """A change that moves the named section to a place; the selection stays on
    the section it names, or at its place."""
    def change(project):
        sections = project["sections"]
        selected = sections[project["activeSectionIndex"]]
        moved = next(x for x in sections if x["name"] == name)
        sections.remove(moved)
        sections.insert(place, moved)
        if selection_follows:
            project["activeSectionIndex"] = next(i for i, x in enumerate(sections) if x is selected)
    return change


def tab_letters(ui):
    return [(t.index, t.text) for t in ui.targets("sectionTab")]


def shows_order(names, selected):
    """The row shows the list in this order, Pre - Lift's own letter at its
    place, and the selected section named under the tabs."""
    pre = names.index("Pre - Lift")
    caption = "%s - %s" % (chr(ord("A") + selected), names[selected])
    return lambda ui: (pre, "P") in tab_letters(ui) and ui.text_of("activeSectionLabel") == caption


SEVEN_NAMES = ["Intro", "Verse", "Pre - Lift", "Chorus", "Verse 2", "Bridge", "Outro"]
DRAGGED_TO_FOURTH = ["Intro", "Pre - Lift", "Chorus", "Verse", "Verse 2", "Bridge", "Outro"]


@scenario("drag-after-tool-move", "A drag moves the pressed Verse, and only the Verse, from wherever an MCP tool has moved "
          "it to the tab it is dropped on: the tool's move comes while the tab is pressed or in the middle of the drag, "
          "and the Verse stays selected", state=SEVEN)
def drag_after_tool_move(s):
    tool = harness.McpTool(s.home)
    # What the tool does to the list, and when: before the drag starts (the
    # tab pressed) or once the Verse has been dragged onto the third tab.
    cases = [
        ("the Verse moved to the end", move_section("Verse", 6), False),
        ("the Verse moved to place 5", move_section("Verse", 5), False),
        ("the Verse moved to place 3", move_section("Verse", 3), False),
        ("Intro and Verse swapped, the selection left at the place", move_section("Verse", 0, False), False),
        ("the Verse moved to the end in the middle of the drag", move_section("Verse", 6), True),
    ]
    for what, change, midway in cases:
        s.session.command("close")
        s.load(SEVEN)
        s.open()
        s.press(s.ui().target("sectionTab", index=1))
        s.wait_state(lambda st: st.selected == 1, "the press to select the Verse (%s)" % what)
        names = list(SEVEN_NAMES)
        if midway:
            # Dragged onto the third tab first: the Verse stands there.
            drag_on(s, s.ui().target("sectionTab", index=2), release=False)
            names = ["Intro", "Pre - Lift", "Verse", "Chorus", "Verse 2", "Bridge", "Outro"]
            s.wait_state(lambda st: st.section_names == names, "the Verse dragged onto the third tab (%s)" % what,
                         show=lambda st: st.section_names)
        tool_changes(s, tool, change)
        project = {"sections": [{"name": n} for n in names], "activeSectionIndex": names.index("Verse")}
        change(project)
        names = [x["name"] for x in project["sections"]]
        ui = s.wait_ui(shows_order(names, project["activeSectionIndex"]), "the row to show the tool's order (%s)" % what,
                       show=lambda ui: (tab_letters(ui), ui.text_of("activeSectionLabel")))
        s.shot("the Verse held while %s" % what.replace("the Verse ", "the tool "))
        drag_on(s, ui.target("sectionTab", index=3))
        st = s.wait_state(lambda st: st.section_names == DRAGGED_TO_FOURTH,
                          "only the Verse moved onto the fourth tab (%s)" % what, show=lambda st: st.section_names)
        s.expect_equal(st.selected, 3, "the dragged Verse stays selected (%s)" % what)
        s.wait_text("activeSectionLabel", "D - Verse")
        s.shot("dropped on the fourth tab after %s" % what.replace("the Verse ", "the tool "))
        s.reloaded(st, "after the drag (%s)" % what)


HOST_CHOSEN = "tests/host/projects/chorus-chosen-by-host.xml"   # A: C G (selected), Chorus: F G, Bridge: Am Em, Outro: Dm E


def set_chords(name, chords):
    def change(project):
        next(x for x in project["sections"] if x["name"] == name)["progression"] = chords
    return change


@scenario("chord-menu-held-open", "The chord menu opened on A's C acts on A's C when the host moves \"Section\" or a tool "
          "changes the chords while it is open: \"Edit chord\" opens A's C, or nothing once A's chords changed",
          state=HOST_CHOSEN)
def chord_menu_held_open(s):
    tool = harness.McpTool(s.home)
    s.open()

    # The host chooses the Chorus while the menu is open: "Edit chord" opens
    # A's C (the roll shows A's chords for the edit), and Apply & Close
    # stores it in A; the Chorus stays selected.
    s.right_click(chord(s, 0))
    item = s.wait_menu_item("Edit chord")
    s.session.command("set Section=0.2")
    s.wait_state(lambda st: st.selected == 1, "the host's Chorus selected")
    s.shot("the chord menu open while the host chooses the Chorus")
    s.choose(item)
    ui = s.wait_ui(lambda ui: ui.has("chordEditPopover.rootBox"), "the popover")
    s.expect_equal(ui.text_of("chordEditPopover.rootBox"), "C", "the popover opens on A's C")
    s.expect_equal(chord_texts(ui), ["C", "G"], "the roll shows A's chords for the edit")
    s.expect_equal(ui.text_of("hintLabel"), "Your chord edit is for section A.", "the hint line names A")
    s.shot("Edit chord on A's C after the host chose the Chorus")
    s.click(diatonic(ui, "Am"))
    s.wait_ui(lambda ui: chord_texts(ui) == ["Am", "G"], "the edit Am G on the roll", show=chord_texts)
    s.click(s.ui()["chordEditPopover.applyButton"])
    s.wait_hidden("chordEditPopover")
    st = s.wait_state(lambda st: st.sections[0].get("progression") == "Am G", "the edit stored in A",
                      show=lambda st: [x.get("progression") for x in st.sections])
    s.expect_equal([x.get("progression") for x in st.sections], ["Am G", "F G", "Am Em", "Dm E"],
                   "only A took the edit")
    s.expect_equal((st.selected, st.progression), (1, "F G"), "the Chorus stays selected and plays")
    s.reloaded(st, "after the edit of A's C")

    # A tool changes the Chorus's chords while the menu on its F is open:
    # "Edit chord" opens nothing, and the hint line says why.
    s.wait_ui(lambda ui: chord_texts(ui) == ["F", "G"], "the roll to show the Chorus", show=chord_texts)
    s.right_click(chord(s, 0))
    item = s.wait_menu_item("Edit chord")
    tool_changes(s, tool, set_chords("Chorus", "E7 Am"))
    s.wait_ui(lambda ui: chord_texts(ui) == ["E7", "Am"], "the roll to show the tool's chords", show=chord_texts)
    s.choose(item)
    ui = s.wait_ui(lambda ui: ui.text_of("hintLabel") == "Section Chorus was changed elsewhere: nothing was done.",
                   "a word on the hint line", show=lambda ui: ui.text_of("hintLabel"))
    s.check(not ui.has("chordEditPopover"), "no popover opens")
    s.shot("Edit chord after the tool changed the Chorus")
    st = s.state()
    s.expect_equal([x.get("progression") for x in st.sections], ["Am G", "E7 Am", "Am Em", "Dm E"],
                   "the tool's chords stay")
    s.reloaded(st, "after the tool's change")
