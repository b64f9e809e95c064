# SPDX-License-Identifier: GPL-3.0-or-later
"""What the window holds while the project changes elsewhere: a chord draft
while an outside MCP tool inserts a section and takes it back, and the JSON
overlay's APPLY on the text as shown while the host and a tool change the
project under it."""

import copy

import harness
from harness import scenario
from scenarios_chords import chord_texts, diatonic, open_chord

HOST_CHOSEN = "tests/host/projects/chorus-chosen-by-host.xml"   # A: C G, Chorus: F G, Bridge: Am Em, Outro: Dm E
SIX = "tests/host/projects/six.xml"                     # six sections, the Chorus selected


def progressions(st):
    return [x.get("progression") for x in st.sections]


def read_project(s, tool):
    """The project as the tool reads it, once the bridge has taken in the
    state the host holds (it exports a moment after a change)."""
    held = [(x.get("name"), x.get("progression")) for x in s.state().sections]
    got = {}

    def current():
        got.update(tool.get_json())
        return [(x.get("name"), x.get("progression")) for x in got.get("project", {}).get("sections", [])] == held
    s.wait_for(current, "the tool to read the project the host holds")
    return got


def insert_intro(s, tool, follow_selection):
    """The tool reads the project and inserts a section "Intro" in front; its
    selection follows the section it named (one place on) or stays where it
    was."""
    got = read_project(s, tool)
    project = copy.deepcopy(got["project"])
    intro = copy.deepcopy(project["sections"][0])
    intro["name"] = "Intro"
    intro["progression"] = "C Am"
    project["sections"].insert(0, intro)
    if follow_selection:
        project["activeSectionIndex"] += 1
    answer = tool.change("set_json", got["revision"], project=project)
    if answer.get("ok") is not True:
        raise harness.ScenarioFailure("the tool's insert failed: %s %s" % (answer.get("errorCode"), answer.get("errorMessage")))
    return answer


def open_on_the_bridge(s):
    """Opens the window and selects the Bridge, with an outside tool at hand."""
    tool = harness.McpTool(s.home)
    s.open()
    s.click(s.ui().target("sectionTab", index=2))
    s.wait_state(lambda st: st.selected == 2, "the Bridge selected")
    return tool


@scenario("draft-over-mcp-insert", "A chord draft on the Bridge stays the Bridge's while an MCP tool inserts a section in "
          "front and takes it back; Apply & Close stores it there, and Ctrl+Z takes it back", state=HOST_CHOSEN)
def draft_over_mcp_insert(s):
    tool = open_on_the_bridge(s)
    ui = open_chord(s, 0)
    s.click(diatonic(ui, "Dm"))
    s.wait_ui(lambda ui: chord_texts(ui) == ["Dm", "Em"], "the draft Dm Em on the roll", show=chord_texts)

    insert_intro(s, tool, follow_selection=True)
    st = s.wait_state(lambda st: st.section_names == ["Intro", "A", "Chorus", "Bridge", "Outro"], "the tool's Intro in front",
                      show=lambda st: st.section_names)
    s.expect_equal(progressions(st), ["C Am", "C G", "F G", "Am Em", "Dm E"], "no section took the draft")
    s.expect_equal(st.selected, 3, "the Bridge is still selected")
    ui = s.wait_ui(lambda ui: ui.has("chordEditPopover.applyButton") and chord_texts(ui) == ["Dm", "Em"],
                   "the draft to stay open on the roll", show=chord_texts)
    s.shot("the draft on the Bridge after the tool's insert")

    # The tool takes its change back: nothing of the window's stands in its way.
    got = read_project(s, tool)
    undone = tool.change("undo", got["revision"])
    s.expect_equal((undone.get("ok"), undone.get("errorCode") or None), (True, None), "the tool's undo is taken")
    st = s.wait_state(lambda st: st.section_names == ["A", "Chorus", "Bridge", "Outro"], "the tool's undo",
                      show=lambda st: st.section_names)
    s.expect_equal(progressions(st), ["C G", "F G", "Am Em", "Dm E"], "every section as it was")
    ui = s.wait_ui(lambda ui: ui.has("chordEditPopover.applyButton") and chord_texts(ui) == ["Dm", "Em"],
                   "the draft to stay open", show=chord_texts)

    s.click(ui["chordEditPopover.applyButton"])
    s.wait_hidden("chordEditPopover")
    st = s.wait_state(lambda st: progressions(st)[2] == "Dm Em", "the draft stored in the Bridge",
                      show=progressions)
    s.expect_equal(progressions(st), ["C G", "F G", "Dm Em", "Dm E"], "only the Bridge took the draft")
    s.key("ctrl+z")
    st = s.wait_state(lambda st: progressions(st)[2] == "Am Em", "Ctrl+Z to take the draft back", show=progressions)
    s.expect_equal(progressions(st), ["C G", "F G", "Am Em", "Dm E"], "Ctrl+Z brings back the Bridge's chords")
    s.shot("after Apply & Close and Ctrl+Z")


def open_json(s):
    s.click(s.ui()["jsonButton"])
    return s.wait_shown("jsonOverlay.textField")


def apply_json(s):
    s.click(s.ui()["jsonOverlay.applyButton"])
    s.wait_hidden("jsonOverlay")


def kept_fields(st):
    return [(x.get("name"), x.get("bassMotion"), x.get("baseOctave"), x.get("suggestedBpm")) for x in st.sections]


def differences(before, after):
    """The fields of the sections that differ, briefly: "Chorus bodyVoicing Smooth -> Jazz"."""
    if len(before.sections) != len(after.sections):
        return ["%d sections -> %d" % (len(before.sections), len(after.sections))]
    found = []
    for a, b in zip(before.sections, after.sections):
        for key in sorted(set(a) | set(b)):
            if a.get(key) != b.get(key):
                found.append("%s %s %s -> %s" % (a.get("name"), key, a.get(key), b.get(key)))
    if before.selected != after.selected:
        found.append("selection %d -> %d" % (before.selected, after.selected))
    return found


@scenario("json-apply-as-shown", "APPLY of the JSON as it was shown changes nothing, whatever the host or an MCP tool "
          "changed meanwhile; a host restore while the JSON is open ends it with a word", state=SIX)
def json_apply_as_shown(s):
    tool = harness.McpTool(s.home)
    s.open()
    loaded = s.state()

    # At once: the project and its selection stay as they are.
    open_json(s)
    s.shot("the six sections as JSON")
    apply_json(s)
    s.expect_equal(differences(loaded, s.state()), [], "APPLY at once changes nothing")

    # The host changes the Chorus meanwhile: APPLY keeps what the host did.
    open_json(s)
    s.session.command("set Body Voicing=Jazz")
    s.session.command("set Bass Legato=1")
    changed = s.wait_state(lambda st: st.sections[2].get("bodyVoicing") == "Jazz"
                           and st.sections[2].get("arrangeBassLegato") == "1", "the host's Jazz and legato in the Chorus")
    apply_json(s)
    st = s.state()
    s.expect_equal(differences(changed, st), [], "APPLY keeps the host's changes")
    s.expect_equal((st.int("bodyVoicing"), st.flag("bassLegato")), (6, True), "the Chorus plays them")

    # An MCP tool inserts a section meanwhile: APPLY pairs nothing with a neighbour.
    open_json(s)
    insert_intro(s, tool, follow_selection=True)
    inserted = s.wait_state(lambda st: len(st.sections) == 7, "the tool's Intro in front")
    apply_json(s)
    st = s.state()
    s.expect_equal(kept_fields(st), kept_fields(inserted), "every section keeps its bass motion, base octave and tempo")
    s.expect_equal(differences(inserted, st), [], "APPLY changes nothing the tool did")

    # The host restores another project meanwhile: the overlay ends, and says so.
    open_json(s)
    s.load(harness.DEMO)
    demo = s.state()
    ui = s.wait_ui(lambda ui: not ui.has("jsonOverlay"), "the overlay to close on the restore")
    s.check(ui.text_of("hintLabel") != "", "the hint line says why: %r" % ui.text_of("hintLabel"))
    s.expect_equal(differences(demo, s.state()), [], "the restored project stays")
    s.shot("the overlay closed on the host's restore")
