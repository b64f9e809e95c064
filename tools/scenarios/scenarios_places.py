# SPDX-License-Identifier: GPL-3.0-or-later
"""What the window holds for a section while an outside MCP tool moves the
list under it: a tab held for a drag and the more menu's entries, the JSON
overlay's text (its sections found by name, not by place), and a copied
section whose name repeats."""

import copy
import json
import subprocess

import harness
from harness import scenario
from scenarios_chords import chord_texts, diatonic, open_chord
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


def drag_on(s, target, steps=8):
    """Moves the pressed pointer onto a target in steps, then lets go."""
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True).stdout
    here = dict(line.split("=", 1) for line in out.split() if "=" in line)
    x0, y0 = int(here["X"]), int(here["Y"])
    x1, y1 = target.center
    for i in range(1, steps + 1):
        harness.xdotool(*harness.move_to(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps) or ["sleep", "0"])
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
