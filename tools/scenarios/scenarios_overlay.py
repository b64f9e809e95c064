# SPDX-License-Identifier: GPL-3.0-or-later
"""The JSON overlay's APPLY where its text and someone else changed the same
thing: an outside MCP tool changing the chords the text changes while the
overlay is open, two sections of one name copied, renamed and swapped, and a
list a tool fills to the last place while the text adds a section."""

import copy

import harness
from harness import scenario
from scenarios_places import SIX, apply_json, copy_the_bridge, kept_fields, open_json, paste_json, tool_changes


def progressions(st):
    return [x.get("progression") for x in st.sections]


def set_chords(place, chords):
    def change(project):
        project["sections"][place]["progression"] = chords
    return change


def hint_with(s, words):
    """The hint line once it says all of these words."""
    ui = s.wait_ui(lambda ui: all(w in (ui.text_of("hintLabel") or "") for w in words),
                   "the hint line to say %s" % ", ".join(words), show=lambda ui: ui.text_of("hintLabel"))
    return ui.text_of("hintLabel")


@scenario("json-apply-over-tool", "The JSON overlay's APPLY of chords an MCP tool changed meanwhile keeps both: the "
          "section the tool's chords, a new section the text's, with a word; Ctrl+Z takes back the APPLY only",
          state=SIX)
def json_apply_over_tool(s):
    tool = harness.McpTool(s.home)
    s.open()
    loaded = s.state()
    held = {x[0]: x for x in kept_fields(loaded)}

    # The tool's change arrives before the text is edited, then after it;
    # both before APPLY.
    for order in ("the tool first", "the text first"):
        s.load(SIX)
        s.wait_state(lambda st: progressions(st) == progressions(loaded), "the six sections loaded again")
        shown = open_json(s)
        shown[3]["progression"] = "Am E7"
        if order == "the tool first":
            tool_changes(s, tool, set_chords(3, "E7 Am"))
            paste_json(s, shown)
        else:
            paste_json(s, shown)
            tool_changes(s, tool, set_chords(3, "E7 Am"))
        s.wait_state(lambda st: progressions(st)[3] == "E7 Am", "the tool's E7 Am in the Bridge")
        s.shot("%s: the text changes the Bridge, so did the tool" % order)
        apply_json(s)

        s.expect_equal(hint_with(s, ["Bridge"]), "Section Bridge was changed elsewhere: your chords were kept in new section A.",
                       "%s: the hint line says where the text's chords went" % order)
        st = s.state()
        s.expect_equal(progressions(st), ["Am7 F", "Am F C G", "F G Em7 Am", "E7 Am", "Am:2 E:2", "F E Am", "Am E7"],
                       "%s: the Bridge keeps the tool's chords, a new section holds the text's" % order)
        s.expect_equal(kept_fields(st)[6], ("A", "Am E7") + held["Bridge"][2:],
                       "%s: the new section has the Bridge's settings" % order)
        s.expect_equal(st.selected, 2, "%s: the Chorus stays selected" % order)
        s.shot("%s: both kept after APPLY" % order)
        s.reloaded(st, "%s: after APPLY" % order)

        # The tool's change is still in the project, which changed after it.
        got = tool.get_json()
        undone = tool.change("undo", got["revision"])
        s.expect_equal(undone.get("errorCode"), "UNDO_CONFLICT", "%s: the tool's undo sees the window's change" % order)

        # Ctrl+Z takes back the APPLY, with what it kept aside: the tool's
        # chords stay.
        s.key("ctrl+z")
        st = s.wait_state(lambda st: len(st.sections) == 6, "Ctrl+Z to take back the APPLY",
                          show=lambda st: st.section_names)
        s.expect_equal(progressions(st), ["Am7 F", "Am F C G", "F G Em7 Am", "E7 Am", "Am:2 E:2", "F E Am"],
                       "%s: Ctrl+Z leaves the tool's chords in the Bridge" % order)
        s.reloaded(st, "%s: after Ctrl+Z" % order)

        # Now the tool's change is the last one: the tool may take it back.
        got = tool.get_json()
        undone = tool.change("undo", got["revision"])
        s.expect_equal((undone.get("ok"), undone.get("errorCode") or None), (True, None),
                       "%s: after Ctrl+Z the tool's undo is taken" % order)
        st = s.wait_state(lambda st: progressions(st)[3] == "Dm G C E7", "the tool's undo", show=progressions)
        s.reloaded(st, "%s: after the tool's undo" % order)


@scenario("json-apply-repeated-names", "The JSON overlay with two sections of one name: a renamed copy keeps its own "
          "settings, the selection follows its section through a rename and a swap, and a section the text adds to "
          "a list a tool filled meanwhile is not dropped without a word", state=SIX)
def json_apply_repeated_names(s):
    tool = harness.McpTool(s.home)
    s.open()
    held = {x[0]: x for x in kept_fields(s.state())}
    copy_the_bridge(s)

    # The copy renamed in the text.
    shown = open_json(s)
    shown[6]["name"] = "Bridge 2"
    paste_json(s, shown)
    apply_json(s)
    st = s.state()
    s.expect_equal(kept_fields(st), [held["Intro"], held["Verse"], held["Chorus"], held["Bridge"], held["Break"],
                                     held["Outro"], ("Bridge 2",) + held["Bridge"][1:]],
                   "the renamed copy keeps the Bridge's bass motion, base octave and tempo")
    s.expect_equal(st.selected, 6, "the renamed copy stays selected")
    s.wait_text("activeSectionLabel", "G - Bridge 2")
    s.reloaded(st, "after APPLY of the renamed copy")

    # Named Bridge again, with chords of its own; then the two Bridges
    # swapped in the text: the selection goes with the copy.
    shown = open_json(s)
    shown[6].update(name="Bridge", progression="Am E7")
    paste_json(s, shown)
    apply_json(s)
    st = s.wait_state(lambda st: progressions(st)[6] == "Am E7", "the copy's own chords")
    s.expect_equal((st.section_names[6], st.selected), ("Bridge", 6), "the copy is a Bridge again, still selected")
    shown = open_json(s)
    shown[3], shown[6] = shown[6], shown[3]
    paste_json(s, shown)
    s.shot("the two Bridges swapped in the text")
    apply_json(s)
    st = s.state()
    s.expect_equal(progressions(st)[3::3], ["Am E7", "Dm G C E7"], "the Bridges swapped")
    s.expect_equal((st.selected, st.progression), (3, "Am E7"), "the copy stays selected and plays")
    s.wait_text("activeSectionLabel", "D - Bridge")
    s.reloaded(st, "after APPLY of the swap")

    # The first of the two renamed: it keeps its settings too.
    shown = open_json(s)
    shown[3]["name"] = "Bridge 2"
    paste_json(s, shown)
    apply_json(s)
    st = s.state()
    s.expect_equal(kept_fields(st)[3], ("Bridge 2", "Am E7") + held["Bridge"][2:], "the renamed first one keeps its settings")
    s.expect_equal(kept_fields(st)[6], held["Bridge"], "the other one stays as it was")
    s.expect_equal(st.selected, 3, "the renamed first one stays selected")
    s.reloaded(st, "after APPLY of the renamed first one")

    # 31 sections; the text adds a Tag, a tool adds a Coda meanwhile (32):
    # the Tag is not dropped without a word.
    def fill(project):
        while len(project["sections"]) < 31:
            extra = copy.deepcopy(project["sections"][0])
            extra["name"] = "Part %d" % len(project["sections"])
            project["sections"].append(extra)
    tool_changes(s, tool, fill)
    s.wait_state(lambda st: len(st.sections) == 31, "the tool's 31 sections")
    shown = open_json(s)
    tag = copy.deepcopy(shown[0])
    tag.update(name="Tag", progression="Am G")
    shown.append(tag)
    paste_json(s, shown)

    def add_coda(project):
        coda = copy.deepcopy(project["sections"][0])
        coda.update(name="Coda", progression="F E")
        project["sections"].append(coda)
    tool_changes(s, tool, add_coda)
    s.wait_state(lambda st: len(st.sections) == 32, "the tool's Coda, the 32nd section")
    apply_json(s)
    said = hint_with(s, ["Tag", "Am G"])
    s.check("no room" in said, "the hint line says the Tag found no room: %r" % said)
    st = s.state()
    s.expect_equal((len(st.sections), st.section_names[-1], progressions(st)[-1]), (32, "Coda", "F E"),
                   "the tool's Coda stays")
    s.shot("the Tag said where it found no room")
    s.reloaded(st, "after APPLY on a full list")


@scenario("json-left-out-over-tool", "The JSON overlay's text leaves out a section an MCP tool changed meanwhile: it stays "
          "as the tool made it, with a word, while a section left out that nobody changed goes; the same APPLY keeps two "
          "sections' chords aside and says all three in one message; Ctrl+Z takes back the APPLY whole", state=SIX)
def json_left_out_over_tool(s):
    tool = harness.McpTool(s.home)
    s.open()
    loaded = s.state()
    held = {x[0]: x for x in kept_fields(loaded)}

    def tools_change(project):
        set_chords(3, "E7 Am")(project)  # the Bridge, which the text leaves out
        set_chords(4, "Am E")(project)   # the Break and the Outro, which the text changes too
        set_chords(5, "F E")(project)

    # The tool's change arrives before the text is edited, then after it;
    # both while the overlay is open.
    for order in ("the tool first", "the text first"):
        s.load(SIX)
        s.wait_state(lambda st: progressions(st) == progressions(loaded), "the six sections loaded again")
        shown = open_json(s)
        named = {x["name"]: x for x in shown}
        named["Break"]["progression"] = "Am:2 E7:2"
        named["Outro"]["progression"] = "F E Am E7"
        edited = [named[name] for name in ("Intro", "Chorus", "Break", "Outro")]  # without the Verse and the Bridge
        if order == "the tool first":
            tool_changes(s, tool, tools_change)
            paste_json(s, edited)
        else:
            paste_json(s, edited)
            tool_changes(s, tool, tools_change)
        s.wait_state(lambda st: progressions(st)[3:] == ["E7 Am", "Am E", "F E"], "the tool's chords in the Bridge, Break "
                     "and Outro", show=progressions)
        s.shot("%s: the text leaves out the Verse and the Bridge, the tool changed the Bridge" % order)
        apply_json(s)

        st = s.state()
        s.expect_equal(kept_fields(st), [held["Intro"], held["Chorus"], ("Bridge", "E7 Am") + held["Bridge"][2:],
                                         ("Break", "Am E") + held["Break"][2:], ("Outro", "F E") + held["Outro"][2:],
                                         ("A", "Am:2 E7:2") + held["Break"][2:], ("B", "F E Am E7") + held["Outro"][2:]],
                       "%s: the Verse is gone, the Bridge stays as the tool made it, the text's chords are in new "
                       "sections" % order)
        s.expect_equal(hint_with(s, ["Bridge", "Break", "Outro"]),
                       "Sections Break and Outro were changed elsewhere: your chords were kept in new sections A and B. "
                       "Section Bridge was changed elsewhere: it was kept.",
                       "%s: one message says every section kept" % order)
        s.expect_equal(st.selected, 1, "%s: the Chorus stays selected" % order)
        s.wait_text("activeSectionLabel", "B - Chorus")
        s.shot("%s: after APPLY" % order)
        s.reloaded(st, "%s: after APPLY" % order)

        # Ctrl+Z takes back the APPLY and all it kept: the Verse is back, the
        # tool's chords stay.
        s.key("ctrl+z")
        st = s.wait_state(lambda st: len(st.sections) == 6, "Ctrl+Z to take back the APPLY",
                          show=lambda st: st.section_names)
        s.expect_equal(kept_fields(st), [held["Intro"], held["Verse"], held["Chorus"], ("Bridge", "E7 Am") + held["Bridge"][2:],
                                         ("Break", "Am E") + held["Break"][2:], ("Outro", "F E") + held["Outro"][2:]],
                       "%s: Ctrl+Z leaves the tool's changes and brings back the Verse" % order)
        s.expect_equal(st.selected, 2, "%s: the Chorus stays selected after Ctrl+Z" % order)
        s.reloaded(st, "%s: after Ctrl+Z" % order)
